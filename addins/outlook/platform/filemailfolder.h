#pragma once
#include "platform/filefolderproperties.h"
#include "platform/itemeventhub.h"
#include "platform/mailfolder.h"

#include <string>

namespace wexmar {

// A default folder of the stand-in's mailbox: the file's items of its number.
// The hub must outlive the folder and its collections.
class FileMailFolder : public MailFolder
{
public:
    FileMailFolder(const std::string& mailbox, int number, ItemEventHub& hub)
        : _mailbox(mailbox), _number(number), _hub(hub), _properties(mailbox)
    {
    }

    int FolderNumber() const override { return _number; }
    std::shared_ptr<ContentsTable> GetContentsTable() override;
    std::shared_ptr<ItemCollection> Items() override;
    PropertyObject& Properties() override { return _properties; }

private:
    const std::string _mailbox;
    const int _number;
    ItemEventHub& _hub;
    FileFolderProperties _properties;
};

}
