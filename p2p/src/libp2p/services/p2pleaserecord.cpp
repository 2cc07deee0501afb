/*
 * Uses name() for both the element and its content, so what AddTo writes ReadFrom can find;
 * without the element nothing is parsed.
 */
#include "services/p2pleaserecord.h"

#include "core/p2pmessage.h"

void P2PLeaseRecord::AddTo(P2PMessage& message) const
{
    auto element = std::make_shared<P2PMessageElement>();
    element->SetSerialContent(name(), name(), *this);
    message.AddElement(element);
}

bool P2PLeaseRecord::ReadFrom(const P2PMessage& message)
{
    std::shared_ptr<P2PMessageElement> element;
    return message.FindElement(name(), element) && element->GetSerialContent(name(), *this);
}
