#pragma once
#include "link/xml/txmldocstore.h"

namespace wexmar {

// A document kept in one file, replaced whole at every change: its text with CR LF
// line ends, then one NUL byte. Reading turns CR LF back into LF and stops at
// the first NUL. The file is private to the user.
class TXMLFile : public TXMLDocStore
{
public:
    explicit TXMLFile(const std::string& path) : TXMLDocStore(path) {}

    bool read(TXMLDoc& document) override;
    bool write(TXMLDoc& document) override;
    bool exists() override;
    // Deletes the file.
    void remove() override;
    bool writesLazily() override { return false; }
};

}
