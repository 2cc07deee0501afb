#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "services/p2ppeeradxml.h"
#include "xml/tserialxml.h"

// Advertisements handed on, "Ads" of "Ad". The sender is taken from the
// message that carried it and is never written; unknown for the central
// service's answers.
class P2PPeerAdDistributionXML : public TSerialXML::List<P2PPeerAdXML>
{
public:
    P2PPeerAdDistributionXML() : List("Ads", "Ad", nullptr), _counter("P2PPeerAdDistributionXML") {}
    P2PPeerAdDistributionXML(const P2PPeerAdDistributionXML&) = default;

    // Appends a copy.
    void AddAd(const P2PPeerAdXML& ad) { addCopy(ad); }

    void SetSenderPeerId(const P2PPeerId& peerId) { _sender = peerId; }
    P2PPeerId GetSenderPeerId() const { return _sender; }

private:
    TMemoryCounter _counter;
    P2PPeerId _sender;
};
