#pragma once
#include <memory>
#include <string>

class TOpenFolder;

// The folders that hold this user's files (the data, runtime, settings and
// crash folders): no other user may move or replace them, nor reach into
// them. A folder is judged as it is opened, by what each descriptor opened
// on the way is (its owner and mode), never by a second look at its path.
class TPrivateFolder
{
public:
    // What the folder named as base must be: a folder above the one opened
    // (the user's or root's, sticky where others may write), or the user's
    // own as the one opened is (the data folder's root, which the user names:
    // what is wrong with it or above it is told of it).
    enum class Base { Above, Own };

    // The folder below base (names joined by "/"), opened step by step from
    // the root, each folder by its name in the one opened above it, and made
    // with what is missing of base when create is set (mode 0700). On the way
    // to base a link of the user's or root's is followed (what is missing
    // where it leads is not made); below base no link is. Every folder passed
    // is the user's or root's, and sticky where others may write; the folder
    // itself is the user's own and no other user may write in it (a group
    // only when it is the user's own group with no other member). Null when
    // it is missing (without create; problem "") or refused (problem names
    // the folder and what is wrong).
    static std::shared_ptr<TOpenFolder> open(const std::string& base, const std::string& below, bool create,
                                             std::string& problem, Base rule = Base::Above);
    // The same for a folder named by its whole path: below its parent.
    static std::shared_ptr<TOpenFolder> open(const std::string& folder, bool create, std::string& problem);

    // What is wrong with the open folder now, looked at through it and
    // told as open tells it: the folders above it where it is now (up to the
    // root), the folder itself, and below it a link, a file of another
    // user's, or a folder that is not the user's own or that others may
    // write; "" when nothing is. What is removed meanwhile is no finding.
    static std::string problemWith(const TOpenFolder& folder);

    // Makes the folder (open with create, below its parent) as a real folder
    // of the user's that only the user may write, never through a link at
    // its name: true when it is one afterwards, then with mode 0700; false
    // when a link or another's folder stands there.
    static bool makePrivateFolder(const std::string& folder);
};
