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
// of the pages' folder. Only regular files inside that folder are served,
// opened by the verb itself without following links (openBeneath): "..",
// backslashes, NUL, over-long paths, folders and symbolic links below the
// pages' folder are answered with 404; a missing file goes to the transport
// as a file reply without an opened file (its 404).
class TIfCommand::TGetFile : public TIfCommand::Verb
{
public:
    // script: the text of the pages' time-stamp script "pPaO.js".
    explicit TGetFile(std::function<std::string()> script = nullptr);
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
    // The file's path below the pages' folder as the URL names it, without
    // a leading "/", or "" when the URL has "..", ".", a backslash or NUL in
    // it or names the folder itself. Nothing is looked up on disk.
    static std::string relativePath(const std::string& url);
    // The pages' folder followed by the relative path, or "" (as above, or
    // when longer than MaxPath). Nothing is looked up on disk: only what
    // execute opens is served.
    static std::string toLocalPath(const std::string& url);

    // The longest mapped path accepted.
    static const std::size_t MaxPath = 5120;

private:
    std::function<std::string()> _script;
};
