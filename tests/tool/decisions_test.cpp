// SPDX-License-Identifier: MIT
// insremque-check's decisions, one rule a row: the command line, finding
// the program, the #! and ELF examination, the checked library's links,
// LD_PRELOAD, the log, and the rule by which the stack helper opens debug
// files.  Fixtures are small files made in a private
// directory: ELF headers written by hand, scripts, FIFOs, links.  Rows
// that need another user's files run as root only, and are skipped with the
// reason otherwise.  Nothing here runs a program.
#include "decisions.hpp"
#include "trusted_path.hpp"

#include "../../src/checked/child_program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace insremque::check;

namespace {

// A private directory for the fixtures, removed at the end.
class Scratch {
public:
    // The directory is made once, with a name that mkdtemp picks, so that two runs at the same
    // time never share fixtures. There is nothing to test without it, hence the abort: this runs
    // while the test tables are being built, before any test could report a failure.
    Scratch() {
        const char *tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both mean /tmp. Were the empty one taken as it stands, the
        // pattern would begin with a bare slash and the directory would be asked for in the root
        // directory.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/insremque-decisions-XXXXXX";
        // mkdtemp overwrites the six X's in the buffer that it is given, so it needs the string's
        // own writable bytes and not c_str().
        char *made = mkdtemp(&pattern[0]);
        if (made == nullptr) std::abort();
        dir_ = made;
    }
    // The only object is the static one in fixtures(), so this runs when the test process exits
    // normally. A child forked by a test must therefore leave by _exit, as the writer in
    // AFifoIsNotOpened does: through exit it would delete the directory that the parent still
    // uses.
    ~Scratch() {
        const std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    // An empty name gives the directory with a slash at its end, which expand() cuts off again.
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Makes the file, or empties and refills one that is there, and returns its full path so that
    // a call can stand where a path is wanted. A file that exists keeps its owner. The mode is set
    // by chmod after the write because the mode given at creation is cut by the umask, and because
    // a write may clear the setuid and setgid bits.
    std::string write(const std::string &name, const std::string &bytes, mode_t mode = 0755) const {
        const std::string p = path(name);
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the chmod and before a caller examines it.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        chmod(p.c_str(), mode);
        return p;
    }

private:
    std::string dir_;
};
// Declared here because fixtures() calls it, and defined at the end because it uses elf() and
// script(), which come later.
void make_fixtures(const Scratch &s);
// The fixtures, made on first use (the tables are built before main).
const Scratch &fixtures() {
    // Two statics, initialised in this order: first the empty directory, then, once, its contents.
    // make_fixtures gets the directory as its argument and must not call fixtures() itself, nor
    // use a helper that does, such as expand(): that would enter the initialisation of a static
    // that is still under way.
    static const Scratch s;
    static const bool made = (make_fixtures(s), true);
    (void)made;
    return s;
}

// Asks for the effective user, which AsOther changes, so a test has to ask before it takes other
// IDs.
bool root() { return geteuid() == 0; }
// A case that this user or machine cannot make is skipped, as CTest shows,
// except where scripts/test.sh asks that nothing be left out.
bool require_all() {
    // Just the value 1 counts; unset, empty or any other word leaves skipping allowed.
    const char *v = std::getenv("INSREMQUE_TEST_REQUIRE_ALL");
    return v != nullptr && std::strcmp(v, "1") == 0;
}
// A macro and not a function, since FAIL and GTEST_SKIP both return from the function that they
// stand in: it ends the test body itself, which must return void. The argument is pasted after a
// stream operator without parentheses, so it may be a chain, such as a text followed by <<
// std::strerror(errno).
#define SKIP_BECAUSE(why)                                                                          \
    do {                                                                                           \
        if (require_all()) FAIL() << "cannot skip here (INSREMQUE_TEST_REQUIRE_ALL=1): " << why;   \
        GTEST_SKIP() << why;                                                                       \
    } while (0)
// The number serves as a user ID and, in several tests, as a group ID too: what matters there is
// just that it differs from root's. Where the machine has no such account, 65534 is used.
uid_t nobody() {
    const struct passwd *pw = getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 65534;
}
// Root with other real and effective IDs until the end of its scope,
// with root's kept as the saved ones, to come back to, and for the file
// system, to read the fixtures.
class AsOther {
public:
    // The group goes first, while the process still has root's right to change it; after setresuid
    // has made another user effective, setresgid could be refused. The zero in third place is the
    // saved ID, which is what lets the destructor come back.
    AsOther(uid_t uid, uid_t euid, gid_t gid, gid_t egid)
        : done_(setresgid(gid, egid, 0) == 0 && setresuid(uid, euid, 0) == 0) {
        // setresuid moved the file system's user ID along with the effective one, so this must
        // follow it. With zero here the private scratch directory, open to its owner alone, can
        // still be searched while the other IDs are in force.
        setfsuid(0);
    }
    AsOther(const AsOther &) = delete;
    AsOther &operator=(const AsOther &) = delete;
    ~AsOther() {
        // Root's user ID comes back first and then the group. It runs also where the constructor
        // got only half way, and aborts on failure, because each later test would otherwise run
        // under the wrong IDs and blame the code under test.
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0) std::abort();
    }
    // To be asserted right after construction: where the IDs could not be taken, the examination
    // would run as root and its result would say nothing about another user.
    bool done() const { return done_; }

private:
    bool done_;
};

// ---------------------------------------------------------------------------
// ELF fixtures

struct Elf {
    // The defaults together describe a dynamic 64-bit program that examine() accepts without a
    // warning. A row changes only the field that it is about, so that its refusal can be put down
    // to that field.
    int cls = ELFCLASS64;
    unsigned machine = EM_X86_64;
    unsigned type = ET_DYN;
    unsigned char data = ELFDATA2LSB;
    const char *loader = "/lib64/ld-linux-x86-64.so.2"; // null: no PT_INTERP
    const char *second_loader = nullptr;                // a second PT_INTERP
    bool dynamic = true;                                // a PT_DYNAMIC
    const char *symbol = nullptr;                       // a symbol table with it
    bool defined = true;                                // ... defined in a section
    // This and the next field change what the headers claim and not the bytes that are laid down,
    // which is how a table can claim to be larger than the file.
    unsigned shentsize = 0;                             // 0: the right size
    std::uint64_t symtab_size = 0;                      // 0: the right size
    std::size_t cut = 0;                                // keep only this many bytes
};

// Lays the file out in one pass: a zeroed header, the interpreters' names, the program headers,
// then, if a symbol is asked for, the string table, the symbols and the section headers. Each part
// is appended and its offset noted in a local header, which is copied over the zeros at the end.
// The casts are there because the fields differ in width between the two classes.
template <class Ehdr, class Phdr, class Shdr, class Sym>
std::string build(const Elf &e) {
    std::string out(sizeof(Ehdr), '\0');
    auto append = [&out](const void *p, std::size_t n) {
        // The length before the append is where the new bytes begin, and so their offset in the
        // file.
        const std::size_t at = out.size();
        out.append(static_cast<const char *>(p), n);
        return at;
    };
    Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = static_cast<unsigned char>(e.cls);
    eh.e_ident[EI_DATA] = e.data;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = static_cast<decltype(eh.e_type)>(e.type);
    eh.e_machine = static_cast<decltype(eh.e_machine)>(e.machine);
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Ehdr);
    eh.e_phentsize = sizeof(Phdr);
    std::vector<Phdr> ph;
    // The names are the first bytes after the ELF header, and their records the first program
    // headers. Rows depend on both: they patch the byte at sizeof(Elf64_Ehdr) as the name's first,
    // and edit program header 0 as the interpreter's.
    for (const char *name : {e.loader, e.second_loader}) {
        if (name == nullptr) continue;
        Phdr p{};
        p.p_type = PT_INTERP;
        p.p_offset = static_cast<decltype(p.p_offset)>(append(name, std::strlen(name) + 1));
        // The size counts the closing NUL. The default loader's name has 27 characters, so
        // p_filesz is 28, and a row that takes one off leaves a name without its end.
        p.p_filesz = static_cast<decltype(p.p_filesz)>(std::strlen(name) + 1);
        ph.push_back(p);
    }
    if (e.dynamic) {
        // Only the type is set: no dynamic section stands behind it. With no loader the record
        // remains, and that is the static PIE of the rows, as against the static program, which
        // has neither.
        Phdr p{};
        p.p_type = PT_DYNAMIC;
        ph.push_back(p);
    }
    // This record is there whatever the other fields say, so the table has at least one entry. A
    // static fixture is thus refused for being static and not for having no program headers.
    Phdr load{};
    load.p_type = PT_LOAD;
    ph.push_back(load);
    eh.e_phnum = static_cast<decltype(eh.e_phnum)>(ph.size());
    eh.e_phoff = static_cast<decltype(eh.e_phoff)>(append(ph.data(), ph.size() * sizeof(Phdr)));
    if (e.symbol != nullptr) {
        // A string table begins with an empty name, so the symbol's name lies at index 1, the
        // st_name given below. For insque that makes 1 + 6 + 1 = 8 bytes. The first NUL is built
        // by count because a literal "\0" would convert to an empty string.
        const std::string names = std::string(1, '\0') + e.symbol + '\0';
        const std::size_t strtab = append(names.data(), names.size());
        // Entry 0 is the null symbol that each symbol table starts with; the named one is entry 1.
        // To count as defined it needs a section index other than SHN_UNDEF, and 1 serves.
        Sym syms[2] = {};
        syms[1].st_name = 1;
        syms[1].st_shndx = e.defined ? 1 : SHN_UNDEF;
        const std::size_t symtab = append(syms, sizeof syms);
        // Section 0 is the reserved empty one, 1 holds the strings and 2 the symbols, whose
        // sh_link of 1 points back at the strings. The rows that damage a section go by these
        // numbers.
        Shdr sh[3] = {};
        sh[1].sh_type = SHT_STRTAB;
        sh[1].sh_offset = static_cast<decltype(sh[1].sh_offset)>(strtab);
        sh[1].sh_size = static_cast<decltype(sh[1].sh_size)>(names.size());
        sh[2].sh_type = SHT_SYMTAB;
        sh[2].sh_offset = static_cast<decltype(sh[2].sh_offset)>(symtab);
        sh[2].sh_size =
            static_cast<decltype(sh[2].sh_size)>(e.symtab_size ? e.symtab_size : sizeof syms);
        sh[2].sh_entsize = sizeof(Sym);
        sh[2].sh_link = 1;
        eh.e_shnum = 3;
        eh.e_shentsize =
            static_cast<decltype(eh.e_shentsize)>(e.shentsize ? e.shentsize : sizeof(Shdr));
        eh.e_shoff = static_cast<decltype(eh.e_shoff)>(append(sh, sizeof sh));
    }
    // Copied last, since the offsets and counts were not known until the parts had been appended.
    // The local header is what was filled in; the bytes in the string were still zero.
    std::memcpy(&out[0], &eh, sizeof eh);
    // Cutting comes after the header is in place, so a cut file still claims all its tables. With
    // 64 + 10 = 74 bytes the cut falls within the loader's name, which runs from 64 to 91, and the
    // program headers due at 92 are gone.
    if (e.cut != 0) out.resize(e.cut);
    return out;
}

// Each class other than ELFCLASS32 gets the 64-bit layout. The row with an unknown class therefore
// patches the class byte of a finished file.
std::string elf(const Elf &e) {
    if (e.cls == ELFCLASS32) return build<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(e);
    return build<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(e);
}

// The starting point for the other 32-bit fixtures too: the ARM one and the x32 one change just
// the machine.
Elf x86_32() {
    Elf e;
    e.cls = ELFCLASS32, e.machine = EM_386, e.loader = "/lib/ld-linux.so.2";
    return e;
}

// ---------------------------------------------------------------------------
// The command line

struct Args {
    // One command line and what parse_arguments must make of it. Rows that expect a refusal leave
    // the fields from program on at zero, false or empty, and those are not compared.
    const char *name;
    std::vector<const char *> argv; // after the command's own name
    const char *log_env;
    int status;
    const char *message;
    // The index counts the command's own name, which the row does not list: for --log f p the
    // program is argument 3.
    int program; // argv index of the program, when it is ok
    bool keep_going, has_log;
    const char *log;
};

class Arguments : public ::testing::TestWithParam<Args> {};

// clang-format off
const Args kArgs[] = {
    {"nothing", {}, nullptr, usage_error, "", 0, false, false, ""},
    {"a program", {"prog"}, nullptr, ok, "", 1, false, false, ""},
    {"keep going", {"--keep-going", "p"}, nullptr, ok, "", 2, true, false, ""},
    {"log and file", {"--log", "f", "p"}, nullptr, ok, "", 3, false, true, "f"},
    {"log equals file", {"--log=f", "p"}, nullptr, ok, "", 2, false, true, "f"},
    {"log equals nothing", {"--log=", "p"}, nullptr, ok, "", 2, false, true, ""},
    {"log without a file", {"--log"}, nullptr, usage_error, "--log needs a file", 0, false, false, ""},
    {"log from the environment", {"p"}, "e", ok, "", 1, false, true, "e"},
    {"the option over the environment", {"--log", "f", "p"}, "e", ok, "", 3, false, true, "f"},
    {"end of options", {"--", "--keep-going"}, nullptr, ok, "", 2, false, false, ""},
    {"end of options and nothing", {"--"}, nullptr, usage_error, "", 0, false, false, ""},
    {"unknown option", {"--bogus", "p"}, nullptr, usage_error, "unknown option --bogus", 0, false, false, ""},
    {"a lone dash is a program", {"-"}, nullptr, ok, "", 1, false, false, ""},
    {"options after the program are its own", {"p", "--keep-going"}, nullptr, ok, "", 1, false, false, ""},
    {"control characters in an unknown option", {"--a\177b\n\033", "p"}, nullptr, usage_error, "unknown option --a?b??", 0, false, false, ""},
};
// clang-format on

TEST_P(Arguments, Parse) {
    // The command's name goes in front and a null at the end, as main would get them. The count
    // leaves the null out: for the row "p" the vector holds three pointers and argc is 2.
    const Args &c = GetParam();
    std::vector<const char *> argv{"insremque-check"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    argv.push_back(nullptr);
    const arguments a = parse_arguments(static_cast<int>(argv.size() - 1), argv.data(), c.log_env);
    EXPECT_EQ(a.outcome.status, c.status);
    EXPECT_EQ(a.outcome.message, c.message);
    // After a refusal only the status and the message are settled; what the other fields hold then
    // is not part of the rule.
    if (c.status != ok) return;
    EXPECT_EQ(a.program, c.program);
    EXPECT_EQ(a.keep_going, c.keep_going);
    EXPECT_EQ(a.has_log, c.has_log);
    EXPECT_EQ(a.log, c.log);
}

// "OPTION=VALUE p" and "OPTION VALUE p", each parsed.
std::vector<arguments> both_forms(const char *option, const char *value) {
    // The joined string has to be a named local: the array below points into it while it is
    // parsed.
    const std::string joined = std::string(option) + "=" + value;
    const char *equals[] = {"insremque-check", joined.c_str(), "p", nullptr};
    const char *apart[] = {"insremque-check", option, value, "p", nullptr};
    // The counts leave out the closing null: three words with the equals sign, four without.
    return {parse_arguments(3, equals, nullptr), parse_arguments(4, apart, nullptr)};
}

// --error-exitcode takes a status from 1 to 255 that the command never
// exits with itself, as the next word or after "=", and refuses any other.
TEST(Arguments, ErrorExitcode) {
    // The values stand on both sides of each edge: 119 and 128 are taken while 120 and 127 are
    // refused, 255 is taken and 256 refused. "09" shows that a leading zero is read as decimal,
    // and the last value does not fit in 32 bits, so a parser that wraps round would be caught.
    const struct {
        const char *value;
        int code; // 0: a usage error
    } rows[] = {{"1", 1}, {"3", 3},  {"09", 9},  {"119", 119}, {"128", 128},      {"255", 255},
                {"0", 0}, {"2", 0},  {"120", 0}, {"127", 0},   {"256", 0},        {"1000", 0},
                {"", 0},  {"9x", 0}, {"-1", 0},  {" 9", 0},    {"99999999999", 0}};
    for (const auto &row : rows) {
        for (const arguments &a : both_forms("--error-exitcode", row.value)) {
            // Compared for refused values as well, so a refusal has to leave the field at 0.
            EXPECT_EQ(a.error_exitcode, row.code) << "[" << row.value << "]";
            EXPECT_EQ(a.outcome.status, row.code != 0 ? ok : usage_error)
                << "[" << row.value << "]";
            const std::string refused =
                std::string("--error-exitcode needs a status from 1 to 255 that is not one of "
                            "the command's own (2, 120-127): [") +
                row.value + "]";
            EXPECT_EQ(a.outcome.message, row.code != 0 ? "" : refused);
        }
    }
    // The option as the last word, with no value to take in either form.
    const char *missing[] = {"insremque-check", "--error-exitcode", nullptr};
    EXPECT_EQ(parse_arguments(2, missing, nullptr).outcome.status, usage_error);
}

// --trace-children takes yes or no, as valgrind's does, or as the next word.
TEST(Arguments, TraceChildren) {
    // Only the two exact words are taken: another case, a digit or a space at the end is refused,
    // and so is an empty value.
    const struct {
        const char *value;
        int trace; // -1: a usage error
    } rows[] = {{"yes", 1}, {"no", 0}, {"", -1}, {"YES", -1}, {"1", -1}, {"no ", -1}};
    for (const auto &row : rows) {
        for (const arguments &a : both_forms("--trace-children", row.value)) {
            EXPECT_EQ(a.outcome.status, row.trace >= 0 ? ok : usage_error)
                << "[" << row.value << "]";
            EXPECT_EQ(a.outcome.message,
                      row.trace >= 0
                          ? ""
                          : std::string("--trace-children needs yes or no: [") + row.value + "]");
            // After a refusal the field has no agreed value, so it is compared only where the
            // value was taken.
            if (row.trace >= 0) {
                EXPECT_EQ(a.trace_children, row.trace == 1) << "[" << row.value << "]";
            }
        }
    }
    // Without the option, children are traced.
    const char *unset[] = {"insremque-check", "p", nullptr};
    EXPECT_TRUE(parse_arguments(2, unset, nullptr).trace_children);
    const char *missing[] = {"insremque-check", "--trace-children", nullptr};
    EXPECT_EQ(parse_arguments(2, missing, nullptr).outcome.status, usage_error);
}

// --callers takes a number from 0 to 100, as the next word or after "=".
TEST(Arguments, Callers) {
    // Here -1 stands for a refusal and is also what the field holds then, so one comparison covers
    // both kinds of row. The message tells a refusal from a value that was taken.
    const struct {
        const char *value;
        int callers; // -1: a usage error
    } rows[] = {{"0", 0},  {"8", 8},   {"100", 100}, {"101", -1}, {"1000", -1},       {"", -1},
                {"x", -1}, {"-1", -1}, {"-0", -1},   {"1-2", -1}, {"99999999999", -1}};
    for (const auto &row : rows) {
        for (const arguments &a : both_forms("--callers", row.value)) {
            EXPECT_EQ(a.callers, row.callers) << "[" << row.value << "]";
            EXPECT_EQ(a.outcome.message, row.callers >= 0 ? ""
                                                          : std::string("--callers needs a number "
                                                                        "from 0 to 100: [") +
                                                                row.value + "]");
        }
    }
    // An option that was not given leaves -1, which no accepted value can be, since "-1" is itself
    // refused. A caller can so tell unset from an explicit 0.
    const char *unset[] = {"insremque-check", "p", nullptr};
    EXPECT_EQ(parse_arguments(2, unset, nullptr).callers, -1);
}

// Each ends the command line: what follows is not looked at.
TEST(Arguments, HelpAndVersion) {
    // The unknown option after it would be a usage error if it were read, so a status of ok shows
    // that parsing stopped at the first word.
    const char *help[] = {"insremque-check", "--help", "--bogus", nullptr};
    const arguments h = parse_arguments(3, help, nullptr);
    EXPECT_TRUE(h.help);
    EXPECT_EQ(h.outcome.status, ok) << h.outcome.message;
    const char *version[] = {"insremque-check", "--version", "--bogus", nullptr};
    const arguments v = parse_arguments(3, version, nullptr);
    EXPECT_TRUE(v.version);
    EXPECT_EQ(v.outcome.status, ok) << v.outcome.message;
}

// GoogleTest takes only letters, digits and underscores in the name of a parameterised test, so "a
// static PIE" becomes a_static_PIE. Names within a table must stay different after this: two that
// differ in punctuation alone would collide.
std::string name_of(const char *name) {
    std::string s;
    for (const char *p = name; *p != '\0'; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}
// Works for each row type that has a name field; it is passed as the name generator where a table
// is instantiated.
template <class T>
std::string row_name(const ::testing::TestParamInfo<T> &info) {
    return name_of(info.param.name);
}

// Rows print as their names.
struct Args;
struct Find;
struct Examine;
struct PreloadValue;
struct Log;
struct Privilege;
// GoogleTest finds PrintTo by the argument's namespace when it prints a parameter, and without one
// it dumps the bytes of the struct. The declarations stand before the first table is instantiated;
// the definitions follow once the row types are complete.
void PrintTo(const Args &row, std::ostream *os);
void PrintTo(const Find &row, std::ostream *os);
void PrintTo(const Examine &row, std::ostream *os);
void PrintTo(const PreloadValue &row, std::ostream *os);
void PrintTo(const Log &row, std::ostream *os);
void PrintTo(const Privilege &row, std::ostream *os);

INSTANTIATE_TEST_SUITE_P(Table, Arguments, ::testing::ValuesIn(kArgs), row_name<Args>);

// ---------------------------------------------------------------------------
// Finding the program.  In the scratch directory: bin/prog (executable),
// text/prog (not executable), dir/prog (a directory), here/prog.

struct Find {
    // A row gives the name typed, the PATH and the outcome. The last field is read in two ways:
    // the path found when the status is ok, the whole message otherwise.
    const char *name;
    const char *program;
    const char *path; // PATH, with @ for the scratch directory; null: unset
    int status;
    const char *found; // with @, or the message
};

class FindProgram : public ::testing::TestWithParam<Find> {};

// Replaces each @ by the scratch directory without its last slash, so "@/bin:@/here" becomes two
// absolute entries. A table entry can therefore not contain an @ that is meant literally. Calling
// it makes the fixtures if nothing has done so yet.
std::string expand(const char *s) {
    std::string out;
    for (const char *p = s; *p != '\0'; ++p)
        out += *p == '@' ? fixtures().path("").substr(0, fixtures().path("").size() - 1)
                         : std::string(1, *p);
    return out;
}

// clang-format off
const Find kFind[] = {
    {"an empty name", "", "@/bin", not_found, "'': not found"},
    {"a path that exists", "@/bin/prog", "", ok, "@/bin/prog"},
    {"a path that does not", "@/bin/none", "", not_found, "@/bin/none: not found"},
    {"a path not executable", "@/text/prog", "", not_executable, "@/text/prog: not executable"},
    {"a path to a directory", "@/dir/prog", "", not_executable, "@/dir/prog: not executable"},
    {"found in PATH", "prog", "@/bin", ok, "@/bin/prog"},
    {"the first of PATH", "prog", "@/bin:@/here", ok, "@/bin/prog"},
    {"past a missing one", "prog", "@/none:@/here", ok, "@/here/prog"},
    {"past a directory", "prog", "@/dir:@/here", ok, "@/here/prog"},
    {"past one not executable", "prog", "@/text:@/here", ok, "@/here/prog"},
    {"only one not executable", "prog", "@/text", not_executable, "prog: not executable"},
    {"only a directory", "prog", "@/dir", not_executable, "prog: not executable"},
    {"only ones that cannot run", "prog", "@/text:@/dir", not_executable, "prog: not executable"},
    {"one that cannot run, then none", "prog", "@/text:@/none", not_executable, "prog: not executable"},
    {"nowhere", "prog", "@/none", not_found, "prog: not found"},
    {"control characters in the name", "pr\177og\n", "@/none", not_found, "pr?og?: not found"},
    {"an empty entry is the current directory", "prog", "@/none:", ok, "./prog"},
    {"an empty PATH is the current directory", "prog", "", ok, "./prog"},
    {"PATH unset: the C library's default", "sh", nullptr, ok, "/bin/sh"},
};
// clang-format on

TEST_P(FindProgram, Find) {
    const Find &c = GetParam();
    // The expanded string is kept in a local so that the pointer passed below stays good during
    // the call. A null PATH stays null there: unset and empty are different cases, the first
    // meaning the C library's default path and the second the current directory.
    const std::string path = c.path != nullptr ? expand(c.path) : "";
    // The directory here holds an executable prog, so the rows that fall back to the current
    // directory must give "./prog". The test does not change back, so later tests that care about
    // the directory set it themselves.
    ASSERT_EQ(chdir(fixtures().path("here").c_str()), 0);
    const found f = find_program(expand(c.program), c.path != nullptr ? path.c_str() : nullptr);
    EXPECT_EQ(f.outcome.status, c.status);
    if (c.status == ok) {
        EXPECT_EQ(f.path, expand(c.found));
    } else {
        EXPECT_EQ(f.outcome.message, expand(c.found));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FindProgram, ::testing::ValuesIn(kFind), row_name<Find>);

// ---------------------------------------------------------------------------
// The examination

struct Examine {
    // For a refusal the message must be found in the outcome. With status ok it must be found in
    // the single warning, or, if it is empty, there must be no warning at all. The same rows serve
    // ChildExamination, which uses just the name and the bytes.
    const char *name;
    std::string bytes; // the file
    int status;
    std::string message; // a part of the message, or of the warning
    int elf_class;       // when ok
};

// No newline is added: whether the line ends, and where, is what several rows are about.
std::string script(const std::string &line) { return "#!" + line; }

// A 64-bit fixture with one record changed: the header, a program header
// or a section header, by index.
template <class T, class F>
void edit(std::string &bytes, std::size_t at, F change) {
    T record;
    std::memcpy(&record, &bytes[at], sizeof record);
    change(record);
    std::memcpy(&bytes[at], &record, sizeof record);
}
template <class F>
std::string with_header(const Elf &e, F change) {
    std::string b = elf(e);
    edit<Elf64_Ehdr>(b, 0, change);
    return b;
}
// Finds the table through the header's own offset and steps by whole records: section 2 lies at
// e_shoff + 2 * 64 in a 64-bit file. A section can be edited only in a fixture with a symbol;
// without one e_shoff is 0 and the edit would land in the ELF header.
template <class T, class F>
std::string with_record(const Elf &e, bool section, unsigned index, F change) {
    std::string b = elf(e);
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    edit<T>(b, static_cast<std::size_t>((section ? eh.e_shoff : eh.e_phoff) + index * sizeof(T)),
            change);
    return b;
}

class Examination : public ::testing::TestWithParam<Examine> {};

// `path` lengthened to `n` bytes by slashes before its last name: the
// same file, for the kernel's length limits.
std::string padded(const std::string &path, std::size_t n) {
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash) + std::string(n - path.size(), '/') + path.substr(slash);
}

// A function and not a constant table, because the rows need paths in the scratch directory and
// bytes put together at run time. It is called once for each suite that uses it. The fixtures hold
// bare pointers to names in locals, so each must be turned into bytes before this returns.
std::vector<Examine> examine_rows() {
    Elf static_exec;
    static_exec.loader = nullptr, static_exec.dynamic = false, static_exec.type = ET_EXEC;
    Elf static_pie;
    static_pie.loader = nullptr;
    Elf musl;
    musl.loader = "/lib/ld-musl-x86_64.so.1";
    Elf arm = x86_32();
    arm.machine = EM_ARM;
    // An x32 program is a 32-bit ELF file for the 64-bit machine, so it differs from the i386
    // fixture in the machine alone and must be told apart by class and machine together.
    Elf x32 = x86_32();
    x32.machine = EM_X86_64;
    Elf big;
    big.data = ELFDATA2MSB;
    Elf object;
    object.type = ET_REL;
    Elf truncated;
    truncated.cut = sizeof(Elf64_Ehdr) + 10;
    Elf header_only;
    // One byte short of a whole header, where the magic and the class can still be read: the
    // refusal must be for truncation and not for an unknown kind of file.
    header_only.cut = sizeof(Elf64_Ehdr) - 1;
    Elf own;
    own.symbol = "insque";
    Elf own_remque = x86_32();
    own_remque.symbol = "remque";
    Elf longer;
    longer.symbol = "insque_all";
    Elf shorter;
    shorter.symbol = "insqu";
    Elf undefined;
    // The name is in the table but belongs to no section, as in each program that imports insque
    // from a library. That must not raise the warning about a program's own copy.
    undefined.symbol = "insque", undefined.defined = false;
    Elf no_entsize;
    no_entsize.symbol = "insque", no_entsize.shentsize = 1;
    Elf past_end;
    past_end.symbol = "insque", past_end.symtab_size = 1 << 20;
    Elf alone;
    alone.loader = "ld-linux-x86-64.so.2";
    Elf musl_alone;
    musl_alone.loader = "ld-musl-x86_64.so.1";
    Elf musl_in_dir;
    musl_in_dir.loader = "/opt/ld-linux/ld-musl-x86_64.so.1";
    Elf long_loader;
    const std::string long_name = "/lib64/" + std::string(5000, 'l');
    long_loader.loader = long_name.c_str();
    const std::string long_loader_bytes = elf(long_loader);
    // The kernel takes an interpreter's name of up to 4096 bytes with its NUL.
    const std::string longest_name = padded("/lib64/ld-linux-x86-64.so.2", 4095);
    Elf longest_loader;
    longest_loader.loader = longest_name.c_str();
    // With its NUL this name takes 4097 bytes, one more than the limit, while the one above takes
    // exactly 4096.
    const std::string too_long_name = padded("/lib64/ld-linux-x86-64.so.2", 4096);
    Elf too_long_loader;
    too_long_loader.loader = too_long_name.c_str();
    // The interpreter's record or name changed.
    auto interp = [](void (*change)(Elf64_Phdr &)) {
        // Program header 0 is the interpreter's, as build() lays it out. The rows shrink its size:
        // from 28 to 27 drops the NUL, and 1 leaves only the slash.
        return with_record<Elf64_Phdr>(Elf{}, false, 0, change);
    };
    std::string nul_first = elf(Elf{});
    nul_first[sizeof(Elf64_Ehdr)] = '\0'; // where the name lies
    Elf one_byte;
    one_byte.loader = "x";
    Elf musl_first = musl;
    musl_first.second_loader = "/lib64/ld-linux-x86-64.so.2";
    Elf glibc_first;
    glibc_first.second_loader = "/lib/ld-musl-x86_64.so.1";
    Elf sym = own;
    // Edits a section of the fixture that defines insque. Apart from the row that turns the table
    // into SHT_DYNSYM, the changes make the table unusable, and then the program must pass with no
    // warning and not be refused: the symbol check only ever warns.
    auto section = [&sym](unsigned i, void (*change)(Elf64_Shdr &)) {
        return with_record<Elf64_Shdr>(sym, true, i, change);
    };
    std::string unknown_class = elf(Elf{});
    // Neither ELFCLASS32, which is 1, nor ELFCLASS64, which is 2.
    unknown_class[EI_CLASS] = 3;
    const std::string dyn = fixtures().path("dynamic");
    // The symbol table made to end where the file does.
    const std::size_t own_size = elf(own).size();
    const std::string to_the_end = with_record<Elf64_Shdr>(
        own, true, 2, [own_size](Elf64_Shdr &h) { h.sh_size = own_size - h.sh_offset; });
    // The kernel's #! line is 256 bytes; its last, index 255, counts.
    const std::string dyn_253 = padded(dyn, 253);
    // A row's status tells more than its message: "#!" with nothing after it and a NUL for the
    // name give not_found, while a line with only blanks gives not_dynamic, though the words are
    // the same in each.
    return {
        {"a dynamic 64-bit program", elf(Elf{}), ok, "", ELFCLASS64},
        {"a dynamic 32-bit program", elf(x86_32()), ok, "", ELFCLASS32},
        {"a static program", elf(static_exec), not_dynamic, "is statically linked", 0},
        {"a static PIE", elf(static_pie), not_dynamic, "is statically linked", 0},
        {"another loader", elf(musl), not_dynamic, "is run by the loader /lib/ld-musl", 0},
        {"an ARM program", elf(arm), not_dynamic, "is not an x86 program (ELF machine 40)", 0},
        {"an x32 program", elf(x32), not_dynamic, "is an x32 program", 0},
        {"a big-endian file", elf(big), not_dynamic, "is not an x86 program", 0},
        {"an object file", elf(object), not_dynamic, "is not an ELF program (ELF type 1)", 0},
        {"truncated program headers", elf(truncated), not_dynamic, "truncated or malformed", 0},
        {"a truncated header", elf(header_only), not_dynamic, "truncated or malformed", 0},
        {"no known class", unknown_class, not_dynamic, "is an ELF file of no known class", 0},
        {"an empty file", "", not_dynamic, "is neither an ELF program nor a #! script", 0},
        {"a text file", "plain text\n", not_dynamic, "is neither an ELF program nor a #! script",
         0},
        {"a hash, not #!", "#x\n", not_dynamic, "is neither an ELF program nor a #! script", 0},
        {"a lone hash", "#", not_dynamic, "is neither an ELF program nor a #! script", 0},
        {"#! alone", "#!", not_found, "its #! line names no interpreter", 0},
        {"the ELF magic alone", ELFMAG, not_dynamic, "is an ELF file of no known class", 0},
        {"no program headers", with_header(Elf{}, [](Elf64_Ehdr &h) { h.e_phnum = 0; }),
         not_dynamic, "truncated or malformed", 0},
        {"program headers of another size",
         with_header(Elf{}, [](Elf64_Ehdr &h) { h.e_phentsize = 1; }), not_dynamic,
         "truncated or malformed", 0},
        {"an interpreter past the end",
         with_record<Elf64_Phdr>(Elf{}, false, 0, [](Elf64_Phdr &p) { p.p_offset = 1 << 30; }),
         not_dynamic, "truncated or malformed", 0},
        {"an interpreter's name too long", long_loader_bytes, not_dynamic, "truncated or malformed",
         0},
        {"an interpreter's name as long as the kernel takes", elf(longest_loader), ok, "",
         ELFCLASS64},
        {"an interpreter's name a byte longer", elf(too_long_loader), not_dynamic,
         "truncated or malformed", 0},
        {"an interpreter's name that starts with a NUL", nul_first, not_dynamic,
         "truncated or malformed", 0},
        {"an interpreter's name without its NUL", interp([](Elf64_Phdr &p) { p.p_filesz -= 1; }),
         not_dynamic, "truncated or malformed", 0},
        {"an interpreter of no bytes", interp([](Elf64_Phdr &p) { p.p_filesz = 0; }), not_dynamic,
         "truncated or malformed", 0},
        {"an interpreter of one byte", interp([](Elf64_Phdr &p) { p.p_filesz = 1; }), not_dynamic,
         "truncated or malformed", 0},
        {"an interpreter's name of one byte", elf(one_byte), not_dynamic, "is run by the loader x,",
         0},
        {"two interpreters: the kernel takes the first", elf(musl_first), not_dynamic,
         "is run by the loader /lib/ld-musl", 0},
        {"two interpreters, the first the GNU C library's", elf(glibc_first), ok, "", ELFCLASS64},
        {"the loader named alone", elf(alone), ok, "", ELFCLASS64},
        {"another loader named alone", elf(musl_alone), not_dynamic, "is run by the loader", 0},
        {"another loader in a directory named ld-linux", elf(musl_in_dir), not_dynamic,
         "is run by the loader /opt/ld-linux/ld-musl", 0},
        {"its own insque", elf(own), ok, "defines its own insque or remque", ELFCLASS64},
        {"its own insque, exported", section(2, [](Elf64_Shdr &h) { h.sh_type = SHT_DYNSYM; }), ok,
         "defines its own insque or remque", ELFCLASS64},
        {"no sections counted", with_header(own, [](Elf64_Ehdr &h) { h.e_shnum = 0; }), ok, "",
         ELFCLASS64},
        {"section headers past the end",
         with_header(own, [](Elf64_Ehdr &h) { h.e_shoff = 1 << 30; }), ok, "", ELFCLASS64},
        {"a symbol table linked to no section", section(2, [](Elf64_Shdr &h) { h.sh_link = 7; }),
         ok, "", ELFCLASS64},
        {"a symbol table of records of another size",
         section(2, [](Elf64_Shdr &h) { h.sh_entsize = 1; }), ok, "", ELFCLASS64},
        {"its names past the end", section(1, [](Elf64_Shdr &h) { h.sh_offset = 1 << 30; }), ok, "",
         ELFCLASS64},
        {"a name past its string table", section(1, [](Elf64_Shdr &h) { h.sh_size = 1; }), ok, "",
         ELFCLASS64},
        {"its own remque, 32-bit", elf(own_remque), ok, "defines its own insque or remque",
         ELFCLASS32},
        {"a longer name is not its own", elf(longer), ok, "", ELFCLASS64},
        {"a shorter name is not its own", elf(shorter), ok, "", ELFCLASS64},
        {"an undefined insque is not its own", elf(undefined), ok, "", ELFCLASS64},
        {"section headers of the wrong size", elf(no_entsize), ok, "", ELFCLASS64},
        {"a symbol table past the end", elf(past_end), ok, "", ELFCLASS64},
        {"a symbol table that ends where the file does", to_the_end, ok,
         "defines its own insque or remque", ELFCLASS64},
        {"a symbol table larger than memory",
         section(2, [](Elf64_Shdr &h) { h.sh_size = std::uint64_t{1} << 62; }), ok, "", ELFCLASS64},
        {"a symbol table linked one past the sections",
         section(2, [](Elf64_Shdr &h) { h.sh_link = 3; }), ok, "", ELFCLASS64},
        {"a script", script(dyn + "\n"), ok, "", ELFCLASS64},
        {"a script with an argument", script(dyn + " -x\n"), ok, "", ELFCLASS64},
        {"spaces and tabs before", script(" \t" + dyn + "\n"), ok, "", ELFCLASS64},
        {"a tab before the argument", script(dyn + "\t-x\n"), ok, "", ELFCLASS64},
        {"trailing spaces", script(dyn + "  \n"), ok, "", ELFCLASS64},
        {"no newline", script(dyn), ok, "", ELFCLASS64},
        {"a long argument past the kernel's line", script(dyn + " " + std::string(300, 'x')), ok,
         "", ELFCLASS64},
        {"a name past the kernel's line", script("/" + std::string(300, 'x')), not_dynamic,
         "its #! line is longer than the kernel reads (255 bytes)", 0},
        {"a newline as the line's last byte", script(dyn_253 + "\n"), ok, "", ELFCLASS64},
        {"a name that ends at the line's last byte", script(dyn_253 + " -x"), ok, "", ELFCLASS64},
        {"a name that starts at the line's last byte", script(std::string(253, ' ') + "/x"),
         not_dynamic, "its #! line is longer than the kernel reads (255 bytes)", 0},
        {"no interpreter", script("  \n"), not_dynamic, "its #! line names no interpreter", 0},
        {"an empty line", script("\n"), not_dynamic, "its #! line names no interpreter", 0},
        {"only spaces", script(std::string(300, ' ')), not_dynamic,
         "its #! line names no interpreter", 0},
        {"a NUL for the interpreter", script(std::string(1, '\0') + dyn + "\n"), not_found,
         "its #! line names no interpreter", 0},
        {"a missing interpreter", script(fixtures().path("none") + "\n"), not_found,
         "its interpreter " + fixtures().path("none") + " is not found", 0},
        {"a FIFO for the interpreter", script(fixtures().path("fifo") + "\n"), not_executable,
         "'s interpreter " + fixtures().path("fifo") + " is not a regular file", 0},
        {"a directory for the interpreter", script(fixtures().path("dir") + "\n"), not_executable,
         "is not a regular file", 0},
        {"a static interpreter", script(fixtures().path("static") + "\n"), not_dynamic,
         "'s interpreter " + fixtures().path("static") + " is statically linked", 0},
        {"five levels of scripts", script(fixtures().path("chain3") + "\n"), ok, "", ELFCLASS64},
        {"six levels of scripts", script(fixtures().path("chain4") + "\n"), not_dynamic,
         "too many levels of #! interpreters", 0},
    };
}

TEST_P(Examination, Examine) {
    const Examine &c = GetParam();
    // The rows share one file, refilled each time, so the fixture on disk after a run is that of
    // the last row.
    const std::string path = fixtures().write("program", c.bytes);
    const examined e = examine("prog", path);
    EXPECT_EQ(e.outcome.status, c.status) << e.outcome.message;
    if (c.status != ok) {
        EXPECT_NE(e.outcome.message.find(c.message), std::string::npos) << e.outcome.message;
        return;
    }
    EXPECT_EQ(e.elf_class, c.elf_class);
    if (c.message.empty()) {
        // The streamed front() is evaluated only if the expectation fails, which is when there is
        // a warning to show; on an empty vector it is never reached.
        EXPECT_TRUE(e.warnings.empty()) << e.warnings.front();
    } else {
        ASSERT_EQ(e.warnings.size(), 1u);
        EXPECT_NE(e.warnings[0].find(c.message), std::string::npos) << e.warnings[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Examination, ::testing::ValuesIn(examine_rows()),
                         row_name<Examine>);

// The paths here are refused before there are bytes to look at. A component that is a plain file
// counts as not found, like a missing name, but a link that leads to itself gives unreadable with
// the system's own words.
TEST(Examination, NotFoundAndNotRegular) {
    EXPECT_EQ(examine("p", fixtures().path("none")).outcome.status, not_found);
    EXPECT_EQ(examine("p", fixtures().path("dynamic/x")).outcome.status, not_found) << "ENOTDIR";
    const examined loop = examine("p", fixtures().path("loop"));
    EXPECT_EQ(loop.outcome.status, unreadable);
    EXPECT_NE(loop.outcome.message.find("cannot be read (Too many levels of symbolic links)"),
              std::string::npos)
        << loop.outcome.message;
    EXPECT_EQ(examine("p", fixtures().path("dir")).outcome.status, not_executable);
    // Opening a FIFO would block until a writer came, and opening a device
    // does what the device does on open: the command refuses at once, and
    // opens neither.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fixtures().path("fifo").c_str(), IN_OPEN), 0);
    EXPECT_EQ(examine("p", fixtures().path("fifo")).outcome.status, not_executable);
    // Room for one event with the longest name, the least that a read from inotify can always use.
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(watch, event, sizeof event), 0) << "the FIFO was opened";
    close(watch);
}

// Standard input closed, as a command may be started, until restore() or
// the end of its scope; what the test left on descriptor 0 is closed then.
class StandardInputClosed {
public:
    // The copy is put at 3 or above, so it does not take the place of a standard descriptor, and
    // it is closed on exec. If it cannot be made, descriptor 0 is left open and closed() says so.
    StandardInputClosed() : saved_(fcntl(0, F_DUPFD_CLOEXEC, 3)) {
        if (saved_ >= 0) close(0);
    }
    StandardInputClosed(const StandardInputClosed &) = delete;
    StandardInputClosed &operator=(const StandardInputClosed &) = delete;
    ~StandardInputClosed() { restore(); }
    bool closed() const { return saved_ >= 0; }
    // dup2 closes whatever sits on descriptor 0 and puts the old input back in one step. Setting
    // saved_ to -1 makes a second call, such as the destructor's after an explicit one, do
    // nothing.
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, 0);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_;
};

// A command started with standard input closed opens the program as
// descriptor 0: that is a descriptor like any other, and closed again.
TEST(Examination, WithStandardInputClosed) {
    const std::string path = fixtures().write("program-stdin", elf(Elf{}));
    StandardInputClosed no_stdin;
    ASSERT_TRUE(no_stdin.closed());
    const examined e = examine("p", path);
    // Looked at before restore(), which puts standard input back on 0: after that the descriptor
    // would be open in any case.
    const bool left_open = fcntl(0, F_GETFD) >= 0;
    no_stdin.restore();
    EXPECT_EQ(e.outcome.status, ok) << e.outcome.message;
    EXPECT_FALSE(left_open);
}

// Crafted section headers claim far more than the file holds: the work is
// bounded by the file, so this returns at once, and finds no copy.
TEST(Examination, HostileSectionHeadersAreBounded) {
    Elf e;
    e.symbol = "remque";
    std::string bytes = elf(e);
    auto *eh = reinterpret_cast<Elf64_Ehdr *>(&bytes[0]);
    // The claimed table would be 65535 * 64 bytes, about 4 MiB, in a file of some 500 bytes. The
    // program does define remque, so the missing warning shows that the table was given up and not
    // read in part.
    eh->e_shnum = 65535; // more than the file can hold
    EXPECT_TRUE(examine("p", fixtures().write("hostile", bytes)).warnings.empty());
}

// Files past 2 GiB, on 32-bit x86 too: a program (sparse, so cheap) and a
// log.
TEST(Examination, FilesPastTwoGiB) {
    // truncate lengthens the file with a hole after the real bytes, so the headers stay as
    // written. 3 GiB is 3221225472, above the 2147483647 that a signed 32-bit offset can hold.
    const std::string big = fixtures().write("big-program", elf(Elf{}));
    ASSERT_EQ(truncate(big.c_str(), off_t{3} << 30), 0);
    EXPECT_EQ(examine("p", big).outcome.status, ok);
    const std::string log = fixtures().write("logs/big.log", "", 0600);
    ASSERT_EQ(truncate(log.c_str(), off_t{3} << 30), 0);
    const log_file l = open_log(log);
    EXPECT_EQ(l.outcome.status, ok) << l.outcome.message;
    close(l.fd);
}

// Privileges: the loader ignores LD_PRELOAD where a program gains them.
TEST(Examination, SetuidAndSetgid) {
    // The file belongs to whoever runs the test, so the bit changes no ID. This half needs no
    // privilege and comes before the skip.
    const std::string own = fixtures().write("setuid-own", elf(Elf{}), 04755);
    EXPECT_EQ(examine("p", own).outcome.status, ok) << "setuid to oneself gains nothing";
    const std::string own_group = fixtures().write("setgid-own", elf(Elf{}), 02755);
    EXPECT_EQ(examine("p", own_group).outcome.status, ok);
    if (!root()) SKIP_BECAUSE("giving a file to another user needs root");
    for (const char *name : {"setuid", "setgid"}) {
        // The fourth letter tells the two names apart: a u in setuid, a g in setgid.
        const bool uid = name[3] == 'u';
        const std::string p = fixtures().write(name, elf(Elf{}), uid ? 04755 : 02755);
        // An ID of -1 tells chown to leave that one as it is, so each round gives away only the
        // owner or only the group, matching the bit that is set.
        ASSERT_EQ(chown(p.c_str(), uid ? nobody() : static_cast<uid_t>(-1),
                        uid ? static_cast<gid_t>(-1) : nobody()),
                  0);
        ASSERT_EQ(chmod(p.c_str(), uid ? 04755 : 02755), 0); // chown cleared the bit
        const examined e = examine("p", p);
        EXPECT_EQ(e.outcome.status, privileged) << name;
        EXPECT_NE(e.outcome.message.find("is setuid or setgid"), std::string::npos);
        // Without the bit, another owner is no reason to refuse.
        ASSERT_EQ(chmod(p.c_str(), 0755), 0);
        EXPECT_EQ(examine("p", p).outcome.status, ok) << name;
    }
}

// File capabilities count on the file that runs, a script's interpreter,
// not the script, and for a real user other than root.
TEST(Examination, Capabilities) {
    const std::string capable = fixtures().write("capable", elf(Elf{}));
    // struct vfs_cap_data, revision 2, effective, permitted CAP_NET_RAW.
    const std::uint32_t cap[5] = {0x02000001, 1u << 13, 0, 0, 0};
    // Without the right to set this attribute, or on a file system that lacks it, the test is
    // skipped. Getting past this point means running with root's rights, which the AsOther below
    // relies on.
    if (setxattr(capable.c_str(), "security.capability", cap, sizeof cap, 0) != 0)
        SKIP_BECAUSE("cannot give a file capabilities here: " << std::strerror(errno));
    // Two scripts for the two sides of the rule: this one is plain and its interpreter has the
    // capabilities; the next has them itself and its interpreter has none. Only the first may be
    // refused.
    const std::string through = fixtures().write("via-capable", script(capable + "\n"));
    const std::string dyn_script =
        fixtures().write("capable-script", script(fixtures().path("dynamic") + "\n"));
    ASSERT_EQ(setxattr(dyn_script.c_str(), "security.capability", cap, sizeof cap, 0), 0);
    EXPECT_EQ(examine("p", capable).outcome.status, ok) << "root runs it as it stands";
    EXPECT_EQ(examine("p", through).outcome.status, ok);
    examined e, via, script_itself;
    {
        // Real and effective user are both changed, so the refusal cannot come from IDs that
        // differ. The results go to variables outside the block, and the checks run after root's
        // IDs are back.
        const AsOther as_nobody(nobody(), nobody(), 0, 0);
        ASSERT_TRUE(as_nobody.done()) << std::strerror(errno);
        e = examine("p", capable), via = examine("p", through);
        script_itself = examine("p", dyn_script);
    }
    EXPECT_EQ(e.outcome.status, privileged) << e.outcome.message;
    EXPECT_NE(e.outcome.message.find("has file capabilities"), std::string::npos);
    EXPECT_EQ(via.outcome.status, privileged) << via.outcome.message;
    EXPECT_EQ(script_itself.outcome.status, ok) << script_itself.outcome.message;
}

// A command whose effective user or group is not its real one: so would
// the program's be, whatever its file.
TEST(Examination, EffectiveIDsOtherThanTheRealOnes) {
    if (!root()) SKIP_BECAUSE("taking other IDs, and coming back, needs root");
    const std::string dyn = fixtures().path("dynamic");
    examined user, group;
    {
        // Each block changes only one effective ID, first the user's and then the group's, and
        // leaves the real ones at root's. The file is a plain one without special bits, so the IDs
        // alone must lead to the refusal.
        const AsOther as(0, nobody(), 0, 0);
        ASSERT_TRUE(as.done()) << std::strerror(errno);
        user = examine("p", dyn);
    }
    {
        const AsOther as(0, 0, 0, nobody());
        ASSERT_TRUE(as.done()) << std::strerror(errno);
        group = examine("p", dyn);
    }
    for (const examined &e : {user, group}) {
        EXPECT_EQ(e.outcome.status, privileged) << e.outcome.message;
        EXPECT_NE(e.outcome.message.find("the command runs with an effective user or group ID"),
                  std::string::npos)
            << e.outcome.message;
    }
}

// A control character or DEL in a name is written as '?', in a refusal
// and in a warning.
TEST(Examination, NamesAsPrintableText) {
    EXPECT_EQ(examine("a\177b\n\033", fixtures().path("none")).outcome.message, "a?b??: not found");
    Elf own;
    own.symbol = "insque";
    const examined e = examine("a\177\n", fixtures().write("own-printable", elf(own)));
    ASSERT_EQ(e.warnings.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // warning begins with the text.
    EXPECT_EQ(e.warnings[0].rfind("warning: a?? defines its own", 0), 0u) << e.warnings[0];
}

// Where the kernel runs a program with AT_SECURE, as this machine's kernel
// was seen to decide (a program that prints getauxval(AT_SECURE), run with
// each of these IDs).
struct Privilege {
    // One row for privileges(): the file's bits and owners, whether it has capabilities, and the
    // caller's IDs. The message is compared as a beginning.
    const char *name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool capabilities;
    credentials ids; // uid, euid, gid, egid
    int status;
    const char *message;
};

class Privileges : public ::testing::TestWithParam<Privilege> {};

// An ordinary caller whose user and group numbers differ, so that a rule which compares a file's
// group with the caller's user is caught: a setgid file of group 1000 must still be refused.
constexpr credentials user{1000, 1000, 100, 100}, root_ids{0, 0, 0, 0};
constexpr const char *setid = "p is setuid or setgid: the loader ignores preloading there";
constexpr const char *differ = "the command runs with an effective user or group ID other than "
                               "its real one: the loader would ignore preloading in p;";
constexpr const char *capable = "p has file capabilities: the loader ignores preloading there "
                                "unless root runs it";
// clang-format off
const Privilege kPrivileges[] = {
    {"a plain file", 0755, 0, 0, false, user, ok, ""},
    {"setuid to another user", 04755, 0, 100, false, user, privileged, setid},
    {"setuid to the caller", 04755, 1000, 0, false, user, ok, ""},
    {"setuid that its owner may not run", 04611, 0, 100, false, user, privileged, setid},
    {"setgid to another group", 02755, 1000, 0, false, user, privileged, setid},
    {"setgid to the caller's group", 02755, 0, 100, false, user, ok, ""},
    {"setgid to the group numbered as the caller's user", 02755, 1000, 1000, false, user, privileged, setid},
    {"setgid that its group may not run", 02745, 0, 0, false, user, ok, ""},
    {"setgid to another group, for root", 02755, 0, 100, false, root_ids, privileged, setid},
    {"an effective user other than the real", 0755, 0, 0, false, {1000, 0, 100, 100}, privileged, differ},
    {"an effective group other than the real", 0755, 0, 0, false, {1000, 1000, 100, 0}, privileged, differ},
    {"setuid to the real user from another", 04755, 1000, 0, false, {1000, 0, 100, 100}, privileged, differ},
    {"setgid to the real group from another", 02755, 0, 100, false, {1000, 1000, 100, 0}, privileged, differ},
    {"capabilities, for a user", 0755, 0, 0, true, user, privileged, capable},
    {"capabilities, for root", 0755, 1000, 100, true, root_ids, ok, ""},
    {"capabilities, for root in another group", 0755, 0, 0, true, {0, 0, 100, 100}, ok, ""},
    {"capabilities, for an effective root", 0755, 0, 0, true, {1000, 0, 100, 100}, privileged, differ},
    {"capabilities, for a real root as another user", 0755, 0, 0, true, {0, 1000, 0, 0}, privileged, differ},
    {"capabilities and setuid to another, for root", 04755, 1000, 0, true, root_ids, privileged, setid},
};
// clang-format on

TEST_P(Privileges, Decide) {
    const Privilege &c = GetParam();
    // No file is made: privileges() gets a stat with just the mode and the owners filled in. Rows
    // can therefore name any user and need no root to run.
    struct stat st {};
    st.st_mode = S_IFREG | c.mode, st.st_uid = c.owner, st.st_gid = c.group;
    const verdict v = privileges("p", st, c.capabilities, c.ids);
    EXPECT_EQ(v.status, c.status) << v.message;
    // An empty text is found at the start of any message, so for the rows that pass only the
    // status is checked.
    EXPECT_EQ(v.message.rfind(c.message, 0), 0u) << v.message;
}

INSTANTIATE_TEST_SUITE_P(Table, Privileges, ::testing::ValuesIn(kPrivileges), row_name<Privilege>);

// ---------------------------------------------------------------------------
// The checked library's links, and LD_PRELOAD

TEST(Preload, EveryLinkOfTheClass) {
    const std::string dir = fixtures().path("prefix");
    // The loader replaces $LIB by the library directory of the program that it starts, and that
    // name depends on how the system was set up. The entry keeps the token unexpanded, so each
    // directory that it may stand for has to hold the library.
    const std::vector<std::string> values64 = {"lib/x86_64-linux-gnu", "lib64"};
    for (const std::string &v : values64) {
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + v + "'").c_str()), 0);
        fixtures().write("prefix/" + v + "/libinsremque_checked.so", elf(Elf{}));
    }
    const preload p = preload_entry(dir, ELFCLASS64);
    EXPECT_EQ(p.outcome.status, ok) << p.outcome.message;
    EXPECT_EQ(p.entry, dir + "/$LIB/libinsremque_checked.so");

    // Each link must be there, of the class and the machine.
    Elf arm;
    arm.machine = EM_AARCH64;
    // Of the right class and machine but no ELF file: no magic, or cut
    // short of the machine's second byte.
    std::string no_magic = elf(Elf{});
    no_magic[0] = 'X';
    // The machine field takes bytes 18 and 19 of the header, so 19 bytes end in its middle.
    const std::string cut_short = elf(Elf{}).substr(0, 19);
    // One link at a time is spoiled while the other stays good, which shows that one sound link
    // does not make up for the other. Each bad file must be reported by its own path.
    for (const std::string &v : values64) {
        const std::string lib = "prefix/" + v + "/libinsremque_checked.so";
        for (const std::string &bad :
             {std::string(), std::string(64, 'x'), elf(x86_32()), elf(arm), no_magic, cut_short}) {
            fixtures().write(lib, bad);
            const preload q = preload_entry(dir, ELFCLASS64);
            EXPECT_EQ(q.outcome.status, library_missing) << v;
            EXPECT_NE(q.outcome.message.find("for 64-bit programs is not installed (" +
                                             fixtures().path(lib) +
                                             "); install the package "
                                             "insremque-preload:amd64"),
                      std::string::npos)
                << q.outcome.message;
        }
        // Made good again, or the next round would find this link bad first and report its path
        // instead of its own.
        fixtures().write(lib, elf(Elf{}));
    }
    const preload other = preload_entry(dir, ELFCLASS32);
    EXPECT_EQ(other.outcome.status, library_missing);
    EXPECT_NE(other.outcome.message.find("insremque-preload:i386"), std::string::npos);
    // The other class's links, beside: each class finds its own.
    for (const std::string v : {"lib/i386-linux-gnu", "lib32"}) {
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + v + "'").c_str()), 0);
        const std::string lib = "prefix/" + v + "/libinsremque_checked.so";
        // An ARM file of the right class, so that only the machine can give it away. In the second
        // round the first link is already good and lib32 alone is at fault.
        Elf arm32 = x86_32();
        arm32.machine = EM_ARM;
        fixtures().write(lib, elf(arm32));
        EXPECT_EQ(preload_entry(dir, ELFCLASS32).outcome.status, library_missing) << v;
        fixtures().write(lib, elf(x86_32()));
    }
    EXPECT_EQ(preload_entry(dir, ELFCLASS32).outcome.status, ok);
    EXPECT_EQ(preload_entry(dir, ELFCLASS64).outcome.status, ok);
}

// The library that counts calls, for the summary: its own links, which the
// default library's do not stand in for.
TEST(Preload, TheCountingLibrary) {
    const std::string dir = fixtures().path("counting-prefix");
    for (const std::string v : {"lib/x86_64-linux-gnu", "lib64"}) {
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + v + "'").c_str()), 0);
        fixtures().write("counting-prefix/" + v + "/libinsremque_checked.so", elf(Elf{}));
    }
    // The third argument asks for the counting library. The ordinary one is in place in both
    // directories at this point, and the answer must still be that the library is missing.
    const preload missing = preload_entry(dir, ELFCLASS64, true);
    EXPECT_EQ(missing.outcome.status, library_missing);
    EXPECT_NE(missing.outcome.message.find(
                  "(" + dir + "/lib/x86_64-linux-gnu/libinsremque_checked_counting.so)"),
              std::string::npos)
        << missing.outcome.message;
    for (const std::string v : {"lib/x86_64-linux-gnu", "lib64"})
        fixtures().write("counting-prefix/" + v + "/libinsremque_checked_counting.so", elf(Elf{}));
    const preload p = preload_entry(dir, ELFCLASS64, true);
    EXPECT_EQ(p.outcome.status, ok) << p.outcome.message;
    EXPECT_EQ(p.entry, dir + "/$LIB/libinsremque_checked_counting.so");
    EXPECT_EQ(preload_entry(dir, ELFCLASS64, false).entry, dir + "/$LIB/libinsremque_checked.so");
}

TEST(Preload, PathsThatTheLoaderWouldChange) {
    for (const char *dir :
         {"/opt/with space", "/opt/a:b", "/opt/$LIB", "/opt/$ORIGIN/x", "/o\tt"}) {
        const preload p = preload_entry(dir, ELFCLASS64);
        EXPECT_EQ(p.outcome.status, path_unusable) << dir;
    }
}

// The environment before the call, and the value wanted when the checked library's entry is "E".
struct PreloadValue {
    const char *name;
    std::vector<std::string> environment;
    const char *value;
};

class UserPreload : public ::testing::TestWithParam<PreloadValue> {};

// clang-format off
const PreloadValue kPreloadValues[] = {
    {"none", {"A=1"}, "E"},
    {"the user's after the checked library", {"LD_PRELOAD=u.so"}, "E u.so"},
    {"the user's own copy of this library still after", {"LD_PRELOAD=/x/libinsremque.so.1"}, "E /x/libinsremque.so.1"},
    {"twice: the last, as the loader reads", {"LD_PRELOAD=a.so", "B=2", "LD_PRELOAD=b.so"}, "E b.so"},
    {"empty", {"LD_PRELOAD="}, "E"},
    {"separators only", {"LD_PRELOAD= : "}, "E"},
    {"a name that only starts alike", {"LD_PRELOAD_X=1"}, "E"},
};
// clang-format on

TEST_P(UserPreload, Value) {
    const PreloadValue &c = GetParam();
    // A copy, because preload_value takes the LD_PRELOAD entries out of the vector that it is
    // given; the row's own is still needed for the count below.
    std::vector<std::string> environment = c.environment;
    EXPECT_EQ(preload_value("E", environment), c.value);
    for (const std::string &e : environment) EXPECT_NE(e.rfind("LD_PRELOAD=", 0), 0u) << e;
    // Nothing but the LD_PRELOAD entries may go. In the row with two of them, three strings come
    // down to one.
    EXPECT_EQ(environment.size(),
              static_cast<std::size_t>(std::count_if(
                  c.environment.begin(), c.environment.end(),
                  [](const std::string &e) { return e.rfind("LD_PRELOAD=", 0) != 0; })));
}

INSTANTIATE_TEST_SUITE_P(Table, UserPreload, ::testing::ValuesIn(kPreloadValues),
                         row_name<PreloadValue>);

// ---------------------------------------------------------------------------
// The log

struct Log {
    const char *name;
    const char *path; // with @ for the scratch directory, here and below
    int status;
    const char *message;
    // Absolute names do not depend on it, so only rows about relative names set it. The default is
    // a directory that passes the check.
    const char *cwd = "@/logs"; // the directory that it runs in
};

// Runs in another directory while it lives.
class InDirectory {
public:
    // Holds the old directory by a descriptor and not by name, so the way back needs no path.
    // O_PATH is enough for fchdir and asks for no permission to read the directory.
    explicit InDirectory(const std::string &dir) : back_(open(".", O_PATH | O_DIRECTORY)) {
        if (back_ < 0 || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InDirectory() {
        if (fchdir(back_) != 0) std::abort();
        close(back_);
    }

private:
    int back_;
};

class LogFile : public ::testing::TestWithParam<Log> {};

// clang-format off
const Log kLogs[] = {
    {"an empty name", "", log_unusable, "the log file's name is empty"},
    {"a new file", "@/logs/new.log", ok, ""},
    {"a relative name", "relative.log", ok, ""},
    {"an existing file of one's own", "@/logs/mine.log", ok, ""},
    {"a device", "/dev/null", ok, ""},
    {"a link", "@/logs/link.log", log_unusable, "it is a symbolic link"},
    {"a dangling link", "@/logs/dangling.log", log_unusable, "it is a symbolic link"},
    {"a directory", "@/logs", log_unusable, ""},
    {"a name that ends in a slash", "@/logs/", log_unusable, "it names a directory"},
    {"a FIFO without a reader", "@/fifo", log_unusable, ""},
    {"a directory that others can write", "@/open/x.log", log_unusable, "other users can write to the directory"},
    {"a directory that its group can write", "@/group/x.log", log_unusable, "other users can write to the directory"},
    {"a sticky directory that others can write", "@/sticky/x.log", ok, ""},
    {"through a link of one's own", "@/logs-link/through.log", ok, ""},
    {"in a missing directory", "@/none/x.log", log_unusable, "No such file or directory"},
    {"empty and dot components", "@//logs/./double.log", ok, ""},
    {"a name that ends in a dot", "@/logs/.", log_unusable, "it names a directory"},
    {"a name that ends in two dots", "@/logs/..", log_unusable, "it names a directory"},
    {"in a file", "@/logs/mine.log/x.log", log_unusable, "Not a directory"},
    {"a socket", "@/logs/socket", log_unusable, "it is not a file, a FIFO or a character device"},
    // A relative name: from the current directory itself, which must pass
    // as a directory on the way would, and is named as getcwd names it.
    {"a relative name in a directory", "sub/x.log", ok, "", "@"},
    {"a relative name where others can write", "x.log", log_unusable, "cannot use the log @/open/x.log: other users can write to the directory @/open and so replace the log", "@/open"},
    {"a relative name in a sticky directory", "x.log", ok, "", "@/sticky"},
    {"a relative name up", "../logs/up.log", ok, "", "@/logs"},
    {"a relative name from /", "insremque-none/x.log", log_unusable, "cannot use the log /insremque-none/x.log: No such file or directory", "/"},
};
// clang-format on

TEST_P(LogFile, Open) {
    const Log &c = GetParam();
    log_file l;
    {
        // The directory is left before the checks run, so a failure cannot leave the next test in
        // it.
        const InDirectory in(expand(c.cwd));
        l = open_log(expand(c.path));
    }
    EXPECT_EQ(l.outcome.status, c.status) << l.outcome.message;
    EXPECT_NE(l.outcome.message.find(expand(c.message)), std::string::npos) << l.outcome.message;
    if (c.status == ok) {
        struct stat st;
        ASSERT_EQ(fstat(l.fd, &st), 0);
        // Only regular files must be private; /dev/null has the mode that the system gave it.
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "private";
        }
        // Append must be on and non-blocking off: the mask keeps both flags, and the result has to
        // be O_APPEND alone.
        EXPECT_EQ(fcntl(l.fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND);
        EXPECT_NE(fcntl(l.fd, F_GETFD) & FD_CLOEXEC, 0);
        close(l.fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LogFile, ::testing::ValuesIn(kLogs), row_name<Log>);

// A relative name where the current directory was removed: never made
// elsewhere (in /, say), and named as given, since getcwd cannot name it.
TEST(LogFile, InARemovedDirectory) {
    const std::string gone = fixtures().path("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    log_file plain, below;
    {
        const InDirectory in(gone);
        // Linux lets an empty directory be removed while a process stands in it. The process then
        // has a current directory without a name, in which no file can be made.
        ASSERT_EQ(rmdir(gone.c_str()), 0);
        plain = open_log("gone.log");
        below = open_log("sub/gone.log");
    }
    EXPECT_EQ(plain.outcome.status, log_unusable);
    EXPECT_EQ(plain.outcome.message,
              "cannot use the log ./gone.log: the directory that would hold it has been removed");
    EXPECT_EQ(below.outcome.status, log_unusable);
    EXPECT_EQ(below.outcome.message,
              std::string("cannot use the log ./sub/gone.log: ") + std::strerror(ENOENT));
    struct stat st;
    EXPECT_NE(stat("/gone.log", &st), 0) << "made in /";
}

// A command started with standard input closed gets descriptor 0 for a
// directory on the way or for the log itself (which of them, by the
// path's depth: so a log at two depths).
TEST(LogFile, WithStandardInputClosed) {
    ASSERT_EQ(mkdir(fixtures().path("logs/sub").c_str(), 0755), 0);
    StandardInputClosed no_stdin;
    ASSERT_TRUE(no_stdin.closed());
    const log_file a = open_log(fixtures().path("logs/stdin.log"));
    const log_file b = open_log(fixtures().path("logs/sub/stdin.log"));
    no_stdin.restore();
    EXPECT_EQ(a.outcome.status, ok) << a.outcome.message;
    EXPECT_EQ(b.outcome.status, ok) << b.outcome.message;
    // Shows that the case was met at all: one of the two logs must have landed on descriptor 0.
    EXPECT_TRUE(a.fd == 0 || b.fd == 0) << a.fd << " " << b.fd;
    // Descriptor 0 is left out because restore() has already closed the log there and put standard
    // input back; closing it again would close the test's own input.
    if (a.fd > 0) close(a.fd);
    if (b.fd > 0) close(b.fd);
}

// A FIFO that has a reader takes the lines.
TEST(LogFile, AFifoWithAReader) {
    const std::string fifo = fixtures().path("logs/read-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A non-blocking open for reading returns at once without a writer. The descriptor stays open
    // over the call below, since a FIFO that nobody reads is refused.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const log_file l = open_log(fifo);
    EXPECT_EQ(l.outcome.status, ok) << l.outcome.message;
    close(l.fd);
    close(reader);
}

// What another user planted, for a log written as root.
TEST(LogFile, AnotherUsersFilesAndLinks) {
    if (!root()) SKIP_BECAUSE("another user's files need root to make");
    const std::string theirs = fixtures().write("logs/theirs.log", "");
    ASSERT_EQ(chown(theirs.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    log_file l = open_log(theirs);
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the file belongs to another user"), std::string::npos);

    // Looked at before it is opened: their FIFO, which has no reader, is
    // refused as theirs, not as one that cannot be opened.
    const std::string their_fifo = fixtures().path("logs/their-fifo");
    ASSERT_EQ(mkfifo(their_fifo.c_str(), 0600), 0);
    // The FIFO has no reader and so would be refused by the open as well; the message about its
    // owner is what shows that the look came first.
    ASSERT_EQ(chown(their_fifo.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    l = open_log(their_fifo);
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the file belongs to another user"), std::string::npos)
        << l.outcome.message;

    const std::string dir = fixtures().path("their-dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    l = open_log(dir + "/x.log");
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the directory " + dir + " belongs to another user"),
              std::string::npos)
        << l.outcome.message;

    const std::string link = fixtures().path("their-link");
    ASSERT_EQ(symlink(fixtures().path("logs").c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the logs directory.
    ASSERT_EQ(lchown(link.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    l = open_log(link + "/x.log");
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the link " + link + " belongs to another user"),
              std::string::npos)
        << l.outcome.message;
    struct stat st;
    EXPECT_NE(stat(fixtures().path("logs/x.log").c_str(), &st), 0) << "created through the link";

    // A link of one's own to their directory: the directory is theirs.
    const std::string mine = fixtures().path("my-link-to-theirs");
    ASSERT_EQ(symlink(dir.c_str(), mine.c_str()), 0);
    l = open_log(mine + "/x.log");
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the directory " + mine + " belongs to another user"),
              std::string::npos)
        << l.outcome.message;

    // A sticky directory that all can write takes the log, but not a file
    // of theirs in it; nor is a sticky directory of theirs one to trust.
    const std::string in_sticky = fixtures().write("sticky/theirs.log", "");
    ASSERT_EQ(chown(in_sticky.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    l = open_log(in_sticky);
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the file belongs to another user"), std::string::npos)
        << l.outcome.message;
    const std::string their_sticky = fixtures().path("their-sticky");
    ASSERT_EQ(mkdir(their_sticky.c_str(), 0755), 0);
    ASSERT_EQ(chown(their_sticky.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    // The sticky bit lets others write without replacing each other's files, but the directory's
    // owner can still rename or remove what is in it, so the bit does not help here.
    ASSERT_EQ(chmod(their_sticky.c_str(), 01777), 0);
    l = open_log(their_sticky + "/x.log");
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the directory " + their_sticky + " belongs to another user"),
              std::string::npos)
        << l.outcome.message;
    // The current directory too, for a relative name.
    {
        const InDirectory in(their_sticky);
        l = open_log("x.log");
    }
    EXPECT_EQ(l.outcome.status, log_unusable);
    EXPECT_NE(l.outcome.message.find("the directory " + their_sticky + " belongs to another user"),
              std::string::npos)
        << l.outcome.message;
}

// A hostile user who swaps a path for a link after the look at it, before
// the open (swap_on_open.c calls the hook before each openat): the open
// follows no link put there since, and nothing is made through it.
extern "C" void (*insremque_test_before_openat)(const char *name);
// Installs a swap for the length of a scope. The hook is a plain function pointer without room for
// an argument, so the state is static and only one swap can be active at a time. Tests must read
// done, since without a matching openat the swap never came and the result proves nothing.
struct Swap {
    static inline const char *name; // the open that the swap comes before
    static inline void (*action)(); // the swap
    static inline bool done;
    static void before(const char *opened) {
        // The name is matched as openat was given it, which in these tests is a single component
        // and not the full path. done is set before the swap runs, so the swap happens once
        // however often that name is opened.
        if (!done && std::strcmp(opened, name) == 0) done = true, action();
    }
    Swap(const char *n, void (*a)()) {
        name = n, action = a, done = false;
        insremque_test_before_openat = before;
    }
    // Takes the hook away, so later tests open files undisturbed.
    ~Swap() { insremque_test_before_openat = nullptr; }
};

TEST(LogFile, ALinkPutThereSince) {
    ASSERT_EQ(mkdir(fixtures().path("race").c_str(), 0755), 0);
    // The target exists, is one's own and is private, so a log opened through the link would have
    // been taken. The refusal can come only from not following it.
    const std::string target = fixtures().write("race-target", "precious\n", 0600);
    log_file l;
    {
        const Swap swap("x.log", [] {
            if (symlink(fixtures().path("race-target").c_str(),
                        fixtures().path("race/x.log").c_str()) != 0)
                std::abort();
        });
        l = open_log(fixtures().path("race/x.log"));
        EXPECT_TRUE(Swap::done) << "the log was not opened by openat";
    }
    EXPECT_EQ(l.outcome.status, log_unusable) << "opened through the link";
    EXPECT_NE(l.outcome.message.find(std::strerror(ELOOP)), std::string::npos) << l.outcome.message;
    if (l.fd >= 0) close(l.fd);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
}

// The same race one level up: the directory sub is empty and genuine when it is looked at, and a
// link to elsewhere by the time it is opened. The last check is that no log was made in elsewhere,
// which was one's own and writable.
TEST(LogFile, ADirectoryMadeALinkSince) {
    for (const char *d : {"race-dir", "race-dir/sub", "elsewhere"})
        ASSERT_EQ(mkdir(fixtures().path(d).c_str(), 0755), 0);
    log_file l;
    {
        const Swap swap("sub", [] {
            if (rmdir(fixtures().path("race-dir/sub").c_str()) != 0 ||
                symlink(fixtures().path("elsewhere").c_str(),
                        fixtures().path("race-dir/sub").c_str()) != 0)
                std::abort();
        });
        l = open_log(fixtures().path("race-dir/sub/x.log"));
        EXPECT_TRUE(Swap::done) << "the directory was not opened by openat";
    }
    EXPECT_EQ(l.outcome.status, log_unusable) << "opened through the link";
    if (l.fd >= 0) close(l.fd);
    struct stat st;
    EXPECT_NE(stat(fixtures().path("elsewhere/x.log").c_str(), &st), 0)
        << "made where the link leads";
}

// ---------------------------------------------------------------------------
// The debug files that the stack helper reads, on the log's rule: only a
// regular file, and only where no other user could have chosen it.

struct Trusted {
    // Only success or failure is expected, since open_trusted_file returns just a descriptor,
    // negative when it refuses.
    const char *name;
    const char *path; // with @ for the scratch directory
    bool opened;
};

class TrustedFile : public ::testing::TestWithParam<Trusted> {};

// clang-format off
const Trusted kTrusted[] = {
    {"a file of one's own", "@/debug/mine.debug", true},
    {"in a sticky directory that others can write", "@/sticky/mine.debug", true},
    {"through a link of one's own", "@/debug-link/mine.debug", true},
    {"missing", "@/debug/none.debug", false},
    {"a link", "@/debug/link.debug", false},
    {"a FIFO, without waiting for a writer", "@/debug/fifo.debug", false},
    {"a directory", "@/debug", false},
    {"a device", "/dev/null", false},
    {"in a directory that others can write", "@/open/mine.debug", false},
    {"in a directory that its group can write", "@/group/mine.debug", false},
};
// clang-format on

TEST_P(TrustedFile, Open) {
    const Trusted &c = GetParam();
    const int fd = open_trusted_file(expand(c.path));
    EXPECT_EQ(fd >= 0, c.opened);
    if (fd < 0) return;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char byte;
    // The fixtures hold the single byte x, so a read of one byte proves that the descriptor is
    // open for reading.
    EXPECT_EQ(read(fd, &byte, 1), 1) << "not open to read";
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, TrustedFile, ::testing::ValuesIn(kTrusted), row_name<Trusted>);

TEST(TrustedFile, AnotherUsersFiles) {
    if (!root()) SKIP_BECAUSE("another user's files need root to make");
    // Theirs in a directory of one's own, in a sticky one, or through a
    // link of theirs; one's own in a directory of theirs, sticky or not,
    // or through a link of one's own to it.
    const std::string theirs = fixtures().write("debug/theirs.debug", "x", 0644);
    const std::string sticky = fixtures().write("sticky/theirs.debug", "x", 0644);
    for (const std::string &p : {theirs, sticky})
        ASSERT_EQ(chown(p.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    const std::string their_link = fixtures().path("their-debug-link");
    ASSERT_EQ(symlink(fixtures().path("debug").c_str(), their_link.c_str()), 0);
    ASSERT_EQ(lchown(their_link.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    const std::string dir = fixtures().path("their-debug");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    fixtures().write("their-debug/mine.debug", "x", 0644);
    ASSERT_EQ(chown(dir.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    const std::string to_theirs = fixtures().path("my-debug-link");
    ASSERT_EQ(symlink(dir.c_str(), to_theirs.c_str()), 0);
    // Five ways in which another user has a hand in the path: the file, the file in a sticky
    // directory, a link on the way, the directory, and the directory reached by a link of one's
    // own.
    for (const std::string &p : {theirs, sticky, their_link + "/mine.debug", dir + "/mine.debug",
                                 to_theirs + "/mine.debug"}) {
        const int fd = open_trusted_file(p);
        EXPECT_LT(fd, 0) << p;
        if (fd >= 0) close(fd);
    }
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    EXPECT_LT(open_trusted_file(dir + "/mine.debug"), 0) << "a sticky directory of theirs";
}

// A FIFO is looked at, never opened: a writer that waits for a reader
// goes on waiting (an open would let it in, as an open of a device may
// act).
TEST(TrustedFile, AFifoIsNotOpened) {
    const std::string fifo = fixtures().path("debug/writer.debug");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The child blocks in its open until somebody opens the FIFO to read. It leaves by _exit, so
    // that it does not run the parent's static destructors and remove the fixtures.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        open(fifo.c_str(), O_WRONLY);
        _exit(0);
    }
    usleep(100000); // (for the writer to wait in its open)
    EXPECT_LT(open_trusted_file(fifo), 0);
    usleep(100000);
    // With WNOHANG, waitpid gives 0 while the child still runs. Had the FIFO been opened for
    // reading, the child's open would have returned and the child have ended, and its process ID
    // would come back here.
    EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the FIFO was opened";
    // Nothing will ever open the FIFO, so the child has to be killed, and then waited for so that
    // it does not stay as a zombie.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
}

// What is opened is what was looked at: a FIFO or a link put there since
// is not opened (nor waited on), and, as root, nor a file of theirs.
TEST(TrustedFile, SwappedSinceTheLook) {
    ASSERT_EQ(mkdir(fixtures().path("swap").c_str(), 0755), 0);
    struct Case {
        const char *what;
        void (*swap)();
        bool needs_root = false; // (for a chown)
    };
    const Case cases[] = {
        {"a FIFO",
         [] {
             if (unlink(fixtures().path("swap/x.debug").c_str()) != 0 ||
                 mkfifo(fixtures().path("swap/x.debug").c_str(), 0644) != 0)
                 std::abort();
         }},
        {"a link",
         [] {
             // The link leads to a file that is accepted under its own name, so the refusal is for
             // the link and not for its target.
             if (unlink(fixtures().path("swap/x.debug").c_str()) != 0 ||
                 symlink(fixtures().path("debug/mine.debug").c_str(),
                         fixtures().path("swap/x.debug").c_str()) != 0)
                 std::abort();
         }},
        {"a file of another user's",
         [] {
             // The file stays the same one and only its owner changes, so it is not enough to see
             // that the opened file is the one looked at: its owner counts too.
             if (chown(fixtures().path("swap/x.debug").c_str(), nobody(), static_cast<gid_t>(-1)) !=
                 0)
                 std::abort();
         },
         true},
    };
    for (const Case &c : cases) {
        // Leaves out this one case and not the whole test, so the other swaps are tried by any
        // user.
        if (c.needs_root && !root()) continue;
        // The case before left a FIFO or a link under this name. Writing without removing it would
        // wait for a reader of the FIFO, or go through the link into debug/mine.debug.
        unlink(fixtures().path("swap/x.debug").c_str());
        fixtures().write("swap/x.debug", "x", 0644);
        int fd;
        {
            const Swap swap("x.debug", c.swap);
            fd = open_trusted_file(fixtures().path("swap/x.debug"));
            EXPECT_TRUE(Swap::done) << "not opened by openat";
        }
        EXPECT_LT(fd, 0) << c.what;
        if (fd >= 0) close(fd);
    }
}

// ---------------------------------------------------------------------------
// The preloaded library's examination of a child (child_program.hpp),
// which must decide as the command does: where the command refuses a
// program that preloading cannot reach, the library names the child for
// the same reason; where the command finds that it cannot run, so does the
// library; what the command runs checked, the library lets be checked.

using insremque::internal::child_program;
using insremque::internal::child_scratch;
using insremque::internal::child_verdict;

// The library's verdict for a command's decision.
child_verdict as_child(const verdict &v) {
    const auto says = [&v](const char *words) {
        return v.message.find(words) != std::string::npos;
    };
    if (v.status == ok) return child_verdict::dynamic;
    if (v.status == privileged) {
        if (says("effective user or group ID")) return child_verdict::ids_differ;
        if (says("has file capabilities")) return child_verdict::capabilities;
        // The command has one message for both bits, so setgid is mapped to setuid here, and the
        // tests fold the library's setgid in the same way before they compare.
        return says("is setuid or setgid") ? child_verdict::setuid : child_verdict::fails;
    }
    if (v.status != not_dynamic) return child_verdict::fails;
    if (says("is statically linked")) return child_verdict::statically_linked;
    if (says("is run by the loader")) return child_verdict::other_loader;
    if (says("is an x32 program")) return child_verdict::x32;
    if (says("is not an x86 program")) return child_verdict::not_x86;
    return child_verdict::fails;
}

// Both decisions on one file, by its path and (as fexecve runs it) by a
// descriptor; setuid and setgid count as one.
void expect_agreement(const std::string &path, const std::string &what) {
    const examined e = examine("prog", path);
    child_verdict want = as_child(e.outcome);
    child_scratch s{};
    const child_program by_path = insremque::internal::examine_child(path.c_str(), -1, s);
    child_verdict got = by_path.verdict;
    if (got == child_verdict::setgid) got = child_verdict::setuid;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << what << ": " << e.outcome.message;
    if (want == child_verdict::dynamic) {
        EXPECT_EQ(by_path.elf_class, e.elf_class) << what;
    }
    // O_NONBLOCK lets the FIFO fixture be opened without a writer. A path that cannot be opened,
    // such as a missing one or the looping link, has no descriptor to try and ends here.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    const child_program by_fd = insremque::internal::examine_child(nullptr, fd, s);
    close(fd);
    EXPECT_EQ(static_cast<int>(by_fd.verdict), static_cast<int>(by_path.verdict)) << what;
}

class ChildExamination : public ::testing::TestWithParam<Examine> {};

// Takes just the bytes from the row: its status and message are for the command's own test.
TEST_P(ChildExamination, AsTheCommand) {
    expect_agreement(fixtures().write("child-program", GetParam().bytes), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, ChildExamination, ::testing::ValuesIn(examine_rows()),
                         row_name<Examine>);

// Loaders' names that begin as the GNU C library's does, or end so after
// another that did.
TEST(ChildExamination, LoaderNames) {
    // The names lie close to the edge of a comparison with ld-linux: one letter short, exactly
    // that, and a directory that has the name while the last component does not.
    for (const char *loader : {"/opt/ld-linux.d/ld-linu", "ld-linu", "/lib/ld-linux",
                               "/opt/ld-linux-x86-64.so.2/ld-musl", "/lib/ld-linux.so.2"}) {
        Elf e;
        e.loader = loader;
        expect_agreement(fixtures().write("child-loader", elf(e)), loader);
    }
}

// Files that are not regular, or are missing: neither runs them.
TEST(ChildExamination, NotFoundAndNotRegular) {
    for (const char *name : {"none", "dynamic/x", "loop", "dir", "fifo"})
        expect_agreement(fixtures().path(name), name);
}

// The IDs and the file's bits, row by row: the library names a child for
// the reason that the command refuses the program.
class ChildPrivileges : public ::testing::TestWithParam<Privilege> {};

TEST_P(ChildPrivileges, AsTheCommand) {
    const Privilege &c = GetParam();
    struct stat st {};
    st.st_mode = S_IFREG | c.mode, st.st_uid = c.owner, st.st_gid = c.group;
    child_verdict want = as_child(privileges("p", st, c.capabilities, c.ids));
    // The library has its own small record for a file's status, so the three fields that the rule
    // needs are copied over, and the same row goes to both sides.
    insremque::internal::child::status file;
    file.mode = st.st_mode, file.uid = st.st_uid, file.gid = st.st_gid;
    child_verdict got = insremque::internal::child_privileges(
        file, c.capabilities, {c.ids.uid, c.ids.euid, c.ids.gid, c.ids.egid});
    if (got == child_verdict::setgid) got = child_verdict::setuid;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(want));
}

INSTANTIATE_TEST_SUITE_P(Table, ChildPrivileges, ::testing::ValuesIn(kPrivileges),
                         row_name<Privilege>);

// Real files with the bits and capabilities, read from the file system, by
// root and by another user.
TEST(ChildExamination, PrivilegedFiles) {
    if (!root()) SKIP_BECAUSE("giving a file to another user needs root");
    const std::string setuid = fixtures().write("child-setuid", elf(Elf{}));
    const std::string setgid = fixtures().write("child-setgid", elf(Elf{}));
    // The owners are changed before the bits are set, since chown clears them.
    ASSERT_EQ(chown(setuid.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown(setgid.c_str(), static_cast<uid_t>(-1), nobody()), 0);
    ASSERT_EQ(chmod(setuid.c_str(), 04755), 0);
    ASSERT_EQ(chmod(setgid.c_str(), 02755), 0);
    const std::string capable_file = fixtures().write("child-capable", elf(Elf{}));
    const std::uint32_t cap[5] = {0x02000001, 1u << 13, 0, 0, 0};
    const bool capabilities =
        setxattr(capable_file.c_str(), "security.capability", cap, sizeof cap, 0) == 0;
    const std::string through = fixtures().write("child-via-setuid", script(setuid + "\n"));
    for (const std::string &p : {setuid, setgid, capable_file, through})
        expect_agreement(p, p + " for root");
    {
        // One above nobody is neither the owner of the setuid file nor the group of the setgid
        // one, so both bits would change an ID. Real and effective IDs are equal, or the refusal
        // would be for that and hide the file's own reason.
        const AsOther as_other(nobody() + 1, nobody() + 1, nobody() + 1, nobody() + 1);
        ASSERT_TRUE(as_other.done()) << std::strerror(errno);
        for (const std::string &p : {setuid, setgid, capable_file, through})
            expect_agreement(p, p + " for another user");
    }
    // The skip comes last, so the setuid and setgid files are compared even where capabilities
    // cannot be set; the capable file is then a plain one, and the two must agree on it as well.
    if (!capabilities)
        SKIP_BECAUSE("cannot give a file capabilities here: " << std::strerror(errno));
}

// The other class's checked library, which the library looks for where a
// child is of that class, is there where the command finds it.
TEST(ChildExamination, TheOtherClassesLibrary) {
    const std::string dir = fixtures().path("child-prefix");
    const struct {
        const char *value;
        int elf_class;
    } links[] = {{"lib/x86_64-linux-gnu", ELFCLASS64},
                 {"lib64", ELFCLASS64},
                 {"lib/i386-linux-gnu", ELFCLASS32},
                 {"lib32", ELFCLASS32}};
    for (const auto &l : links)
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + l.value + "'").c_str()), 0);
    Elf arm = x86_32();
    arm.machine = EM_ARM;
    std::string no_magic = elf(Elf{});
    no_magic[0] = 'X';
    const std::string good64 = elf(Elf{}), good32 = elf(x86_32());
    // Tries two libraries, two spellings of the token, four links and eight states of a link, and
    // asks for both classes each time. The wanted answer is what preload_entry decides for the
    // same files.
    for (const bool counting : {false, true}) {
        const std::string name =
            counting ? "libinsremque_checked_counting.so" : "libinsremque_checked.so";
        // The loader takes the token with and without braces. The library must find it by the
        // offset and the length given, 4 bytes for the one and 6 for the other.
        for (const std::string &token : {std::string("$LIB"), std::string("${LIB}")}) {
            const std::string entry = dir + "/" + token + "/" + name;
            for (const auto &l : links) {
                const std::string lib = "child-prefix/" + std::string(l.value) + "/" + name;
                const std::string good = l.elf_class == ELFCLASS64 ? good64 : good32;
                // The word missing is a mark for removing the file and not contents. Among the
                // others are a good library of the other class and, last, the right one, where
                // both classes must be served.
                for (const std::string &bad :
                     {std::string("missing"), std::string(), std::string(64, 'x'), elf(arm),
                      no_magic, good.substr(0, 19), l.elf_class == ELFCLASS64 ? good32 : good64,
                      good}) {
                    // All four links are made good before one is spoiled, so each round has a
                    // single fault and nothing is left from the round before.
                    for (const auto &m : links)
                        fixtures().write("child-prefix/" + std::string(m.value) + "/" + name,
                                         m.elf_class == ELFCLASS64 ? good64 : good32);
                    if (bad == "missing")
                        unlink(fixtures().path(lib).c_str());
                    else
                        fixtures().write(lib, bad);
                    for (const int cls : {ELFCLASS64, ELFCLASS32}) {
                        char path[4096 + 256 + 2];
                        // The token starts after the directory and its slash, hence the size plus
                        // one.
                        const bool served = insremque::internal::library_serves(
                            entry.c_str(), entry.size(), dir.size() + 1, token.size(), cls, path);
                        EXPECT_EQ(served,
                                  static_cast<bool>(preload_entry(dir, cls, counting).outcome))
                            << l.value << " " << cls << " " << token;
                    }
                }
            }
        }
    }
    // An entry without $LIB serves no other class.
    char path[4096 + 256 + 2];
    // The loops ended with each link good, so a sound 32-bit library does lie at this path. The
    // offset and the length of zero say that the entry has no token, and that alone must make the
    // answer no.
    const std::string literal = dir + "/lib32/libinsremque_checked.so";
    EXPECT_FALSE(insremque::internal::library_serves(literal.c_str(), literal.size(), 0, 0,
                                                     ELFCLASS32, path));
}

// Fills the directory that the tables refer to with @. A directory is listed before what goes into
// it, and each failure that is checked aborts, because a missing fixture would look like a wrong
// decision later.
void make_fixtures(const Scratch &s) {
    for (const char *d : {"bin", "text", "dir", "dir/prog", "here", "logs", "open", "group",
                          "sticky", "sub", "debug"})
        if (mkdir(s.path(d).c_str(), 0755) != 0) std::abort();
    for (const char *f :
         {"debug/mine.debug", "sticky/mine.debug", "open/mine.debug", "group/mine.debug"})
        s.write(f, "x", 0644);
    if (mkfifo(s.path("debug/fifo.debug").c_str(), 0644) != 0 ||
        symlink(s.path("debug/mine.debug").c_str(), s.path("debug/link.debug").c_str()) != 0 ||
        symlink(s.path("debug").c_str(), s.path("debug-link").c_str()) != 0)
        std::abort();
    // Set by chmod, since the mode given to mkdir is cut by the umask, which usually takes away
    // the very write bits that these three are about.
    chmod(s.path("open").c_str(), 0777);
    chmod(s.path("group").c_str(), 0775);
    chmod(s.path("sticky").c_str(), 01777);
    s.write("bin/prog", "#!/bin/sh\n");
    s.write("here/prog", "#!/bin/sh\n");
    s.write("text/prog", "#!/bin/sh\n", 0644);
    s.write("dynamic", elf(Elf{}));
    Elf st;
    // The type stays ET_DYN, so this is a dynamic object without a loader, which the examination
    // must still call static.
    st.loader = nullptr, st.dynamic = false;
    s.write("static", elf(st));
    // Each script names the one before it as its interpreter, and chain0 names the program. A
    // row's own script on top of chain3 makes five scripts in a row, which is accepted, and on top
    // of chain4 six, which is not.
    std::string previous = s.path("dynamic");
    for (int i = 0; i < 5; ++i)
        previous = s.write("chain" + std::to_string(i), script(previous + "\n"));
    s.write("logs/mine.log", "earlier\n", 0600);
    // The dangling link points to logs/none, which is never made, and the last link points to
    // itself, so that resolving it fails with ELOOP.
    if (mkfifo(s.path("fifo").c_str(), 0600) != 0 ||
        symlink(s.path("logs/mine.log").c_str(), s.path("logs/link.log").c_str()) != 0 ||
        symlink(s.path("logs/none").c_str(), s.path("logs/dangling.log").c_str()) != 0 ||
        symlink(s.path("logs").c_str(), s.path("logs-link").c_str()) != 0 ||
        symlink(s.path("loop").c_str(), s.path("loop").c_str()) != 0)
        std::abort();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = s.path("logs/socket");
    // The address was zeroed and one byte is held back, so the path always ends in a NUL.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind makes the socket's file, which stays after the descriptor is closed; the row needs only
    // the name to lead to a socket.
    if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        std::abort();
    close(sock);
}

void PrintTo(const Args &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Find &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Examine &row, std::ostream *os) { *os << row.name; }
void PrintTo(const PreloadValue &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Log &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Privilege &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Trusted &row, std::ostream *os) { *os << row.name; }

} // namespace
