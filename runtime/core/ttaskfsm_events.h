#pragma once
// The events of TTaskFsm; included by ttaskfsm.h.
#include "base/tevent.h"
#include "xml/taccessrequest.h"
#include "xml/tuserupgraderesponsexml.h"

#include <future>
#include <memory>

// An event with its code as the type; payloads are the event's own copies.
class TTaskFsm::TaskEvent : public TEvent
{
public:
    explicit TaskEvent(int code) : TEvent(code) {}
    std::string getName() const override { return nameOf(getType()); }
    // The name of a code; any other code is the logged assertion.
    static std::string nameOf(int code);
};

class TTaskFsm::UserSigninEvent : public TTaskFsm::TaskEvent
{
public:
    UserSigninEvent() : TaskEvent(EVENT_USER_LOGIN) {}
};

class TTaskFsm::UpgradeUserResponseEvent : public TTaskFsm::TaskEvent
{
public:
    explicit UpgradeUserResponseEvent(const TUserUpgradeResponseXML& response)
        : TaskEvent(EVENT_USER_UPGRADE_RSP)
    {
        this->response = response;
    }
    TUserUpgradeResponseXML response;
};

class TTaskFsm::ServerHelloResponseEvent : public TTaskFsm::TaskEvent
{
public:
    explicit ServerHelloResponseEvent(MessageList messages)
        : TaskEvent(EVENT_SERVER_HELLO_RSP), messages(std::move(messages)) {}
    // A handler that keeps the messages moves them out of here.
    MessageList messages;
};

class TTaskFsm::AccessRequestEvent : public TTaskFsm::TaskEvent
{
public:
    AccessRequestEvent(const std::string& sender, const TAccessRequest& request)
        : TaskEvent(EVENT_INCOMING_REQUEST), sender(sender)
    {
        this->request = request;
    }
    std::string sender;
    TAccessRequest request;
};

class TTaskFsm::ChangeStateEvent : public TTaskFsm::TaskEvent
{
public:
    ChangeStateEvent(int target, std::vector<int> from, std::shared_ptr<std::promise<void>> done = nullptr)
        : TaskEvent(EVENT_CHANGE_STATE), target(target), from(std::move(from)), done(std::move(done)) {}
    int target;
    // The states the change is made from; empty: any.
    std::vector<int> from;
    // Set once the change (with the old state's exit) ran or was declined.
    std::shared_ptr<std::promise<void>> done;
};

class TTaskFsm::DownloadDoneEvent : public TTaskFsm::TaskEvent
{
public:
    explicit DownloadDoneEvent(bool succeeded) : TaskEvent(EVENT_DOWNLOAD_DONE), succeeded(succeeded) {}
    bool succeeded;
};
