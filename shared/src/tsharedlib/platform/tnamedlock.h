#pragma once
#include <string>

// Stand-in of a named presence mutex between processes of one user: an
// advisory lock on the file "<name>.lock" in the user's private folder of the
// named pipes (mode 0700), reached only as that folder was opened
// (TNamedPipe::openFolder). The lock goes with the process, also when it dies.
class TNamedLock
{
public:
    explicit TNamedLock(const std::string& name);
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // True when this object holds the lock afterwards; never waits.
    bool tryAcquire();
    void release();
    bool held() const { return _fd >= 0; }
    // Whether the last tryAcquire failed because another holder has the lock.
    bool heldElsewhere() const { return _heldElsewhere; }

    // Whether anyone holds the lock; looks without making a file or folder.
    static bool isHeld(const std::string& name);
    // The lock file's path; "" when the name is not a plain file name or
    // there is no private folder (made when create is set).
    static std::string pathOf(const std::string& name, bool create);

private:
    std::string _name;
    int _fd = -1;
    bool _heldElsewhere = false;
};
