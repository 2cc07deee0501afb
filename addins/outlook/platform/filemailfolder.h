#pragma once
#include "platform/mailfolder.h"

#include <string>

namespace wexmar {

// A default folder of the stand-in's mailbox: the file's items of its number.
class FileMailFolder : public MailFolder
{
public:
    FileMailFolder(const std::string& mailbox, int number) : _mailbox(mailbox), _number(number) {}

    int FolderNumber() const override { return _number; }
    std::shared_ptr<ContentsTable> GetContentsTable() override;

private:
    const std::string _mailbox;
    const int _number;
};

}
