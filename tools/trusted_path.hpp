// SPDX-License-Identifier: MIT
// Paths that no other user can redirect, for what a process that may run
// as root writes (insremque-check's log) or reads (the debug files that
// insremque-stack reads): the rule is written once, here.
#ifndef INSREMQUE_TOOLS_TRUSTED_PATH_HPP
#define INSREMQUE_TOOLS_TRUSTED_PATH_HPP

#include <string>

#include <sys/stat.h>

namespace insremque::check {

// This user's or root's: what another user cannot change.
bool trusted_owner(const struct stat &st);

// The directory that holds the last part of `path` (absolute, or relative
// to the current directory), reached from / or from the current directory
// itself one part at a time, each opened by the one before it with
// O_NOFOLLOW, so that what was checked is what the file is opened in.  The
// directory started from and each one after it must be this user's or
// root's, a link on the way too (the only kind that is followed), and a
// directory that other users can write must be sticky.
struct trusted_directory {
    int fd = -1;         // O_PATH and close-on-exec; -1 when refused
    std::string file;    // the last part
    std::string shown;   // `path` as messages name it
    std::string refusal; // why, when refused
};
// `here`: the current directory's name, which messages put before a
// relative path; `what`: what a directory that others can write would let
// them replace ("the log").
trusted_directory walk_to_file(const std::string &path, const std::string &here,
                               const std::string &what);

// A regular file of this user's or root's at the end of such a walk,
// opened to read, close-on-exec, without following a link and without
// blocking (on a FIFO that was put there since the look at it, say): its
// descriptor, or -1 where it is missing or another user could have chosen
// it.
int open_trusted_file(const std::string &path);

} // namespace insremque::check

#endif
