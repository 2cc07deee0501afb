#pragma once
#include "command/tcommandmsgbase.h"

#include <memory>
#include <string>
#include <vector>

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
    // A record's element already written as XML text (as TXMLElementText
    // writes it), in place of setBody into the current element: the text is
    // kept beside the document and joined in where the document is written
    // out, so a large answer needs no tree. Readers of the document see it
    // only after takeInBodyTexts.
    void setBodyText(std::string element);
    // The document with the kept texts in place.
    std::string toString() override;
    // Parses the kept texts into the document, for readers of the document
    // in process.
    void takeInBodyTexts();

    void nextElement() { ++_current; }
    int currentElement() const { return _current; }
    // Appends a "TRes" when the current element does not exist yet.
    void ensureCurrentElement();

    TCommandMsgBase* getRequest() const { return _request; }

    // A file reply naming the path only: nothing has been opened, and the
    // transport answers that the file cannot be sent.
    void setFile(const std::string& path);
    // A file reply of a file the verb has opened: the descriptor is the
    // response's from now on (closed with it), and the transport sends what
    // was opened, never what the path names by then. The path gives the
    // content type.
    void setFile(const std::string& path, int descriptor);
    // The opened file of a file reply, -1 when there is none; it stays the response's.
    int getFileDescriptor() const { return _file ? *_file : -1; }
    void setText(std::string text);
    // Raw text in pieces, to be sent one after the other without joining
    // them; getText joins them the first time it is asked.
    void setText(std::vector<std::string> pieces);
    // Raw text holding the record's JSON form.
    void setJsonText(const TSerialXML::Leaf& record);
    const std::string& getText() const;
    // The pieces of a raw text not joined yet; none for a text set whole or
    // once joined.
    const std::vector<std::string>& getTextPieces() const { return _pieces; }
    int getReplyKind() const { return _replyKind; }

private:
    TCommandMsgBase* _request = nullptr;
    int _current = 0;
    int _replyKind = ReplyXML;
    // The raw text, or the file's path; the pieces until getText joins them
    // into it.
    mutable std::string _text;
    mutable std::vector<std::string> _pieces;
    std::shared_ptr<const int> _file;
    // Texts of setBodyText, each standing in the document as a marker that
    // names its index.
    std::vector<std::string> _bodyTexts;
};
