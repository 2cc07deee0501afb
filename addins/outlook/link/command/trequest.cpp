/*
 * Builds the request element first, then fills its type, method and optional body.
 */
#include "link/command/trequest.h"

namespace wexmar {

TRequest::TRequest(const std::string& url, const std::string& method, const TSerialXML::Leaf* body)
{
    addNode("/TMsg", "TReq");
    setElementType(url, 0);
    setElementMethod(method, 0);
    if (body)
        setBody(*body, 0);
}

}
