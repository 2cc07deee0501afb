#pragma once
#include "base/tmemorycounter.h"
#include "core/peeridxml.h"
#include "core/useridxml.h"
#include "log/tloggerptr.h"
#include "services/p2pnetworkinterfacexml.h"
#include "xml/tserialxml.h"

#include <memory>
#include <string>

class P2PPeerAd;

// An advertisement as it travels, "Ad": user ids, leader-of ids, peer id,
// addresses, relay flag, expiry in seconds and at most one relay.
class P2PPeerAdXML : public TSerialXML::Branch
{
public:
    // An empty record, to be read or to be an item of "Ads".
    P2PPeerAdXML(const char* tag, TSerialXML::Branch* parent);
    // The record "Ad" of an advertisement of this peer's own making: its peer
    // id, and a relay's peer id when it names one, must be known (logged
    // assertions).
    explicit P2PPeerAdXML(const std::shared_ptr<P2PPeerAd>& peerAd);
    P2PPeerAdXML(const P2PPeerAdXML&) = default;

    // A new advertisement from the record, which came from another peer or
    // the service. Null, with a warning, when it could not be used or written
    // again: no "NIC", an empty peer id or relay peer id, a host that is
    // neither a host name nor a dotted IPv4 address, or a port outside 1 to
    // 65535. The address is that of the first "tcp" NIC, else of the first
    // one. An expiry further ahead than the longest lifetime of an
    // advertisement plus the allowed clock skew is cut back to that.
    std::shared_ptr<P2PPeerAd> ToPeerAd() const;

    // Letters, digits and "-" in dot-separated labels of at most 63
    // characters, or four decimal numbers up to 255.
    static bool IsHostNameOrIPv4(const std::string& host);

    TSerialXML::List<UserIdXML> _userIds{"UserIds", "UserId", this};
    TSerialXML::List<UserIdXML> _leaderOf{"LeaderOf", "UserId", this};
    PeerIdXML _peerId{"PeerId", this};
    TSerialXML::List<P2PNetworkInterfaceXML> _nics{"NICs", "NIC", this};
    TSerialXML::Bool _isRelay{"IsRelay", this};
    TSerialXML::Int32 _expiry{"Expiry", this};
    TSerialXML::List<PeerIdXML> _relays{"Relays", "PeerId", this};

private:
    // The NIC whose address is used: the first "tcp" one, else the first.
    const P2PNetworkInterfaceXML& ChosenNic() const;

    TMemoryCounter _counter;
};
