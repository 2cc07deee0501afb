#pragma once
// A file, kept plain or encrypted (the encrypted text form of the cipher
// layer). Whole-file writes replace the file atomically: a reader or a crash
// sees the old content or the new, never a part. Files are made owner-only.
#include "base/tfilesystementry.h"

#include <cstddef>
#include <cstdint>

class TFile : public TFileSystemEntry
{
public:
    enum Mode { Read = 0, Write = 1 };

    TFile(const std::string& path, bool encrypted);
    ~TFile() override;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Size in bytes, 0 when unknown.
    int64_t size();
    bool copy(const std::string& destination);
    bool rename(const std::string& destination);
    bool remove();

    // Replaces the content; the bytes written to disk (the encrypted text when
    // encrypted), 0 on failure.
    size_t write(const void* data, size_t length);
    // Reads at most capacity bytes (decrypted when encrypted) into buffer; the
    // content length, 0 on failure.
    size_t readDecrypted(void* buffer, size_t capacity);

    // Piece-by-piece writing of a plain file: Write creates or truncates it.
    bool open(int mode);
    size_t writeOpen(const void* data, size_t length);
    void close();

private:
    // Fills a temporary file beside the target through fill(fd), syncs it and
    // renames it over the target.
    template <typename Fill>
    bool replaceAtomically(const std::string& target, Fill fill);

    const bool _encrypt;
    int _fd = -1;
};
