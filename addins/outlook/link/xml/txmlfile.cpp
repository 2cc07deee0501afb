/*
 * Converts a document to its file bytes and back. Writing goes from serialised text through
 * line-end expansion to a whole-file replacement; reading filters the bytes and hands them to the
 * document's parser. Nothing is kept between calls except the path, so each call goes to the file
 * anew.
 */
#include "link/xml/txmlfile.h"

#include "link/xml/txmldoc.h"
#include "platform/tatomicfile.h"
#include "platform/topenfolder.h"
#include "platform/tprivatefolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace wexmar {

bool TXMLFile::read(TXMLDoc& document)
{
    std::ifstream in(path(), std::ios::binary);
    if (!in)
        return false;
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Drops a CR only directly before an LF: "a\r\nb" becomes "a\nb", while a lone CR stays.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    document.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    return true;
}

bool TXMLFile::write(TXMLDoc& document)
{
    const std::string text = document.toString();
    std::string out;
    // Guesses one line end per sixteen characters; a wrong guess only costs a reallocation.
    out.reserve(text.size() + text.size() / 16 + 1);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    out += '\0';
    // Replaced whole, in its folder as opened (a private folder of the
    // user's, never through a link): a crash in the middle leaves the old
    // content.
    const std::string::size_type slash = path().find_last_of('/');
    // Needs both a folder and a name: "a.xml" and "/a.xml" are refused.
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TPrivateFolder::open(path().substr(0, slash), false, problem);
    return folder && TAtomicFile::replaceIn(*folder, path().substr(slash + 1), out, 0600);
}

bool TXMLFile::exists()
{
    return std::ifstream(path()).good();
}

void TXMLFile::remove()
{
    std::remove(path().c_str());
}

}
