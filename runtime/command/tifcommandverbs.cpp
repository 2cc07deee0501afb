/*
 * Carries out requests on two kinds of resource: an XML document kept in a store, and the files of
 * the browser pages. The reading and changing XML verbs load the stored document into a local tree
 * and pick the node at the noun's document path; a change lasts only once the store has written
 * the tree back. Nothing is kept in a verb between calls, as each execute asks the noun for its
 * store anew. The file verb turns the noun's URL into a relative path by text rules alone, then
 * opens it beneath the pages' folder and hands the descriptor to the response.
 */
#include "base/topenbeneath.h"
#include "base/tstoprequest.h"
#include "base/ttimestamp.h"
#include "base/tuitimestamp.h"
#include "command/tcommandstatus.h"
#include "command/tifcommand.h"
#include "command/trequest.h"
#include "common/twebfolder.h"
#include "log/tassert.h"
#include "log/tlogtext.h"

#include <cerrno>
#include <typeinfo>
#include <cstring>

namespace {
TIfCommand::XMLNoun* xmlNounOf(TIfCommand::Noun* noun, const TLoggerPtr& logger)
{
    // The cast gives null for a null noun and for one of another kind. The callers use the result
    // without a test of their own, so the XML verbs belong only on nodes whose noun is an XMLNoun.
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

// The factory is called on each createStore, so it must not be null.
TIfCommand::XMLNoun::XMLNoun(const std::shared_ptr<StorageFactory>& factory,
                             const std::string& documentPath, const std::string& requestPath)
    : _factory(factory), _documentPath(documentPath), _requestPath(requestPath)
{
}

int TIfCommand::TGetXML::execute(Noun* noun, TRequest& request, TResponse& response)
{
    XMLNoun* xmlNoun = xmlNounOf(noun, logger());
    std::shared_ptr<TXMLStorage> store = xmlNoun->createStore();
    // A store that does not exist yet is a failure here, while TSetXML and TAddXML read without
    // asking.
    if (!store || !store->exists())
        return StatusFail;
    const std::string path = xmlNoun->getDocumentPath(request);
    // The whole document as the store writes it, without a tree, where
    // nothing else is made of it.
    std::string text;
    // The exact type is compared because a derived verb may override writeResponse, which this
    // shortcut never calls. When the store cannot give its text, the verb goes on to read a tree.
    if (path == "/" && typeid(*this) == typeid(TGetXML) && store->readElementText(text)) {
        if (TStopRequest::current())
            return StatusFail;
        response.setBodyText(std::move(text));
        return StatusSuccess;
    }
    TXMLDoc document;
    store->read(document);
    // A read cut short by a stop is no answer.
    if (TStopRequest::current())
        return StatusFail;
    if (path == "/") {
        writeResponse(request, response, document);
        return StatusSuccess;
    }
    std::shared_ptr<TXMLDoc> copy = document.getCopy(path, false);
    // A copy whose root is named "Empty" counts as nothing found.
    if (!copy || copy->rootName() == "Empty")
        return StatusFail;
    writeResponse(request, response, *copy);
    return StatusSuccess;
}

// The document is a local of execute or a copy it holds, so an override must not keep a pointer to
// it.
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
    // A path that is not in the document ends in success with nothing written, before the
    // request's content is looked at. TAddXML answers the same case with StatusFail.
    if (!document.exists(path))
        return StatusSuccess;
    std::shared_ptr<TXMLDoc> content = newContent(request, *xmlNoun);
    if (!content)
        return StatusBadRequest;
    // This changes the local tree only; the status depends on the write that follows.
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
    // Content is checked before the path here, so a request that lacks both gets StatusBadRequest.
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
    // The whole stored document goes, whatever the noun's document path says.
    if (store && store->exists()) {
        store->remove();
        return StatusSuccess;
    }
    LOG4CXX_ERROR(logger(), "item to delete not found: " << TLogText::loggable(xmlNoun->getPath().str()));
    return StatusFail;
}

// A null script is replaced here, so execute can call _script without testing it.
TIfCommand::TGetFile::TGetFile(std::function<std::string()> script)
    : Verb("GET", false), _script(script ? std::move(script) : writeUITimestampScript)
{
}

// For "/x/TFile/js/a.js?v=1" the marker is at 3 and the next slash at 8; the rest is
// "/js/a.js?v=1", the query is cut, and "js/a.js" is returned.
std::string TIfCommand::TGetFile::relativePath(const std::string& url)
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
    // A NUL would end the path early for C functions, which would then see another name than the
    // one checked here.
    if (rest.find('\0') != std::string::npos || rest.find('\\') != std::string::npos)
        return std::string();
    TIfCommand::CommandPath segments(rest);
    // Segments are compared whole, so a name such as "a..b.js" passes.
    for (const std::string& segment : segments.segments())
        if (segment == ".." || segment == ".")
            return std::string();
    // The folder itself is no file.
    if (rest.find_first_not_of('/') == std::string::npos || rest.back() == '/')
        return std::string();
    // All leading slashes go, so "//js/a.js" also gives a relative path. The check above made sure
    // that another character exists.
    return rest.substr(rest.find_first_not_of('/'));
}

std::string TIfCommand::TGetFile::toLocalPath(const std::string& url)
{
    const std::string relative = relativePath(url);
    const std::string folder = TWebFolder::path();
    // With a folder of 20 characters, a relative path of 5098 gives 5119 and passes; one of 5099
    // gives 5120 and is refused. An empty folder is refused because the result would otherwise
    // start at the file system's root.
    if (relative.empty() || folder.empty() || folder.size() + 1 + relative.size() >= MaxPath)
        return std::string();
    return folder + "/" + relative;
}

int TIfCommand::TGetFile::execute(Noun* noun, TRequest&, TResponse& response)
{
    if (!noun) {
        LOG4CXX_ERROR(logger(), "file verb without a noun");
        return StatusNotFound;
    }
    const std::string url = noun->getPath().str();
    LOG4CXX_DEBUG(logger(), "Loading file " << TLogText::loggable(url));
    // Tested before the path is mapped, so the script is answered from memory and needs no file in
    // the folder.
    if (url.find("pPaO.js") != std::string::npos) {
        response.setText(_script());
        return StatusSuccess;
    }
    const std::string local = toLocalPath(url);
    if (local.empty()) {
        LOG4CXX_WARN(logger(), "file refused: " << TLogText::loggable(url));
        return StatusNotFound;
    }
    // Opened here, once, without following links; the transport sends what
    // was opened. Checking a path and opening it later would let a link
    // swapped in between lead out of the folder.
    const std::string relative = relativePath(url);
    // Cuts the relative path and its slash off again: "/web/js/a.js" has 12 characters, less 7 and
    // 1 leaves "/web". The file is thus opened in the same folder that local names.
    const std::string folder = local.substr(0, local.size() - relative.size() - 1);
    const int descriptor = openBeneath(folder, relative);
    // ENOENT alone passes on, with a negative descriptor that setFile does not keep. errno must be
    // read before another call can change it.
    if (descriptor < 0 && errno != ENOENT) {
        LOG4CXX_WARN(logger(), "file refused: " << TLogText::loggable(url) << " (" << std::strerror(errno) << ")");
        return StatusNotFound;
    }
    // A missing file is the transport's to answer.
    response.setFile(local, descriptor);
    return StatusSuccess;
}
