#include "platform/filemailfolder.h"

#include "platform/filecontentstable.h"

namespace wexmar {

std::shared_ptr<ContentsTable> FileMailFolder::GetContentsTable()
{
    return std::make_shared<FileContentsTable>(_mailbox, _number);
}

}
