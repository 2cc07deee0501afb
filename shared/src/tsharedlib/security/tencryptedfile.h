#pragma once
// A file whose content is kept in the self-contained encrypted text form.
#include "base/tfile.h"

class TEncryptedFile : public TFile
{
public:
    explicit TEncryptedFile(const std::string& path) : TFile(path) {}

protected:
    bool isEncoded() const override { return true; }
    bool encode(const void* data, size_t length, std::string& stored) override;
    size_t decode(char* buffer, size_t storedLength, size_t capacity) override;
};
