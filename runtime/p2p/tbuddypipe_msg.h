/*
 * Defines the two election messages as XML branches with the same two fields, and the interface
 * that receives them. The listener reads a document into an empty message and calls handle(),
 * whose override picks the matching Target method.
 */
#pragma once
#include "p2p/tbuddypipe.h"
#include "xml/tserialxml.h"

// An election message: the root element names its kind.
class TBuddyPipe::BuddyPipeMsg : public TSerialXML::Branch
{
public:
    TSerialXML::String source{"SourceId", this};
    TSerialXML::String timestamp{"Timestamp", this};

    // Passes the message to the group's handler of its kind.
    virtual void handle(Target& group) = 0;

protected:
    BuddyPipeMsg(const char* tag, const std::string& sourceId, const std::string& stamp);
    BuddyPipeMsg(const BuddyPipeMsg& other) = default;
};

class TBuddyPipe::HelloMsg : public TBuddyPipe::BuddyPipeMsg
{
public:
    // Starts with empty fields, to be read from a document or passed to the group's sendStamped.
    HelloMsg() : HelloMsg("", "") {}
    HelloMsg(const std::string& sourceId, const std::string& stamp) : BuddyPipeMsg("Hello", sourceId, stamp) {}
    void handle(Target& group) override;
};

class TBuddyPipe::HeartbeatMsg : public TBuddyPipe::BuddyPipeMsg
{
public:
    HeartbeatMsg() : HeartbeatMsg("", "") {}
    HeartbeatMsg(const std::string& sourceId, const std::string& stamp)
        : BuddyPipeMsg("Heartbeat", sourceId, stamp)
    {
    }
    // A handler gets only a reference to a message that ends with the delivery, so it must copy a
    // heartbeat it wants to keep.
    HeartbeatMsg(const HeartbeatMsg& other) = default;
    void handle(Target& group) override;
};

class TBuddyPipe::Target
{
public:
    virtual ~Target() = default;
    virtual void onHello(const HelloMsg& message) = 0;
    virtual void onHeartbeat(const HeartbeatMsg& message) = 0;
};
