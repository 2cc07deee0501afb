// A peer message as a connection delivers it: the "MSG" document, its
// addresses and its elements with their Base64 contents.
#include "fuzzsupport.h"

#include "core/p2pabstractchararray.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "xml/txmldoc.h"

#include <list>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    TXMLDoc doc("MSG");
    doc.parseQuietly(reinterpret_cast<const char*>(data), size);
    P2PMessage message(doc, true);
    if (message.Source().GetPeerId().IsUnknownId() || message.Destination().GetPeerId().IsUnknownId())
        return 0;
    message.GetServiceId().ToString();
    message.HasReceiptId();
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    message.GetElements(elements);
    for (const auto& element : elements) {
        std::shared_ptr<char[]> bytes;
        size_t length = 0;
        element->GetContent(bytes, length);
        std::shared_ptr<P2PMessageElement> found;
        message.FindElement(element->GetName(), found);
    }
    // What a relay sends on is the same message written again.
    message.Serialise();
    return 0;
}
