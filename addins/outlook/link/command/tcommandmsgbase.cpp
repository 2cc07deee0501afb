/*
 * Reads and writes the message envelope through XPath strings. Access to the request or response
 * element goes through getElementPath, which takes the tag from the root's first child element, so
 * the same code serves both kinds. Status values pass through the word table and bodies through
 * TSerialXML.
 */
#include "link/command/tcommandmsgbase.h"

#include "link/command/tcommandstatus.h"
#include "link/xml/txpath.h"
#include "log/tassert.h"

namespace wexmar {

namespace {
const char* kRoot = "/TMsg";
const char* kClient = "/TMsg/Client";
const char* kAsync = "/TMsg/Async";
}

TCommandMsgBase::TCommandMsgBase() : TLockedXMLDoc("TMsg") {}

std::string TCommandMsgBase::getElementPath(int n, const std::string& subPath)
{
    // Keeps the child list still during the walk. setBody calls this method with its own Holder
    // alive, so the lock must let the same thread in again.
    Holder hold = lock();
    std::string part;
    if (xmlNodePtr root = resolve(kRoot)) {
        for (xmlNodePtr child = root->children; child; child = child->next) {
            // Passes over text nodes, such as white space before the first element.
            if (child->type == XML_ELEMENT_NODE) {
                part = reinterpret_cast<const char*>(child->name);
                break;
            }
        }
    }
    // n counts from 0 and XPath from 1: n = 0 with a TReq child gives "/TMsg/TReq[1]".
    std::string path = TXPath::index(TXPath::join(kRoot, part), n);
    return subPath.empty() ? path : TXPath::join(path, subPath);
}

std::string TCommandMsgBase::getElementType(int n)
{
    return getAttribute(getElementPath(n), "Type");
}

std::string TCommandMsgBase::getElementMethod(int n)
{
    return getAttribute(getElementPath(n), "Method");
}

void TCommandMsgBase::setElementType(const std::string& type, int n)
{
    setAttribute(getElementPath(n), "Type", type);
}

void TCommandMsgBase::setElementMethod(const std::string& method, int n)
{
    setAttribute(getElementPath(n), "Method", method);
}

std::string TCommandMsgBase::getStatusWord(int n)
{
    return getAttribute(getElementPath(n), "Status");
}

int32_t TCommandMsgBase::getStatus(int n)
{
    return wordToStatus(getStatusWord(n));
}

void TCommandMsgBase::setStatus(int32_t status, int n)
{
    setAttribute(getElementPath(n), "Status", statusToWord(status));
}

bool TCommandMsgBase::isAsync()
{
    return exists(kAsync);
}

void TCommandMsgBase::setAsync()
{
    addNode(kRoot, "Async");
}

std::string TCommandMsgBase::getClientInfo()
{
    return getValue(kClient);
}

void TCommandMsgBase::setClientInfo(const std::string& text)
{
    Holder hold = lock();
    if (!exists(kClient))
        addNode(kRoot, "Client");
    setValue(kClient, TSerialXML::escapeXML(text));
}

void TCommandMsgBase::setBody(const TSerialXML::Leaf& record, int n)
{
    // Held from the check to the write, so two threads can't both find the child missing and add
    // it twice.
    Holder hold = lock();
    const std::string path = getElementPath(n, record.name());
    if (!exists(path))
        addNode(getElementPath(n), record.name());
    TSerialXML::toMessage(record, *this, path);
}

void TCommandMsgBase::getBody(TSerialXML::Leaf* body, int n)
{
    TASSERT_DEFAULT(body);
    TSerialXML::fromMessage(*body, *this, getElementPath(n, body->name()));
}

}
