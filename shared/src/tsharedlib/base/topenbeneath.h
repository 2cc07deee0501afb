#pragma once
#include <string>

// Opens a regular file for reading by its path relative to a folder, in one
// step that cannot be led out of the folder: no component below the folder
// may be a symbolic link, "." or "..", and what is opened must be a regular
// file. The check and the open are the same operation (openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel has it, else one
// openat with O_NOFOLLOW per component from the folder's descriptor), so a
// link swapped in at any moment is never followed.
//
// The folder's own path is taken as it is (links in it are followed).
// Answers the open descriptor (the caller's to close) or -1 with errno set:
// ENOENT when a component does not exist, ELOOP or ENOTDIR for a link on the
// way, EISDIR or EACCES for what is no regular file, EINVAL for a path that
// is empty, absolute or has "." or ".." components.
int openBeneath(const std::string& folder, const std::string& relativePath);

// The same without openat2 (the way taken where the kernel lacks it); for tests.
int openBeneathWithoutOpenat2(const std::string& folder, const std::string& relativePath);
