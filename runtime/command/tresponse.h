#pragma once
#include "command/tcommandmsgbase.h"

// A response: "TRes" elements under "TMsg", each with a "Status" word. It
// remembers the request it answers (not owned) and how an HTTP server sends
// it: the document itself, a file, or raw text.
class TResponse : public TCommandMsgBase
{
public:
    enum ReplyKind { ReplyXML = 0, ReplyFile = 1, ReplyText = 2 };

    // One "TRes" with "Status" = "SUCCESS".
    TResponse();
    TResponse(int status, TCommandMsgBase* request, const TSerialXML::Leaf* body = nullptr);

    // These two write into the current element, appending a "TRes" when
    // there is none at that index yet.
    void setBody(const TSerialXML::Leaf& record) override;
    void setBodyXML(TXMLDoc* document) override;
    using TCommandMsgBase::setBody;
    using TCommandMsgBase::setBodyXML;

    void nextElement() { ++_current; }
    int currentElement() const { return _current; }
    // Appends a "TRes" when the current element does not exist yet.
    void ensureCurrentElement();

    TCommandMsgBase* getRequest() const { return _request; }

    void setFile(const std::string& path);
    void setText(const std::string& text);
    // Raw text holding the record's JSON form.
    void setJsonText(const TSerialXML::Leaf& record);
    const std::string& getText() const { return _text; }
    int getReplyKind() const { return _replyKind; }

private:
    TCommandMsgBase* _request = nullptr;
    int _current = 0;
    int _replyKind = ReplyXML;
    std::string _text;
};
