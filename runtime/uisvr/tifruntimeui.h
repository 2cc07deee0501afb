#pragma once
#include "command/tifcommand.h"
#include "command/trequest.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml.h"
#include "xml/ttimestring.h"

#include <string>
#include <utility>
#include <vector>

class TAccountXML;
class TProfileXML;
class TSearchContactFilterXML;
class TAccessRequest;
class TContact;
class TSpaceXML;

// The UI interface: the local HTTP/XML interface of the browser pages and
// the desktop shell. It defines the interface's requests and builds each
// end's transports by side and runtime mode.
class TIfRuntimeUI : public TIfCommand
{
public:
    enum Side { IF_CLIENT = 0, IF_SERVER = 1 };
    enum Ports { UIPort = 9050, AddinReceivePort = 9350, AddinSendPort = 9452 };

    TIfRuntimeUI(const std::string& name, TTransportRx* receiver, TTransportTx* sender);
    ~TIfRuntimeUI() override;

    // New transports for the side and the process's runtime mode; the
    // caller owns them. Null for an unknown mode (logged assertion).
    static TTransportRx* createRxTransport(int side);
    static TTransportTx* createTxTransport(int side);
    // The UI port: 9050 plus the port offset.
    static uint16_t uiPort();

    class SessionRequest;
    class AddContactRspXML;
    class JSONPingRequestXML;

    // Requests without a session.
    class Register;
    class SignIn;
    class Login;
    class UploadLogs;
    class ExitRequest;

    // Session requests.
    class GetProgress;
    class GetProfile;
    class SetProfile;
    class GetGroups;
    class SearchContacts;
    class GetHistory;
    class GetContact;
    class GetSecureUrlReq;
    class HTTPPassThrough;
    class AddToLog;
    class GetMappedValues;
    class SetMappedValues;
    class CalendarAppCommand;
    class GetBuddyStatus;
    class AckHistoryReq;
    class GetUpgradeInfo;
    class UpgradeUserChoice;
    class SetLocalAccess;
    class AddAccessRequest;
    class UpdateAccessRequest;
    class DelAccessRequest;
    class AddContact;
    class SetContactPrimaryEmail;
    class SetAccessResponse;
    class GetSentRequests;
    class GetReceivedRequests;
    class GetReceivedRequest;
    class GetAccount;
    class GetEvents;
    class GetCalendarEvents;
    class RuntimeStatePing;
    class CheckValidation;
    class SearchSpaces;
    class GetSpaces;
    class GetSpace;
    class DelSpace;
    class AddSpace;
};

// "/Session/" + session id + "/" + the noun path.
class TIfRuntimeUI::SessionRequest : public TRequest
{
public:
    SessionRequest(const std::string& session, const std::string& nounPath, const std::string& method,
                   const TSerialXML::Leaf* body = nullptr);
};

// "Contact": one item of the add-contact answer "Contacts": the contact's new
// id, its address (lower case) and its status.
class TIfRuntimeUI::AddContactRspXML : public TSerialXML::Branch
{
public:
    explicit AddContactRspXML(TSerialXML::Branch* parent = nullptr) : Branch("Contact", parent) {}
    // The tag is fixed: the given one is ignored.
    AddContactRspXML(const char*, TSerialXML::Branch* parent) : AddContactRspXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
    TLowerCaseEmail email{"Email", this};
    TSerialXML::String status{"Status", this};
};

// "Ping": the change-polling request's mark and tables.
class TIfRuntimeUI::JSONPingRequestXML : public TSerialXML::Branch
{
public:
    explicit JSONPingRequestXML(TSerialXML::Branch* parent = nullptr) : Branch("Ping", parent) {}
    JSONPingRequestXML(const char*, TSerialXML::Branch* parent) : JSONPingRequestXML(parent) {}

    TTimeString timestamp{"Timestamp", this, 3};
    TSerialXML::List<TSerialXML::String> tables{"Tables", "Table", this};
};

#include "uisvr/tifruntimeuirequests.h"
