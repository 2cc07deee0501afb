#include "base/tuitimestamp.h"
#include "base/ttimestamp.h"
#include "command/tcommandstatus.h"
#include "command/tifcommand.h"
#include "command/trequest.h"
#include "common/twebfolder.h"
#include "log/tassert.h"

#include <filesystem>
#include <system_error>

namespace {
TIfCommand::XMLNoun* xmlNounOf(TIfCommand::Noun* noun, const TLoggerPtr& logger)
{
    TIfCommand::XMLNoun* xmlNoun = dynamic_cast<TIfCommand::XMLNoun*>(noun);
    TASSERT(logger ? logger : getAssertLogger(), xmlNoun);
    return xmlNoun;
}

// The first child element of the node at the request path, or null.
std::shared_ptr<TXMLDoc> newContent(TRequest& request, TIfCommand::XMLNoun& noun)
{
    return request.getCopy(noun.getRequestPath(), true);
}

}

TIfCommand::XMLNoun::XMLNoun(const std::shared_ptr<StorageFactory>& factory,
                             const std::string& documentPath, const std::string& requestPath)
    : _factory(factory), _documentPath(documentPath), _requestPath(requestPath)
{
}

int TIfCommand::TGetXML::execute(Noun* noun, TRequest& request, TResponse& response)
{
    XMLNoun* xmlNoun = xmlNounOf(noun, logger());
    std::shared_ptr<TXMLStorage> store = xmlNoun->createStore();
    if (!store || !store->exists())
        return StatusFail;
    TXMLDoc document;
    store->read(document);
    const std::string path = xmlNoun->getDocumentPath(request);
    if (path == "/") {
        writeResponse(request, response, document);
        return StatusSuccess;
    }
    std::shared_ptr<TXMLDoc> copy = document.getCopy(path, false);
    if (!copy || copy->rootName() == "Empty")
        return StatusFail;
    writeResponse(request, response, *copy);
    return StatusSuccess;
}

void TIfCommand::TGetXML::writeResponse(TRequest&, TResponse& response, TXMLDoc& document)
{
    response.setBodyXML(&document);
}

int TIfCommand::TSetXML::execute(Noun* noun, TRequest& request, TResponse&)
{
    XMLNoun* xmlNoun = xmlNounOf(noun, logger());
    std::shared_ptr<TXMLStorage> store = xmlNoun->createStore();
    if (!store)
        return StatusFail;
    TXMLDoc document;
    store->read(document);
    const std::string path = xmlNoun->getDocumentPath(request);
    if (!document.exists(path))
        return StatusSuccess;
    std::shared_ptr<TXMLDoc> content = newContent(request, *xmlNoun);
    if (!content)
        return StatusBadRequest;
    document.setSubXml(path, *content);
    return store->write(document) ? StatusSuccess : StatusFail;
}

int TIfCommand::TAddXML::execute(Noun* noun, TRequest& request, TResponse&)
{
    XMLNoun* xmlNoun = xmlNounOf(noun, logger());
    std::shared_ptr<TXMLStorage> store = xmlNoun->createStore();
    if (!store)
        return StatusFail;
    TXMLDoc document;
    store->read(document);
    std::shared_ptr<TXMLDoc> content = newContent(request, *xmlNoun);
    if (!content)
        return StatusBadRequest;
    const std::string path = xmlNoun->getDocumentPath(request);
    if (!document.exists(path))
        return StatusFail;
    document.addSubXml(path, *content);
    return store->write(document) ? StatusSuccess : StatusFail;
}

int TIfCommand::TDeleteXML::execute(Noun* noun, TRequest&, TResponse&)
{
    XMLNoun* xmlNoun = xmlNounOf(noun, logger());
    std::shared_ptr<TXMLStorage> store = xmlNoun->createStore();
    if (store && store->exists()) {
        store->remove();
        return StatusSuccess;
    }
    LOG4CXX_ERROR(logger(), "item to delete not found: " << xmlNoun->getPath().str());
    return StatusFail;
}

TIfCommand::TGetFile::TGetFile(std::function<std::string()> script)
    : Verb("GET", false), _script(script ? std::move(script) : writeUITimestampScript)
{
}

std::string TIfCommand::TGetFile::toLocalPath(const std::string& url)
{
    const std::string::size_type marker = url.find("TFile");
    if (marker == std::string::npos)
        return std::string();
    const std::string::size_type slash = url.find('/', marker);
    if (slash == std::string::npos)
        return std::string();
    std::string rest = url.substr(slash);
    const std::string::size_type query = rest.find('?');
    if (query != std::string::npos)
        rest.erase(query);
    if (rest.find('\0') != std::string::npos || rest.find('\\') != std::string::npos)
        return std::string();
    TIfCommand::CommandPath segments(rest);
    for (const std::string& segment : segments.segments())
        if (segment == "..")
            return std::string();

    const std::string folder = TWebFolder::path();
    if (folder.empty() || folder.size() + rest.size() >= MaxPath)
        return std::string();
    const std::string local = folder + rest;

    // Links inside the folder may point anywhere: compare the resolved forms.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return std::string();
    const std::filesystem::path target = std::filesystem::weakly_canonical(local, error);
    if (error)
        return std::string();
    const std::string baseText = base.string() + "/";
    const std::string targetText = target.string();
    if (targetText.compare(0, baseText.size(), baseText) != 0 || targetText.size() == baseText.size())
        return std::string();
    if (std::filesystem::is_directory(target, error))
        return std::string();
    return local;
}

int TIfCommand::TGetFile::execute(Noun* noun, TRequest&, TResponse& response)
{
    if (!noun) {
        LOG4CXX_ERROR(logger(), "file verb without a noun");
        return StatusNotFound;
    }
    const std::string url = noun->getPath().str();
    LOG4CXX_DEBUG(logger(), "Loading file " << url);
    if (url.find("pPaO.js") != std::string::npos) {
        response.setText(_script());
        return StatusSuccess;
    }
    const std::string local = toLocalPath(url);
    if (local.empty()) {
        LOG4CXX_WARN(logger(), "file refused: " << url);
        return StatusNotFound;
    }
    response.setFile(local);
    return StatusSuccess;
}
