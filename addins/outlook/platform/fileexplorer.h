#pragma once
#include "platform/standinwindow.h"

#include <string>

namespace wexmar {

// The stand-in mail client's folder view over its mailbox file: each
// activation is recorded in the file, in order with the items shown.
class FileExplorer : public StandInExplorer
{
public:
    explicit FileExplorer(const std::string& mailbox) : StandInExplorer(nullptr), _mailbox(mailbox) {}

    HResult ActivateWindow() override;

private:
    const std::string _mailbox;
};

}
