#pragma once
#include <string>

// Stand-in of the platform's dynamic-link libraries: a shared object loaded
// with dlopen, only by an absolute path and when it is a regular file owned
// by the user or by root and
// not writable by group or others, in a folder that others cannot write
// either. Exactly the file checked is loaded (through its open descriptor).
class TDynamicLibrary
{
public:
    explicit TDynamicLibrary(const std::string& path);
    // Leaves the library loaded: modules it made may still run.
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // True when loaded; a refused or failed load keeps the reason.
    bool load();
    bool isLoaded() const { return _handle != nullptr; }
    // Closes the library; true when the loader let it go. Nothing of it may
    // run afterwards.
    bool unload();
    // Whether a file of that path is mapped into the process.
    static bool isMapped(const std::string& path);
    // The export of that name, or null.
    void* symbol(const std::string& name) const;
    const std::string& getPath() const { return _path; }
    const std::string& getError() const { return _error; }

    // Whether the file may be loaded; the reason when not.
    static bool isTrusted(int fd, const std::string& path, std::string& reason);
    // The running program's file as the kernel tells it ("" when it cannot).
    static std::string programPath();
    // The folder of the running program ("" when it cannot be told).
    static std::string programFolder();

private:
    std::string _path;
    std::string _error;
    void* _handle = nullptr;
};
