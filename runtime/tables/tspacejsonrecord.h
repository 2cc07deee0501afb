#pragma once
// The JSON form of one space written from its joined rows without building
// its record: the space's and each participant's fields are read into one
// scratch record of each type, reused from space to space, and written as
// their toJSON writes them, but for the text fields that keep what they are
// set to, written from their columns; the lists grow row by row as text. It
// gives what a TSpaceXML filled from the same rows and its toJSON would.
#include "database/tdatabase.h"
#include "tables/tspacefieldplan.h"
#include "tables/tspacerowsink.h"
#include "xml/tspacexml.h"

#include <libxml/tree.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class TSpaceJSONRecord : public TSpaceRowSink
{
public:
    TSpaceJSONRecord();
    ~TSpaceJSONRecord() override;
    TSpaceJSONRecord(const TSpaceJSONRecord&) = delete;
    TSpaceJSONRecord& operator=(const TSpaceJSONRecord&) = delete;

    // Begins the space of the current row with its fields, the lists empty.
    void start(TSpaceFieldPlan& plan, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    void addOriginalTime(TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                         TDatabase::ResultSet& result) override;
    void addParticipant(TSpaceFieldPlan& participant, TSpaceFieldPlan& response, const TDatabase::SelectList& list,
                        TDatabase::ResultSet& result, xmlNodePtr conflicts) override;
    void addResponseTime(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                         TDatabase::ResultSet& result) override;
    void addComment(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                    TDatabase::ResultSet& result) override;
    size_t participantCount() const override { return _participants.size(); }
    // Appends the space as its record's toJSON would.
    void write(std::string& out) const;

private:
    // A record's text, in one of the texts kept, cut where its lists' items
    // go: at[i] is where the items of lists[i] go, the record's text running
    // from begin to end. A space and a participant have two lists each.
    struct Cut
    {
        static const size_t kLists = 2;
        size_t begin = 0;
        size_t end = 0;
        size_t count = 0;
        std::array<const TSerialXML::Leaf*, kLists> lists{};
        std::array<size_t, kLists> at{};
        std::array<std::string, kLists> items;

        // The items of that list, as the list writes them.
        std::string& itemsOf(const TSerialXML::Leaf& list);
        void write(std::string& out, const std::string& text) const;
    };
    // How cut writes one child of a record: a field whose JSON its column
    // gives (TSpaceFieldPlan::directColumn) from that column: a text under
    // its key ("name":"), as its toJSON would write the text read into it,
    // folded first when the field folds it; any other such field as its
    // toJSON writes it read from the column, the last text and JSON kept
    // (such columns repeat a few values); the nested record; a list whose
    // items are written apart, as its empty form (the key) cut where its
    // items go; any other child by its own toJSON.
    struct Shape;
    struct Step
    {
        TSerialXML::Leaf* child = nullptr;
        TSpaceFieldPlan::DirectField direct;
        std::string key;
        bool list = false;
        Shape* nested = nullptr;
        // Of a Valued field: the last text read and its JSON, when kept.
        bool kept = false;
        std::string keptText;
        std::string keptJSON;
    };
    struct Shape
    {
        // "name":{ or {
        std::string open;
        std::vector<Step> steps;
    };
    // A folded text, before it is escaped; its room kept.
    std::string _folded;
    // The shape of branch, whose fields plan reads, cut where each of the
    // lists writes its items; nested: a child branch holding some, of that
    // shape. After a read of branch.
    static void shape(Shape& into, const TSerialXML::Branch& branch, const TSpaceFieldPlan& plan,
                      const std::vector<const TSerialXML::Leaf*>& lists, const TSerialXML::Leaf* nested,
                      Shape* nestedShape);
    // Appends the record of that shape to text as its toJSON does, the
    // fields from the current row, cut where each of its (empty) lists
    // writes its items.
    void cut(Shape& shape, TDatabase::ResultSet& result, std::string& text, Cut& into);
    // The step's field from its column: its JSON, as a text, folded or read.
    void writeDirect(Step& step, const char* entry, std::string& text);

    TSpaceXML _space;
    std::unique_ptr<TSpaceXML::SpaceParticipant> _participant;
    std::unique_ptr<TTimeslotXML> _originalTime;
    std::unique_ptr<TTimeslotXML> _responseTime;
    std::unique_ptr<TSpaceResponseComment> _comment;
    // Made at the first space and participant.
    Shape _spaceShape;
    Shape _participantShape;
    Shape _responseShape;
    // Kept from space to space for their room.
    std::string _recordText;
    Cut _record;
    std::string _participantText;
    std::vector<Cut> _participants;
};
