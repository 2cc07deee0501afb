#pragma once
#include "link/command/tcommandmsgbase.h"

namespace wexmar {

// An answer: "TMsg" holding one "TRes" whose "Status" starts as "SUCCESS".
class TResponse : public TCommandMsgBase
{
public:
    TResponse();
};

}
