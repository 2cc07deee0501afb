#pragma once
#include "platform/tdynamiclibrary.h"

#include <memory>
#include <string>

// A dynamic library with a use count: the first acquisition loads it, the
// last release lets it go (the platform keeps loaded code mapped).
class PDLL
{
public:
    explicit PDLL(const std::string& path);
    virtual ~PDLL() = default;
    PDLL(const PDLL&) = delete;
    PDLL& operator=(const PDLL&) = delete;

    virtual bool acquire();
    virtual void release();

    const std::string& getPath() const { return _path; }
    bool isLoaded() const { return _library && _library->isLoaded(); }
    void* symbol(const std::string& name) const { return _library ? _library->symbol(name) : nullptr; }
    std::string getError() const { return _library ? _library->getError() : std::string(); }

private:
    std::string _path;
    std::unique_ptr<TDynamicLibrary> _library;
    int _useCount = 0;
};
