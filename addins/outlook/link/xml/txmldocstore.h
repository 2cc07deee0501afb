#pragma once
#include <string>

namespace wexmar {

class TXMLDoc;

// Where a document is kept between runs.
class TXMLDocStore
{
public:
    explicit TXMLDocStore(const std::string& path) : _path(path) {}
    virtual ~TXMLDocStore() = default;
    TXMLDocStore(const TXMLDocStore&) = delete;
    TXMLDocStore& operator=(const TXMLDocStore&) = delete;

    // Parses the stored text into the document; false when it cannot be read.
    virtual bool read(TXMLDoc& document) = 0;
    virtual bool write(TXMLDoc& document) = 0;
    virtual bool exists() = 0;
    virtual void remove() = 0;
    // True when changes are written only when the document is destroyed.
    virtual bool writesLazily() = 0;

    const std::string& path() const { return _path; }

private:
    const std::string _path;
};

}
