#pragma once
#include "base/ttimestamp.h"
#include "p2p/tifp2pcntrl.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TBuddyMgr;
class TIfBuddy;
class TP2P;
class TRuntimeSeams;
class TXMLDoc;

// The control-plane server of one local user: it reads the user's pipe,
// runs each request of another user's program through its command tree and
// answers through the channel to the sender. Offline messages, deposited at
// the central service by a peer that could not reach the user, run through
// the same verbs; their sender names itself, so they are taken as hints
// only (see the verbs).
//
// Who sent a live request is the network user the peer transport names for
// it: a request whose "SRC" names another user is refused and not answered.
class TSvrP2PCntrl : public TIfP2PCntrl
{
public:
    class Sender;
    class CntrlVerb;
    class FreeBusySvr;
    class RemoteStatusPut;
    class IncomingRequestVerb;
    class AccessResponseVerb;
    class AccessQueryVerb;
    class GetLogsCmd;
    class AddRemoteSpaceVerb;
    class SpaceUpdateNoun;
    class UpdateSpaceResponseVerb;
    class UpdateSpaceConflictsVerb;
    class UpdateSpaceStatusVerb;

    // The binding and the receiver (the user's pipe, shared with the user's
    // channels) outlive the server. Without seams the runtime root's serve
    // the buddies.
    TSvrP2PCntrl(TP2P& binding, const std::string& localUserId, TTransportRx* receiver,
                 TRuntimeSeams* seams = nullptr);
    ~TSvrP2PCntrl() override;

    // Answers the sender through the user's channel to it.
    void sendResponse(TCommandMsgBase& request, std::unique_ptr<TResponse> response) override;
    // Runs each message (a "Message" document of the service) in order.
    void handleOfflineMessages(const std::vector<std::shared_ptr<TXMLDoc>>& messages);

    const std::string& localUserId() const { return _localUserId; }
    TP2P& binding() const { return _binding; }
    // A new buddy of the user's contact; null when there is no such contact.
    std::unique_ptr<TIfBuddy> getBuddy(const std::string& contactId);
    TRuntimeSeams& seams() const;
    // Who sent the request being run on this thread.
    Sender sender(TRequest& request);

    // Starts the upload of the log files (the e-mail address names them).
    virtual void uploadLogs(const std::string& email);
    // True, and the time taken, when no upload was asked within the period.
    bool takeLogUploadSlot();

protected:
    void registerCommands() override;
    // Stops the server thread only: the receiver belongs to the user's
    // channels as well.
    void OnStop() override;

private:
    // The request of one offline message; false (logged) when unreadable.
    bool readOfflineRequest(TXMLDoc& message, TCommandMsgBase& request);
    void runOffline(TCommandMsgBase& request);

    TP2P& _binding;
    const std::string _localUserId;
    TRuntimeSeams* _seams;
    // Outlives every buddy it hands out, which keep a reference to it.
    std::unique_ptr<TBuddyMgr> _buddies;
    std::mutex _logsMutex;
    bool _logsUploaded = false;
    TTimestamp _lastLogUpload{0};
};

// The sender of a request as far as it can be known: the network user named
// by the peer transport (live), or only the one the request names itself
// (offline, or over the in-process transports of the simulation mode).
class TSvrP2PCntrl::Sender
{
public:
    // "zid" and "email" of "SRC"; "" when absent.
    std::string zid;
    std::string email;
    // The request came as an offline message.
    bool offline = false;
    // The transport vouches for zid.
    bool verified = false;
    // The transport named another user than "SRC" does, or none at all.
    bool forged = false;
};
