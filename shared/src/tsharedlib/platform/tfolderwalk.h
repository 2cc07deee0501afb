#pragma once
#include <deque>
#include <string>
#include <sys/stat.h>

#include "platform/tdescriptor.h"

// A walk from the root down to a folder, one open folder at a time: each is
// judged by what its descriptor is, as it is opened. A finding does not end
// the walk where it can go on, but nothing is made after one. What is wrong
// on the way is told before what is wrong with the folder itself: the
// deepest of the first, else the first of the second.
class TFolderWalk
{
public:
    // The one check of a folder's owner and mode. Own: the folder may hold
    // the user's files: it is the user's and no other user may write in it.
    // Above: no other user can rename, remove or replace what it holds: it
    // is the user's or root's, and others may write in it only when it is
    // sticky. "" when it passes, else what is wrong.
    enum class Role { Own, Above };
    static std::string problemOf(const struct stat& info, Role role);
    // A link of another user's: in a sticky folder its owner may make it
    // lead elsewhere at any time.
    static bool isForeignLink(const struct stat& link);
    // The folder above the path's last name ("/" for the root's).
    static std::string parentOf(const std::string& path);

    enum class Step { Opened, Missing, Link, Stopped };
    // A name still to walk; link is the link whose target it is part of
    // ("" for a name as written).
    struct Name
    {
        std::string text;
        std::string link;
    };

    // The folder held and where it is (links resolved).
    TDescriptor folder;
    std::string at;
    // What a finding made now is told of: the folder asked for, or the one
    // named as base where that is what the user named.
    std::string subject;

    // Down to base from the root, following the links of the user's and
    // root's; false when it stopped (missing, or a finding it cannot pass).
    bool toBase(const std::string& base, bool create);
    // The folder of that name in the one held, never through a link, made
    // first when create and nothing was found; where is its path for
    // messages. Link: a link stands there (link its status), nothing held
    // changed. Missing: not there and not made.
    Step down(const std::string& name, const std::string& where, bool create, Role role, struct stat& link);
    // Judges the folder held; false when it cannot be looked at.
    bool judge(Role role);
    // A finding at where; own when it is of the folder itself.
    void find(const std::string& where, const std::string& what, bool own);
    bool refused() const { return !_above.what.empty() || !_own.what.empty(); }
    // The finding told, as "<subject> <what>" or "<subject> lies in <where>,
    // which <what>".
    std::string told() const;

private:
    bool start();
    bool up();
    bool follow(const Name& name, std::deque<Name>& names, int& links);

    struct Finding
    {
        std::string what;
        std::string where;
        std::string subject;
    };
    Finding _above;
    Finding _own;
};
