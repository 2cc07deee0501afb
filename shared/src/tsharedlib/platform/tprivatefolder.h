#pragma once
#include <memory>
#include <string>

class TOpenFolder;

// The checks of a folder that holds this user's files (the data, runtime and
// settings folders): no other user may move or replace it, nor reach into
// it. On false, problem is a sentence that names the folder and what is
// wrong. Missing folders pass: they are made private.
class TPrivateFolder
{
public:
    // Both checks below: the one every folder of the user's files passes.
    static bool isSafe(const std::string& folder, bool below, std::string& problem);

    // Whether the folder may hold this user's data: it (without below, a link
    // to it is followed) and, with below, every folder under it are the
    // user's own and no other user may write in them; a group may write only
    // when it is the user's own group with no other member. With below, the
    // folder itself is no link, below it there is no link and nothing of
    // another user's.
    static bool isPrivate(const std::string& folder, bool below, std::string& problem);

    // Whether no other user can move or replace the folder: every folder
    // above it, up to the root, as written and as links lead, is the user's
    // or root's, and no other user may write in it unless it is sticky (as
    // ssh checks a home folder); a link on the way, the folder's own name
    // included, is the user's or root's. Missing parts are skipped.
    static bool hasSafeParents(const std::string& folder, std::string& problem);

    // The folder below base (names joined by "/"), made with what is missing
    // of base when create is set (mode 0700), and opened: base as named (a
    // link there is followed), each folder under it by its name in the one
    // above, never through a link. Each folder on the way is the user's or
    // root's and sticky where others may write, the folder itself is the
    // user's own and no other user may write in it, and hasSafeParents
    // holds. Null when it is missing (without create; problem "") or refused
    // (problem names the folder and what is wrong).
    static std::shared_ptr<TOpenFolder> open(const std::string& base, const std::string& below, bool create,
                                             std::string& problem);

    // Makes the folder (open with create, below its parent) as a real folder
    // of the user's that only the user may write, never through a link at
    // its name: true when it is one afterwards, then with mode 0700; false
    // when a link or another's folder stands there.
    static bool makePrivateFolder(const std::string& folder);
};
