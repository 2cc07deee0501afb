#include "command/trequest.h"

TRequest::TRequest()
{
    addNode("/TMsg", "TReq");
}

TRequest::TRequest(const std::string& url, const std::string& method, const TSerialXML::Leaf* body)
    : TRequest()
{
    setElementType(url, 0);
    setElementMethod(method, 0);
    if (body)
        setBody(*body, 0);
}

TRequest::TRequest(const std::string& url, const std::string& method, TCommandMsgBase& message,
                   int n)
    : TRequest()
{
    if (xmlNodePtr element = message.resolve(message.getElementPath(n))) {
        xmlNodePtr copy = xmlDocCopyNode(element, doc(), 1);
        xmlNodeSetName(copy, reinterpret_cast<const xmlChar*>("TReq"));
        xmlNodePtr old = resolve("/TMsg/TReq");
        xmlReplaceNode(old, copy);
        xmlFreeNode(old);
        resetContext();
    }
    setElementType(url, 0);
    setElementMethod(method, 0);
}
