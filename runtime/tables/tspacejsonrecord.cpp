#include "tables/tspacejsonrecord.h"

#include "log/tassert.h"
#include "tables/tspacefieldplan.h"

#include <algorithm>

namespace {
const TLoggerPtr& recordLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Tables.Spaces");
    return logger;
}
}

TSpaceJSONRecord::TSpaceJSONRecord()
    : _space("Space", nullptr), _participant(_space.participants.create()),
      _originalTime(_space.originalSpaceTimes.create()), _responseTime(_participant->resp.responseTimes.create()),
      _comment(_participant->resp.comments.create())
{
}

TSpaceJSONRecord::~TSpaceJSONRecord() = default;

std::string& TSpaceJSONRecord::Cut::itemsOf(const TSerialXML::Leaf& list)
{
    return items[size_t(std::find(lists.begin(), lists.begin() + count, &list) - lists.begin())];
}

void TSpaceJSONRecord::Cut::write(std::string& out, const std::string& text) const
{
    size_t from = begin;
    for (size_t i = 0; i < count; ++i) {
        out.append(text, from, at[i] - from);
        out += items[i];
        from = at[i];
    }
    out.append(text, from, end - from);
}

void TSpaceJSONRecord::cut(const TSerialXML::Branch& branch, const std::vector<const TSerialXML::Leaf*>& lists,
                           const TSerialXML::Leaf* nested, std::string& text, Cut& into)
{
    if (*branch.name()) {
        text += '"';
        text += branch.name();
        text += "\":";
    }
    text += '{';
    bool first = true;
    for (const TSerialXML::Leaf* child : branch.children()) {
        if (!child->isPresent())
            continue;
        if (!first)
            text += ',';
        first = false;
        if (child == nested) {
            cut(static_cast<const TSerialXML::Branch&>(*child), lists, nullptr, text, into);
        } else if (std::find(lists.begin(), lists.end(), child) != lists.end()) {
            TASSERT(recordLogger(), into.count < Cut::kLists);
            // Its empty form, cut before the "]".
            child->toJSON(text);
            if (into.count < Cut::kLists) {
                into.lists[into.count] = child;
                into.at[into.count++] = text.size() - 1;
            }
        } else {
            child->toJSON(text);
        }
    }
    text += '}';
}

void TSpaceJSONRecord::start(TSpaceFieldPlan& plan, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    plan.read(_space, list, result);
    _recordText.clear();
    _record = Cut();
    cut(_space, {&_space.participants, &_space.originalSpaceTimes}, nullptr, _recordText, _record);
    _record.end = _recordText.size();
    _participantText.clear();
    _participants.clear();
}

void TSpaceJSONRecord::addOriginalTime(TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    plan.read(*_originalTime, list, result);
    std::string& items = _record.itemsOf(_space.originalSpaceTimes);
    TTimeslotList::appendItemJSON(items, *_originalTime, items.empty());
}

void TSpaceJSONRecord::addParticipant(TSpaceFieldPlan& participant, TSpaceFieldPlan& response,
                                      const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                                      xmlNodePtr conflicts)
{
    participant.read(*_participant, list, result);
    response.read(_participant->resp, list, result);
    _participant->conflictTimes.fromXML(conflicts);
    _participants.emplace_back();
    Cut& added = _participants.back();
    added.begin = _participantText.size();
    // An item of the list: its record in braces.
    _participantText += '{';
    cut(*_participant, {&_participant->resp.responseTimes, &_participant->resp.comments}, &_participant->resp,
        _participantText, added);
    _participantText += '}';
    added.end = _participantText.size();
}

void TSpaceJSONRecord::addResponseTime(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    plan.read(*_responseTime, list, result);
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
