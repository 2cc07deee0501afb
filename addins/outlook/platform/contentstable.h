#pragma once
#include "platform/mailtypes.h"

#include <vector>

namespace wexmar {

const HResult MAPI_E_BUSY_RESULT = static_cast<HResult>(0x8004010Bu);

// The rows of a folder's items with the columns asked for. A sort or a read
// may answer MAPI_E_BUSY_RESULT while the table is still being made; a wait
// for completion lets it finish.
class ContentsTable
{
public:
    using Row = std::vector<PropValue>;
    // GetStatus's table status once nothing is under way.
    static constexpr uint32_t kStatusComplete = 0;
    // GetStatus's type of a table that follows its folder.
    static constexpr uint32_t kTypeDynamic = 2;

    virtual ~ContentsTable() = default;

    virtual HResult GetRowCount(uint32_t& count) = 0;
    // Every column the table can give.
    virtual HResult QueryColumns(std::vector<uint32_t>& tags) = 0;
    // A column the item lacks reads as a value of type PT_ERROR.
    virtual HResult SetColumns(const std::vector<uint32_t>& tags) = 0;
    // Lifts any restriction: every item of the folder is a row.
    virtual HResult Restrict() = 0;
    // Ascending by each key in turn.
    virtual HResult SortTable(const std::vector<uint32_t>& keys) = 0;
    virtual HResult WaitForCompletion(uint32_t timeoutMs, uint32_t& status) = 0;
    virtual HResult GetStatus(uint32_t& status, uint32_t& type) = 0;
    // Moves to that row counted from the beginning.
    virtual HResult SeekRow(int32_t fromBeginning) = 0;
    // The next rows, at most count; none at the end.
    virtual HResult QueryRows(int32_t count, std::vector<Row>& rows) = 0;
};

}
