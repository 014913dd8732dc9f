// SPDX-License-Identifier: MIT
// The log: opened once, here, on a path that no other user can redirect.
#include "decisions.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace insremque::check {

namespace {

// This user's or root's: what another user cannot change.  (Run as root,
// both are root, so one side of this is met only by other users' runs.)
bool trusted_owner(const struct stat &st) {
    return st.st_uid == getuid() || st.st_uid == 0; // GCOVR_EXCL_BR_LINE
}

// An owner that is trusted by no one.
constexpr uid_t nobody = static_cast<uid_t>(-1);

// The directory reached so far, closed when left.
struct directory {
    int fd;
    directory(const directory &) = delete;
    directory &operator=(const directory &) = delete;
    ~directory() { close(fd); }
};

} // namespace

log_file open_log(const std::string &name, const std::string &cwd) {
    if (name.empty()) return {refusal(log_unusable, "the log file's name is empty"), -1};
    // Absolute, so that a process that changes directory appends to it too.
    std::string path = name;
    if (path[0] != '/') path = cwd + "/" + name;
    auto refuse = [&](const std::string &why) {
        return log_file{refusal(log_unusable, "cannot use the log " + path + ": " + why), -1};
    };
    // Each directory from the root down, opened by the one before it, so
    // that what was checked is what the file is created in.
    directory dir{open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    std::size_t at = 1;
    for (;;) {
        const std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) break;
        const std::string part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        struct stat st;
        if (fstatat(dir.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(std::strerror(errno));
        const bool link = S_ISLNK(st.st_mode);
        if (link && !trusted_owner(st))
            return refuse("the link " + path.substr(0, slash) + " belongs to another user");
        const int next = openat(dir.fd, part.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
        if (next < 0) return refuse(std::strerror(errno));
        close(dir.fd);
        dir.fd = next;
        if (fstat(dir.fd, &st) != 0) st.st_uid = nobody; // GCOVR_EXCL_BR_LINE: it is open
        if (!trusted_owner(st))
            return refuse("the directory " + path.substr(0, slash) + " belongs to another user");
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
            return refuse("other users can write to the directory " + path.substr(0, slash) +
                          " and so replace the log");
    }
    const std::string file = path.substr(at);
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
    if (fd < 0) return refuse(std::strerror(errno));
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
