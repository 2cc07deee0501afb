/*
 * Locates stored messages below the folder ZORBEL_WIRE_CORPUS, and reads, compares or rewrites
 * them whole. A mismatch reports both texts.
 */
#include "twirecorpus.h"

#include "tfileprobe.h"

#include <cstdlib>
#include <fstream>

std::string wireCorpusPath(const std::string& side, const std::string& name)
{
    return std::string(ZORBEL_WIRE_CORPUS) + "/" + side + "/" + name;
}

std::string wireCorpusText(const std::string& side, const std::string& name)
{
    return fileText(wireCorpusPath(side, name));
}

::testing::AssertionResult matchesWireCorpus(const std::string& side, const std::string& name,
                                             const std::string& text)
{
    const std::string path = wireCorpusPath(side, name);
    const char* write = std::getenv("ZORBEL_WRITE_CORPUS");
    // Only the exact value 1 writes; the comparison is then skipped and the result is success.
    if (write && std::string(write) == "1") {
        writeFile(path, text);
        return ::testing::AssertionSuccess();
    }
    // A missing file reads as empty text, so without this check an empty message would seem to
    // match it.
    if (!std::ifstream(path))
        return ::testing::AssertionFailure() << "no corpus file " << path;
    const std::string stored = fileText(path);
    if (stored == text)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds\n" << stored << "\nwritten now\n" << text;
}
