/*
 * Writes a space as JSON while its joined rows are being read. start writes the space's own
 * fields, addParticipant does so for each participant, and both note the offsets where list items
 * belong. The other add methods append items to the list they belong to, and write finally joins
 * the pieces, so rows for different lists may arrive interleaved. start must come first for each
 * space, and a participant must be added before its response times and comments. Scratch records
 * and shapes are reused, so the select list layout must stay the same.
 */
#include "tables/tspacejsonrecord.h"

#include "database/tdatabase_resultset.h"
#include "log/tassert.h"
#include "tables/tspacefieldplan.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsinglecasestring.h"

#include <algorithm>
#include <cstring>

namespace {
const TLoggerPtr& recordLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Tables.Spaces");
    return logger;
}
}

// The scratch items are created from lists inside _space and _participant, so those two members
// must be declared before the items that depend on them.
TSpaceJSONRecord::TSpaceJSONRecord()
    : _space("Space", nullptr), _participant(_space.participants.create()),
      _originalTime(_space.originalSpaceTimes.create()), _responseTime(_participant->resp.responseTimes.create()),
      _comment(_participant->resp.comments.create())
{
}

TSpaceJSONRecord::~TSpaceJSONRecord() = default;

std::string& TSpaceJSONRecord::Cut::itemsOf(const TSerialXML::Leaf& list)
{
    // Lists are told apart by address. That works for each participant because all of them are
    // written from the one scratch record; the list must already have been noted by cut.
    return items[size_t(std::find(lists.begin(), lists.begin() + count, &list) - lists.begin())];
}

void TSpaceJSONRecord::Cut::write(std::string& out, const std::string& text) const
{
    // For the text {"a":[],"b":[]} the cuts are at 6 and 13 and the end is 15: it writes {"a":[
    // then the first items, ],"b":[ then the second items, and last ]}. The cuts must be in rising
    // order, which cut ensures by only appending.
    size_t from = begin;
    for (size_t i = 0; i < count; ++i) {
        out.append(text, from, at[i] - from);
        out += items[i];
        from = at[i];
    }
    out.append(text, from, end - from);
}

void TSpaceJSONRecord::shape(Shape& into, const TSerialXML::Branch& branch, const TSpaceFieldPlan& plan,
                             const std::vector<const TSerialXML::Leaf*>& lists, const TSerialXML::Leaf* nested,
                             Shape* nestedShape)
{
    into.open = *branch.name() ? std::string("\"") + branch.name() + "\":{" : std::string("{");
    into.steps.clear();
    const std::vector<TSerialXML::Leaf*>& children = branch.children();
    for (size_t i = 0; i < children.size(); ++i) {
        Step step;
        step.child = children[i];
        if (children[i] == nested) {
            step.nested = nestedShape;
        } else if (std::find(lists.begin(), lists.end(), children[i]) != lists.end()) {
            // Its items are written apart: the list itself stays empty.
            step.list = true;
            children[i]->toJSON(step.key);
        } else {
            // Needs a plan that has already read this branch; before that it knows no columns and
            // each field would be taken as not direct.
            step.direct = plan.directColumn(i);
            // The key ends with the value's opening quote, and writeDirect adds the closing one.
            // Valued fields get no key here, as their toJSON writes the name too.
            if (step.direct.how == TSpaceFieldPlan::Direct::Text || step.direct.how == TSpaceFieldPlan::Direct::Folded)
                step.key = std::string("\"") + children[i]->name() + "\":\"";
        }
        into.steps.push_back(std::move(step));
    }
}

void TSpaceJSONRecord::writeDirect(Step& step, const char* entry, std::string& text)
{
    using Direct = TSpaceFieldPlan::Direct;
    // As the field read from it writes itself: NULL reads as "".
    const char* value = entry ? entry : "";
    const size_t size = std::strlen(value);
    switch (step.direct.how) {
    case Direct::Text:
        text += step.key;
        TJSONBuilder::appendEscaped(text, value, size);
        text += '"';
        return;
    case Direct::Folded:
        // ASCII letters only, as the field folds them.
        _folded.assign(value, size);
        for (char& c : _folded) {
            const char from = step.direct.mode == TSingleCaseString::LOWER ? 'A' : 'a';
            // In LOWER mode 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Bytes outside the 26
            // letters, such as those of UTF-8 sequences, stay as they are.
            if (c >= from && c <= from + 25)
                c = static_cast<char>(c - from + (step.direct.mode == TSingleCaseString::LOWER ? 'a' : 'A'));
        }
        text += step.key;
        TJSONBuilder::appendEscaped(text, _folded.data(), _folded.size());
        text += '"';
        return;
    default:
        break;
    }
    // A repeated value skips both parsing and formatting. The scratch field may then hold an older
    // value, which does no harm because the kept JSON is what gets written.
    if (step.kept && step.keptText.compare(0, std::string::npos, value, size) == 0) {
        text += step.keptJSON;
        return;
    }
    TSpaceFieldPlan::readValue(*step.child, step.direct.kind, entry);
    // Marks where this field's JSON begins, so that only its part of the growing text is kept.
    const size_t start = text.size();
    step.child->toJSON(text);
    // A value without a name logs as it is written: such a value is
    // written anew each time.
    step.kept = TSpaceFieldPlan::isNamed(*step.child, step.direct.kind);
    if (step.kept) {
        step.keptText.assign(value, size);
        step.keptJSON.assign(text, start, std::string::npos);
    }
}

void TSpaceJSONRecord::cut(Shape& shape, TDatabase::ResultSet& result, std::string& text, Cut& into)
{
    text += shape.open;
    bool first = true;
    for (Step& step : shape.steps) {
        // An absent child takes no comma either, which is why the first written child is tracked
        // instead of the index.
        if (!step.child->isPresent())
            continue;
        if (!first)
            text += ',';
        first = false;
        if (step.direct.column >= 0) {
            writeDirect(step, result.getEntry(step.direct.column), text);
        } else if (step.nested) {
            // The nested record shares the same Cut, so the response's lists are noted in its
            // participant's Cut, where addResponseTime and addComment look for them.
            cut(*step.nested, result, text, into);
        } else if (!step.list) {
            step.child->toJSON(text);
        } else {
            // The list's empty form, cut before the "]".
            text += step.key;
            TASSERT(recordLogger(), into.count < Cut::kLists);
            if (into.count < Cut::kLists) {
                into.lists[into.count] = step.child;
                // Points at the closing bracket: if the text is 40 characters long after the key,
                // the items go in at 39.
                into.at[into.count++] = text.size() - 1;
            }
        }
    }
    text += '}';
}

void TSpaceJSONRecord::start(TSpaceFieldPlan& plan, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    plan.readOthers(_space, list, result);
    // Built once, after the read above has worked out the plan's columns. Its steps point into the
    // scratch record, which lives as long as this object.
    if (_spaceShape.steps.empty())
        shape(_spaceShape, _space, plan, {&_space.participants, &_space.originalSpaceTimes}, nullptr, nullptr);
    _recordText.clear();
    // A fresh Cut also drops the previous space's list items.
    _record = Cut();
    cut(_spaceShape, result, _recordText, _record);
    _record.end = _recordText.size();
    _participantText.clear();
    _participants.clear();
}

void TSpaceJSONRecord::addOriginalTime(TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    plan.read(*_originalTime, list, result);
    std::string& items = _record.itemsOf(_space.originalSpaceTimes);
    // An empty text means this is the list's first item, which decides on the separator.
    TTimeslotList::appendItemJSON(items, *_originalTime, items.empty());
}

void TSpaceJSONRecord::addParticipant(TSpaceFieldPlan& participant, TSpaceFieldPlan& response,
                                      const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                                      xmlNodePtr conflicts)
{
    participant.readOthers(*_participant, list, result);
    response.readOthers(_participant->resp, list, result);
    // Read for each participant before the text is cut, since the scratch record still holds the
    // previous participant's conflicts.
    _participant->conflictTimes.fromXML(conflicts);
    if (_participantShape.steps.empty()) {
        const std::vector<const TSerialXML::Leaf*> lists = {&_participant->resp.responseTimes,
                                                            &_participant->resp.comments};
        shape(_responseShape, _participant->resp, response, lists, nullptr, nullptr);
        shape(_participantShape, *_participant, participant, lists, &_participant->resp, &_responseShape);
    }
    _participants.emplace_back();
    Cut& added = _participants.back();
    // All participants share one text, so begin, end and the cuts are offsets into the whole of
    // it. Offsets stay valid when the text grows and is moved.
    added.begin = _participantText.size();
    // An item of the list: its record in braces.
    _participantText += '{';
    cut(_participantShape, result, _participantText, added);
    _participantText += '}';
    added.end = _participantText.size();
}

void TSpaceJSONRecord::addResponseTime(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    plan.read(*_responseTime, list, result);
    // The participant is its place in the order of addParticipant calls since start, counted from
    // 0.
    std::string& items = _participants[participant].itemsOf(_participant->resp.responseTimes);
    TTimeslotList::appendItemJSON(items, *_responseTime, items.empty());
}

void TSpaceJSONRecord::addComment(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                  TDatabase::ResultSet& result)
{
    plan.read(*_comment, list, result);
    std::string& items = _participants[participant].itemsOf(_participant->resp.comments);
    TCommentList::appendItemJSON(items, *_comment, items.empty());
}

void TSpaceJSONRecord::write(std::string& out) const
{
    size_t from = _record.begin;
    for (size_t i = 0; i < _record.count; ++i) {
        out.append(_recordText, from, _record.at[i] - from);
        from = _record.at[i];
        // The participants' items are not kept as text in this Cut: each participant still has its
        // own cuts to fill, so they are joined here, with commas between them.
        if (_record.lists[i] != &_space.participants) {
            out += _record.items[i];
            continue;
        }
        for (size_t k = 0; k < _participants.size(); ++k) {
            if (k)
                out += ',';
            _participants[k].write(out, _participantText);
        }
    }
    out.append(_recordText, from, _record.end - from);
}
