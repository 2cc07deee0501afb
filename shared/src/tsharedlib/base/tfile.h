#pragma once
// A file of the data directory (TEncryptedFile keeps its content encrypted). Whole-file writes replace the file atomically: a reader or a crash
// sees the old content or the new, never a part. Files are made owner-only.
#include "base/tfilesystementry.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TFile : public TFileSystemEntry
{
public:
    enum Mode { Read = 0, Write = 1 };

    explicit TFile(const std::string& path);
    ~TFile() override;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Size in bytes, 0 when unknown.
    int64_t size();
    bool copy(const std::string& destination);
    bool rename(const std::string& destination);
    bool remove();

    // Replaces the content; the bytes written to disk (after encode), 0 on failure.
    size_t write(const void* data, size_t length);
    // Reads at most capacity stored bytes into buffer and decodes them there;
    // the content length, 0 on failure.
    size_t readDecrypted(void* buffer, size_t capacity);

    // Piece-by-piece writing of a plain file: Write creates or truncates it.
    bool open(int mode);
    size_t writeOpen(const void* data, size_t length);
    void close();

protected:
    // What is kept on disk for the content; a plain file keeps it as it is.
    virtual bool isEncoded() const { return false; }
    virtual bool encode(const void* data, size_t length, std::string& stored);
    // Turns the stored bytes at the start of buffer back into content, in
    // place; the content length, 0 on failure.
    virtual size_t decode(char* buffer, size_t storedLength, size_t capacity);

private:
    // Fills a temporary file beside the target through fill(fd), syncs it and
    // renames it over the target.
    template <typename Fill>
    bool replaceAtomically(const std::string& target, Fill fill);

    int _fd = -1;
};
