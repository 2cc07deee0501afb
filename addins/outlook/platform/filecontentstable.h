#pragma once
#include "platform/contentstable.h"
#include "platform/mailboxitem.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

struct MailboxFile;

// A contents table of the stand-in: the folder's items as the file holds
// them when the table is made. Each sort and read first spends one of the
// file's busy answers, if any are left (MailboxDriver::setBusyAnswers).
// Besides the item's own properties a row gives its instance key (the last
// four bytes of its entry id) and its user properties as 8-bit texts under
// their named tags of the public-strings set.
class FileContentsTable : public ContentsTable
{
public:
    FileContentsTable(const std::string& mailbox, int folder);

    HResult GetRowCount(uint32_t& count) override;
    // The entry id, the instance key, and every property and named user
    // property some item of the folder has.
    HResult QueryColumns(std::vector<uint32_t>& tags) override;
    HResult SetColumns(const std::vector<uint32_t>& tags) override;
    HResult Restrict() override { return S_OK_RESULT; }
    HResult SortTable(const std::vector<uint32_t>& keys) override;
    HResult WaitForCompletion(uint32_t timeoutMs, uint32_t& status) override;
    HResult GetStatus(uint32_t& status, uint32_t& type) override;
    HResult SeekRow(int32_t fromBeginning) override;
    HResult QueryRows(int32_t count, std::vector<Row>& rows) override;

private:
    // True when this call is to answer busy.
    bool spendBusyAnswer();
    Row rowOf(const MailboxItem& item) const;
    void readUserNames(const MailboxFile& file);

    std::string _mailbox;
    std::vector<std::shared_ptr<MailboxItem>> _items;
    std::vector<uint32_t> _columns;
    size_t _position = 0;
    // The file's size and time when it last held no busy answers.
    std::string _quietStamp;
    // Property id -> the user property's name.
    std::map<uint16_t, std::string> _userNames;
};

}
