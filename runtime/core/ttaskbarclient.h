#pragma once
#include "command/trequest.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "command/txmlinterface.h"
#include "xml/tcontact.h"
#include "xml/tmeeting.h"
#include "xml/tstatefield.h"
#include "xml/tuicommandxml.h"
#include "xml/tzorbeloption.h"

#include <memory>
#include <string>

// The runtime's one-way notification channel of one local user to the
// desktop shell's command interface "TaskbarSvr", over the in-process memory
// channels. Requests leave one at a time in the order given; the shell's
// answers are not looked at.
class TTaskbarClient : public TXMLInterface
{
public:
    static constexpr const char* kShellReads = "\\\\.\\pipe\\tbarread";
    static constexpr const char* kShellWrites = "\\\\.\\pipe\\tbarwrite";

    class TaskbarXML;
    class StateChangeXML;
    class StateChangeRequest;
    class UIUpdateRequest;
    class ShowUIRequest;
    class ZorbelSpaceRequest;
    class ZorbelSetOptionsRequest;
    class RunOutOfTokens;
    class Transaction;

    explicit TTaskbarClient(const std::string& userId);
    ~TTaskbarClient() override;

    // Takes the request over and queues it; returns at once.
    void sendRequest(std::unique_ptr<TRequest> request);
    const std::string& getUserId() const { return _userId; }

private:
    TTransportMemRx _receiver;
    TTransportMemTx _sender;
    const std::string _userId;
};

class TTaskbarClient::TaskbarXML : public TSerialXML::Branch
{
public:
    explicit TaskbarXML(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}
};

// "StateChange": the task state, written by name, read back as its number.
class TTaskbarClient::StateChangeXML : public TTaskbarClient::TaskbarXML
{
public:
    explicit StateChangeXML(TSerialXML::Branch* parent = nullptr) : TaskbarXML("StateChange", parent) {}
    StateChangeXML(const char*, TSerialXML::Branch* parent) : StateChangeXML(parent) {}
    TStateField state{this};
};

class TTaskbarClient::StateChangeRequest : public TRequest
{
public:
    explicit StateChangeRequest(int state);
};

class TTaskbarClient::UIUpdateRequest : public TRequest
{
public:
    UIUpdateRequest(int updateType, const TUICommandXML& command);
};

class TTaskbarClient::ShowUIRequest : public TRequest
{
public:
    ShowUIRequest() : TRequest("ShowUI", "POST") {}
};

class TTaskbarClient::ZorbelSpaceRequest : public TRequest
{
public:
    explicit ZorbelSpaceRequest(const TMeeting& meeting) : TRequest("ZorbelSpace", "POST", &meeting) {}
};

class TTaskbarClient::ZorbelSetOptionsRequest : public TRequest
{
public:
    explicit ZorbelSetOptionsRequest(const TZorbelOption& options) : TRequest("SetZorbelOptions", "POST", &options) {}
};

class TTaskbarClient::RunOutOfTokens : public TRequest
{
public:
    explicit RunOutOfTokens(const TContact& invitee) : TRequest("NoTokens", "POST", &invitee) {}
};

// Carries one request; whatever the shell answers, and a time-out, end it.
class TTaskbarClient::Transaction : public TXMLInterface::Client::Transaction
{
public:
    explicit Transaction(std::unique_ptr<TRequest> request);
    void onResponse(TCommandMsgBase&) override {}
    void onTimeout() override {}
};
