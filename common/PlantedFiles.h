// Opening a path for writing without following what another user planted in a shared folder.
#pragma once

#include <string>
#include <sys/types.h>

namespace zentavo {

struct OpenedPath {
    int fd = -1;
    // errno of the open that failed, or 0 when the path was refused.
    int error = 0;
    // Why the path was refused, naming the entry.
    std::string refusal = {};
};

// open(path, flags | O_CREAT, mode), except in a world-writable sticky folder such as /tmp,
// where anybody may create an entry but only its owner may remove it: there it follows no
// symbolic link, and opens no existing file or FIFO, that belongs to neither this user
// (the effective user) nor the folder's owner, on any step of the path. That is the rule of the
// kernel's fs.protected_symlinks and fs.protected_regular, kept whether they are on or not.
// Each entry is checked through the folder it was found in and opened as the very entry
// checked, so nobody can swap it in between.
OpenedPath OpenRefusingPlanted(const std::string& path, int flags, mode_t mode);

} // namespace zentavo
