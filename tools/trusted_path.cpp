// SPDX-License-Identifier: MIT
// Paths that no other user can redirect: the walk, once, for the log and
// the debug files.
#include "trusted_path.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace insremque::check {

// (Run as root, both are root, so one side of this is met only by other
// users' runs.)
bool trusted_owner(const struct stat &st) {
    return st.st_uid == getuid() || st.st_uid == 0; // GCOVR_EXCL_BR_LINE
}

namespace {

// An owner that is trusted by no one.
constexpr uid_t nobody = static_cast<uid_t>(-1);

// A descriptor, closed when left unless it is handed on.
struct descriptor {
    int fd;
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
    int release() {
        const int kept = fd;
        fd = -1;
        return kept;
    }
};

// Why the open directory `fd`, named `name`, is not one to trust, or "".
std::string untrusted(int fd, const std::string &name, const std::string &what) {
    struct stat st;
    if (fstat(fd, &st) != 0) st.st_uid = nobody; // GCOVR_EXCL_BR_LINE: it is open
    if (!trusted_owner(st)) return "the directory " + name + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "other users can write to the directory " + name + " and so replace " + what;
    return "";
}

} // namespace

trusted_directory walk_to_file(const std::string &path, const std::string &here,
                               const std::string &what) {
    const bool absolute = path.rfind('/', 0) == 0;
    trusted_directory out;
    // The directory started from, and `path` after it, as messages name
    // them.
    std::string start = "/";
    out.shown = path;
    if (!absolute) {
        start = here;
        out.shown.insert(0, "/");
        if (here != "/") out.shown.insert(0, here);
    }
    // The name of the directory that ends at `end` in `path`.
    const std::size_t offset = out.shown.size() - path.size();
    auto name = [&](std::size_t end) { return out.shown.substr(0, offset + end); };
    auto refuse = [&](const std::string &why) {
        out.refusal = why;
        return out;
    };
    // The current directory itself, not its name: a relative path is taken
    // from where this process runs, which getcwd may not name (a directory
    // that was removed, say).
    descriptor dir{open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    // (O_PATH needs no right: this fails only where descriptors run out.)
    if (dir.fd < 0) return refuse(std::strerror(errno)); // GCOVR_EXCL_BR_LINE
    std::string why = untrusted(dir.fd, start, what);
    if (!why.empty()) return refuse(why);
    std::size_t at = absolute ? 1 : 0;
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
            return refuse("the link " + name(slash) + " belongs to another user");
        const int next = openat(dir.fd, part.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
        if (next < 0) return refuse(std::strerror(errno));
        close(dir.fd);
        dir.fd = next;
        why = untrusted(dir.fd, name(slash), what);
        if (!why.empty()) return refuse(why);
    }
    out.file = path.substr(at);
    out.fd = dir.release();
    return out;
}

int open_trusted_file(const std::string &path) {
    const trusted_directory found = walk_to_file(path, ".", "the file");
    const descriptor dir{found.fd};
    if (dir.fd < 0) return -1;
    const char *file = found.file.c_str();
    // Looked at before it is opened: nothing but a regular file is opened
    // (not a device, whose open may act).
    struct stat st;
    if (fstatat(dir.fd, file, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !trusted_owner(st))
        return -1;
    descriptor fd{openat(dir.fd, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (fd.fd < 0) return -1;
    // What was opened: another file may have been put there since the look.
    if (fstat(fd.fd, &st) != 0) st.st_uid = nobody; // GCOVR_EXCL_BR_LINE: it is open
    if (!S_ISREG(st.st_mode) || !trusted_owner(st)) return -1;
    return fd.release();
}

} // namespace insremque::check
