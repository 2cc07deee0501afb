#pragma once
#include <string>

namespace wexmar {

// A request path as the add-in may log it: the session id that follows
// "/Session/" is a secret of the runtime's log-in and is masked ("***").
std::string loggablePath(const std::string& path);

}
