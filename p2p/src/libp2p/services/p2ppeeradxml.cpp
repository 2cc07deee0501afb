/*
 * Converts advertisements to and from their XML record. The constructor writes one of this peer's
 * own, with a single NIC and at most one relay, and relies on assertions for its ids. ToPeerAd
 * goes the other way and treats the record as foreign input: it checks the required parts, picks
 * one address, validates it and limits the expiry before handing out a new object.
 */
#include "services/p2ppeeradxml.h"

#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/hostname.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"

#include <cctype>
#include <set>

namespace {
const TLoggerPtr& adLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.P2P.ServiceLayer.P2PPeerAdXML");
    return logger;
}

void addIds(TSerialXML::List<UserIdXML>& list, const std::set<P2PUserId>& ids)
{
    for (const P2PUserId& id : ids)
        list.addCopy(UserIdXML(id.ToString()));
}

// The latest expiry, in corrected seconds, that a received advertisement may claim.
int64_t latestExpiry()
{
    // The sum is divided by 1000000 to get seconds, so 3600000000 gives 3600.
    const int64_t ahead = TTimings::get(TTimings::P2PPeerAdMaxLifetime) + TTimings::get(TTimings::P2PPeerAdExpirySkew);
    return TTimestamp::correctedNow().getSeconds() + ahead / 1000000;
}
}

P2PPeerAdXML::P2PPeerAdXML(const char* tag, TSerialXML::Branch* parent)
    : Branch(tag, parent), _counter("P2PPeerAdXML")
{
}

P2PPeerAdXML::P2PPeerAdXML(const std::shared_ptr<P2PPeerAd>& peerAd) : P2PPeerAdXML("Ad", nullptr)
{
    TASSERT(adLogger(), !peerAd->GetPeerId().IsUnknownId());
    std::set<P2PUserId> ids;
    peerAd->GetUserIds(ids);
    addIds(_userIds, ids);
    // GetLeaderOf leaves its argument alone when that set was never made, so without this the user
    // ids would be written again as leader-of ids.
    ids.clear();
    peerAd->GetLeaderOf(ids);
    addIds(_leaderOf, ids);
    _peerId.set(peerAd->GetPeerId().ToString());
    P2PNetworkInterfaceXML nic("NIC", nullptr);
    nic._host.set(peerAd->GetHostname().ToString());
    nic._port.set(TSerialXML::Int32::clamp(peerAd->GetPort().GetNumber()));
    _nics.addCopy(nic);
    _isRelay.set(peerAd->IsRelay());
    // The expiry has 64 bits and the element 32, hence the clamp.
    _expiry.set(TSerialXML::Int32::clamp(peerAd->GetExpiry()));
    if (std::shared_ptr<P2PPeerAd::P2PRelaySettings> relaySettings = peerAd->GetRelaySettings()) {
        TASSERT(adLogger(), !relaySettings->GetPeerId().IsUnknownId());
        PeerIdXML relay("PeerId", nullptr);
        relay.set(relaySettings->GetPeerId().ToString());
        _relays.addCopy(relay);
    }
}

// Needs at least one NIC, since the fallback reads item 0; ToPeerAd checks for that first.
const P2PNetworkInterfaceXML& P2PPeerAdXML::ChosenNic() const
{
    for (size_t i = 0; i < _nics.size(); ++i)
        if (Hostname(_nics.at(i)._host.get()).GetProtocol() == Hostname::Tcp)
            return _nics.at(i);
    return _nics.at(0);
}

std::shared_ptr<P2PPeerAd> P2PPeerAdXML::ToPeerAd() const
{
    const std::string peerId = _peerId.get();
    // The test for an empty relay list has to precede the look at its first item. Later relays are
    // ignored.
    if (_nics.empty() || peerId.empty() || (!_relays.empty() && _relays.at(0).get().empty())) {
        LOG4CXX_WARN(adLogger(), "Refused an advertisement without address, peer id or relay peer id, PID: "
                                     << peerId);
        return nullptr;
    }
    const P2PNetworkInterfaceXML& nic = ChosenNic();
    const Hostname hostname(nic._host.get());
    const int32_t port = nic._port.get();
    if (!IsHostNameOrIPv4(hostname.GetHost()) || port < 1 || port > 65535) {
        LOG4CXX_WARN(adLogger(), "Refused an advertisement with an invalid address, PID: " << peerId);
        return nullptr;
    }

    auto peerAd = std::make_shared<P2PPeerAd>();
    // Items with an empty text become unknown ids, which AddUserId and AddLeaderOf drop.
    for (size_t i = 0; i < _userIds.size(); ++i)
        peerAd->AddUserId(P2PUserId(_userIds.at(i).get()));
    for (size_t i = 0; i < _leaderOf.size(); ++i)
        peerAd->AddLeaderOf(P2PUserId(_leaderOf.at(i).get()));
    peerAd->SetPeerId(P2PPeerId(peerId));
    peerAd->SetHostname(hostname);
    // The range was checked while the port was still signed; an unchecked -1 would turn into
    // 4294967295 here.
    peerAd->SetPort(Port(static_cast<uint32_t>(port)));
    int64_t expiry = _expiry.get();
    const int64_t latest = latestExpiry();
    // Only the upper end is limited. An expiry already past is kept, so the result can be non-null
    // and still fail IsValid.
    if (expiry > latest) {
        LOG4CXX_WARN(adLogger(), "Advertisement of PID: " << peerId << " claims expiry " << expiry
                                                          << ", cut back to " << latest);
        expiry = latest;
    }
    peerAd->SetExpiry(expiry);
    peerAd->SetIsRelay(_isRelay.get());
    if (!_relays.empty())
        peerAd->SetRelaySettings(P2PPeerId(_relays.at(0).get()));
    return peerAd;
}

bool P2PPeerAdXML::IsHostNameOrIPv4(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    bool allNumeric = true;
    bool octets = true;
    int labels = 0;
    size_t start = 0;
    while (true) {
        const size_t end = host.find('.', start);
        const std::string label = host.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty label comes from a leading, trailing or doubled dot, as in "a..b". It must be
        // tested first, because front() and back() are undefined on an empty string.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        bool numeric = true;
        // Unsigned, because isalnum and isdigit are undefined for negative values, which a plain
        // char may hold for bytes above 127.
        for (unsigned char c : label) {
            if (!std::isalnum(c) && c != '-')
                return false;
            numeric = numeric && std::isdigit(c);
        }
        allNumeric = allNumeric && numeric;
        // The order protects std::stoi, which throws on text without digits or on numbers too
        // large; it only sees one to three digits.
        octets = octets && numeric && label.size() <= 3 && std::stoi(label) <= 255;
        ++labels;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // All-numeric labels are an IPv4 address or nothing.
    return !allNumeric || (labels == 4 && octets);
}
