// SPDX-License-Identifier: MIT
// libFuzzer harness for insremque-check's examination: the input is the
// program file, ELF or #! script, written to a private file and examined
// under the sanitizers.  Whatever the bytes, the examination returns a
// verdict (never a crash, a hang or a read past what the file holds), and
// an ELF verdict names a class only for an ELF file.
#include "decisions.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The private folder and its file, removed when the run ends.
struct scratch {
    std::string dir, path;
    scratch() {
        const char *tmp = std::getenv("TMPDIR");
        dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
              "/insremque-examine-fuzz-XXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) std::abort();
        path = dir + "/program";
    }
    ~scratch() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const scratch s;
    const std::string &path = s.path;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();
    const insremque::check::examined e = insremque::check::examine("program", path);
    const bool elf = size >= SELFMAG && std::memcmp(data, ELFMAG, SELFMAG) == 0;
    if (e.outcome.status == insremque::check::ok && !elf && (size < 2 || data[0] != '#'))
        std::abort(); // accepted something that is neither ELF nor a script
    if (!e.outcome && e.outcome.message.empty()) std::abort(); // a refusal says why
    return 0;
}
