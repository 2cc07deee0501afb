#pragma once
#include <memory>
#include <mutex>
#include <string>

// A folder of the user's files held open: checked once when it is opened
// (TPrivateFolder::open) and from then on reached only through the open
// folder, by names relative to it, so a later rename or swap of its path
// redirects nothing and no use looks at the path again.
class TOpenFolder
{
public:
    // Takes the open folder; path is where it was opened.
    TOpenFolder(std::string path, int descriptor);
    ~TOpenFolder();
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    // base and below joined by "/".
    static std::string join(const std::string& base, const std::string& below);

    // Where it was opened: for messages, never to reach it.
    const std::string& path() const { return _path; }
    // The open folder, for the stand-ins' calls relative to it.
    int descriptor() const { return _descriptor; }
    // Whether the folder itself is gone (removed, not moved).
    bool removed() const;
    // Takes reading and entering away from everyone but the user.
    bool makeOwnerOnly() const;

    // One folder held for the process: opened at its first use and reused
    // while it is asked for at the same place and still there, so the check
    // runs once. A place asked for anew (a test's next folder) is opened anew.
    class Kept
    {
    public:
        Kept() = default;
        // Closes the folder under the lock, after the last thread's use.
        ~Kept();
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;

        // The folder below base (TPrivateFolder::open); null when it is
        // missing (problem "") or refused (problem says why).
        std::shared_ptr<TOpenFolder> get(const std::string& base, const std::string& below, bool create,
                                         std::string& problem);

    private:
        std::mutex _mutex;
        // The folder last opened; guarded by _mutex.
        std::shared_ptr<TOpenFolder> _folder;
    };

private:
    const std::string _path;
    const int _descriptor;
};
