/*
 * Moves a document between a TXMLDoc and one file, as text ending in a NUL. Each operation makes
 * its own file object, plain or encrypted by the flag given at construction, so nothing stays open
 * between calls.
 */
#include "xml/txmlfiledoc.h"

#include "base/tfile.h"
#include "security/tencryptedfile.h"
#include "log/tassert.h"
#include "xml/txmldoc.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
std::unique_ptr<TFile> openFile(const std::string& path, bool encrypted)
{
    if (encrypted)
        return std::make_unique<TEncryptedFile>(path);
    return std::make_unique<TFile>(path);
}
}

TXMLFileDoc::TXMLFileDoc(const std::string& path, bool encrypted) : TXMLStorage(path), _encrypted(encrypted) {}

bool TXMLFileDoc::read(TXMLDoc& message)
{
    std::unique_ptr<TFile> file = openFile(getName(), _encrypted);
    const size_t size = static_cast<size_t>(file->size());
    // One zeroed byte beyond the file size leaves room for the terminator, so a file without a NUL
    // still ends for strlen.
    char* readBuf = static_cast<char*>(std::calloc(size + 1, 1));
    TASSERT(getLogger("Zorbel.RT.STOR"), readBuf!=NULL);
    const size_t length = size > 0 ? file->readDecrypted(readBuf, size) : 0;
    readBuf[length] = '\0';
    // The NUL that write stores is cut off here: a text of 60 bytes is written as 61 and parsed as
    // 60.
    const size_t textLength = std::strlen(readBuf);
    // Nothing to parse still leaves an empty document, not the caller's old one.
    if (textLength == 0)
        message.reset(message.rootName());
    else
        message.fromBuffer(readBuf, static_cast<int>(textLength));
    std::free(readBuf);
    return true;
}

bool TXMLFileDoc::write(TXMLDoc& message)
{
    const std::string text = message.toString();
    // The NUL goes to the file as well: readers take the text up to it.
    return openFile(getName(), _encrypted)->write(text.c_str(), text.size() + 1) > 0;
}

bool TXMLFileDoc::exists()
{
    return openFile(getName(), _encrypted)->exists();
}

void TXMLFileDoc::remove()
{
    openFile(getName(), _encrypted)->remove();
}
