#pragma once
#include "xml/txmlstorage.h"

// A document kept in one file of the data directory, encrypted when flagged.
// The file holds the document's XML text followed by one NUL byte; every read
// and write opens and closes the file.
class TXMLFileDoc : public TXMLStorage
{
public:
    TXMLFileDoc(const std::string& path, bool encrypted);

    // Always true: a missing, empty or unreadable file parses as empty text.
    bool read(TXMLDoc& message) override;
    // True when the whole text reached the file.
    bool write(TXMLDoc& message) override;
    bool exists() override;
    void remove() override;
    bool isRowBacked() const override { return false; }

private:
    const bool _encrypted;
};
