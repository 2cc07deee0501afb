#pragma once
#include "base/tmemorycounter.h"
#include "services/p2ppeeradxml.h"
#include "xml/tserialxml.h"

// Advertisements handed on, "Ads" of "Ad".
class P2PPeerAdDistributionXML : public TSerialXML::List<P2PPeerAdXML>
{
public:
    P2PPeerAdDistributionXML() : List("Ads", "Ad", nullptr), _counter("P2PPeerAdDistributionXML") {}
    P2PPeerAdDistributionXML(const P2PPeerAdDistributionXML&) = default;

    // Appends a copy.
    void AddAd(const P2PPeerAdXML& ad) { addCopy(ad); }

private:
    TMemoryCounter _counter;
};
