// An XML storage file of the data folder, plain or encrypted, read back. The
// first byte chooses: odd encrypted, even plain; the rest is the file.
#include "fuzzsupport.h"

#include "xml/txmldoc.h"
#include "xml/txmlfiledoc.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    static const std::string path = fuzzPrivateFolder() + "/stored.xml";
    FuzzInput input(data, size);
    const bool encrypted = input.byte() & 1;
    const std::string bytes = input.rest();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    TXMLDoc document("Stored");
    TXMLFileDoc(path, encrypted).read(document);
    document.rootName();
    document.toString();
    return 0;
}
