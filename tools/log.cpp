// SPDX-License-Identifier: MIT
// The log: opened once, here, on a path that no other user can redirect.
#include "decisions.hpp"
#include "trusted_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace insremque::check {

namespace {

// An owner that is trusted by no one.
constexpr uid_t nobody = static_cast<uid_t>(-1);

// The directory reached, closed when left.
struct directory {
    int fd;
    directory(const directory &) = delete;
    directory &operator=(const directory &) = delete;
    ~directory() { close(fd); }
};

// The current directory's name, for the messages about a relative name:
// "." where getcwd cannot tell it.
std::string here() {
    char *cwd = getcwd(nullptr, 0);
    const std::string name = cwd != nullptr ? cwd : ".";
    std::free(cwd);
    return name;
}

} // namespace

log_file open_log(const std::string &name) {
    if (name.empty()) return {refusal(log_unusable, "the log file's name is empty"), -1};
    // (Processes that change directory still write to it: they are handed
    // the open file, not its name.)
    const trusted_directory found = walk_to_file(name, here(), "the log");
    auto refuse = [&](const std::string &why) {
        return log_file{refusal(log_unusable, "cannot use the log " + found.shown + ": " + why),
                        -1};
    };
    if (found.fd < 0) return refuse(found.refusal);
    const directory dir{found.fd};
    const std::string &file = found.file;
    if (file.empty() || file == "." || file == "..") return refuse("it names a directory");
    // What is there already: a file of this user's or root's, and nothing
    // that writing could harm (a disk, say, opened as root).
    struct stat st;
    if (fstatat(dir.fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return refuse("it is a symbolic link; name the file it leads to");
        if (!trusted_owner(st)) return refuse("the file belongs to another user");
        if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
            return refuse("it is not a file, a FIFO or a character device");
    }
    // Never blocks: a FIFO without a reader fails at once (ENXIO); never
    // follows a link put there since.  Private, since its lines hold
    // addresses.
    const int fd = openat(
        dir.fd, file.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    // (A file is made in any directory that is still there.)
    if (fd < 0)
        return refuse(errno == ENOENT ? "the directory that would hold it has been removed"
                                      : std::strerror(errno));
    // What was opened: another user may have put a file of theirs there
    // since the look above.
    if (fstat(fd, &st) != 0) st.st_uid = nobody;           // GCOVR_EXCL_BR_LINE: it is open
    if (!trusted_owner(st)) {                              // GCOVR_EXCL_BR_LINE: only a swap since
        close(fd);                                         // GCOVR_EXCL_LINE
        return refuse("the file belongs to another user"); // GCOVR_EXCL_LINE
    }
    fcntl(fd, F_SETFL, O_APPEND); // writes wait, as they would on standard error
    return {{}, fd};
}

} // namespace insremque::check
