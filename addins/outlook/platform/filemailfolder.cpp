/*
 * Each call makes a new table or collection for this folder number, so two callers' searches keep
 * separate positions.
 */
#include "platform/filemailfolder.h"

#include "platform/filecontentstable.h"
#include "platform/fileitemcollection.h"

namespace wexmar {

std::shared_ptr<ContentsTable> FileMailFolder::GetContentsTable()
{
    return std::make_shared<FileContentsTable>(_mailbox, _number);
}

std::shared_ptr<ItemCollection> FileMailFolder::Items()
{
    return std::make_shared<FileItemCollection>(_mailbox, _number, _hub);
}

}
