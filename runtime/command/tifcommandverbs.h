#pragma once
// The generic verbs of TIfCommand; included by tifcommand.h.
#include "xml/txmlstorage.h"

#include <functional>

// A noun kept as an XML document in a store: the node at the document path
// ("/" the whole document) is what the generic verbs read and write, and the
// first child of the node at the request path in a request is new content.
class TIfCommand::XMLNoun : public TIfCommand::Noun
{
public:
    class StorageFactory
    {
    public:
        virtual ~StorageFactory() = default;
        virtual std::shared_ptr<TXMLStorage> create(XMLNoun& noun) = 0;
    };

    XMLNoun(const std::shared_ptr<StorageFactory>& factory, const std::string& documentPath,
            const std::string& requestPath);
    virtual std::string getDocumentPath(TRequest& request) { return _documentPath; }
    virtual std::string getRequestPath() { return _requestPath; }
    std::shared_ptr<TXMLStorage> createStore() { return _factory->create(*this); }

private:
    std::shared_ptr<StorageFactory> _factory;
    std::string _documentPath;
    std::string _requestPath;
};

class TIfCommand::TGetXML : public TIfCommand::Verb
{
public:
    TGetXML() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
    virtual void writeResponse(TRequest& request, TResponse& response, TXMLDoc& document);
};

class TIfCommand::TSetXML : public TIfCommand::Verb
{
public:
    explicit TSetXML(const std::string& method) : Verb(method, true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TIfCommand::TAddXML : public TIfCommand::Verb
{
public:
    TAddXML() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TIfCommand::TDeleteXML : public TIfCommand::Verb
{
public:
    TDeleteXML() : Verb("DELETE", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Serves the browser pages: the part of the URL after "TFile" names a file
// of the pages' folder. Only files inside that folder are served: "..",
// backslashes, NUL, over-long paths and links that lead out are answered
// with 404.
class TIfCommand::TGetFile : public TIfCommand::Verb
{
public:
    // script: the text of the pages' time-stamp script "pPaO.js".
    explicit TGetFile(std::function<std::string()> script = nullptr);
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
    // The file's path inside the pages' folder, or "" when the URL leads
    // outside it (or names no file).
    static std::string toLocalPath(const std::string& url);

    // The longest mapped path accepted.
    static const std::size_t MaxPath = 5120;

private:
    std::function<std::string()> _script;
};
