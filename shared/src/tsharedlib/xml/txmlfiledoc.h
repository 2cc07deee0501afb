#pragma once
#include "xml/txmlstorage.h"

#include <cstddef>
#include <string>

// One plain XML file as a document store. Reading a missing file gives an
// empty document; a file above the size cap is not parsed at all.
class TXMLFileDoc : public TXMLStorage
{
public:
    explicit TXMLFileDoc(const std::string& path);

    bool read(TXMLDoc& message) override;
    bool write(TXMLDoc& message) override;
    bool exists() override;
    void remove() override;
    bool isRowBacked() const override { return false; }

    const std::string& getPath() const { return getName(); }

    // Files larger than this are refused when read (1 MiB).
    static const std::size_t MaxFileSize = 1024 * 1024;
};
