// SPDX-License-Identifier: MIT
// The checked archive's own report step, in processes that start with the
// options in their environment (report_child.cpp): with
// INSREMQUE_CHECK_KEEP_GOING on, a refused call is reported (one line, one
// write) and returns with nothing written, and the process sums up at exit;
// INSREMQUE_CHECK_LOG sends the lines to a file.  The options are read once,
// at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char **environ;

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    pid_t pid = 0;
    int status = 0;
    std::string out, err;
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool aborted() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }
};

// (A path that the line has no room for gives up its start, marked "...".)
const char *const site = " \\(called from 0x[0-9a-f]+, (/|\\.\\.\\.)[^ ]*\\+0x[0-9a-f]+\\)\n";
// Every line begins with the process's ID.
#define PID "==[0-9]+== "
// A remque(nullptr) refused and let pass, and the summary at exit.
const std::string null_refusal = PID "remque: null element" + std::string(site);
const char *const one_refused = PID "insremque: refused calls in process [0-9]+: 1\n";
const std::string one_null_refusal = null_refusal + one_refused;

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of its own per test (ctest runs the tests at the same
        // time), where no other user can plant a link to a file of ours.
        dir_ = ::testing::TempDir() + "insremque-report-XXXXXX";
        ASSERT_NE(mkdtemp(&dir_[0]), nullptr) << dir_;
        base_ = dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        log_ = base_ + ".log";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs report_child SCENARIO with this environment and `vars` (NAME=VALUE;
    // the options are taken from `vars` alone), with umask 0 and an alarm
    // that ends it should it hang.
    Outcome run(const char *scenario, const std::vector<std::string> &vars) {
        std::vector<std::string> env;
        // (A variable of `vars` replaces the environment's own.)
        const auto replaced = [&](const char *e) {
            return std::any_of(vars.begin(), vars.end(), [&](const std::string &v) {
                const std::size_t name = v.find('=') + 1;
                return std::strncmp(e, v.c_str(), name) == 0;
            });
        };
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "INSREMQUE_CHECK_", 16) != 0 && !replaced(*e))
                env.emplace_back(*e);
        env.insert(env.end(), vars.begin(), vars.end());
        // No helper names callers, unless the test names one: not one that
        // happens to be installed.
        const std::string helper = "INSREMQUE_CHECK_STACK_HELPER=";
        if (std::none_of(vars.begin(), vars.end(),
                         [&](const std::string &v) { return v.rfind(helper, 0) == 0; }))
            env.push_back(helper);
        std::vector<char *> envp;
        for (std::string &v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string out = base_ + ".out", err = base_ + ".err";
        Outcome r;
        r.pid = fork();
        if (r.pid == 0) {
            umask(0);
            alarm(20);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                _exit(126);
            for (int fd : closed_) close(fd);
            for (int fd : replaced_) dup2(open("/dev/null", O_RDONLY), fd);
            char *argv[] = {const_cast<char *>(program_.c_str()), const_cast<char *>(scenario),
                            nullptr};
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        EXPECT_EQ(waitpid(r.pid, &r.status, 0), r.pid);
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }
    std::string dir_, base_, log_;
    std::string program_ = INSREMQUE_REPORT_CHILD;
    std::vector<int> closed_;   // descriptors closed when the program starts
    std::vector<int> replaced_; // and made another file's
};

// Whether `pattern`, a POSIX extended regular expression, matches the
// whole of `text` (whole: the longest match at its start is all of it), or
// a part of it.  As in a line of a report, '.' and [^...] match no newline.
bool matches(const std::string &text, const std::string &pattern, bool whole) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NEWLINE) != 0) {
        ADD_FAILURE() << "not a regular expression: " << pattern;
        return false;
    }
    regmatch_t m;
    const bool found =
        regexec(&re, text.c_str(), 1, &m, 0) == 0 &&
        (!whole || (m.rm_so == 0 && static_cast<std::size_t>(m.rm_eo) == text.size()));
    regfree(&re);
    return found;
}
#define EXPECT_MATCH(text, pattern)                                                                \
    EXPECT_TRUE(matches(text, pattern, true)) << "[" << (text) << "]"

TEST_F(Report, KeepsGoingAppendsToTheLogAndSumsUp) {
    { std::ofstream(log_) << "an earlier line\n"; }
    const Outcome r = run("two", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_EQ(r.err, "");
    const std::string pid = "==" + std::to_string(r.pid) + "== ";
    EXPECT_MATCH(read_file(log_), "an earlier line\n" + pid +
                                      "insque: double insert: element 0x[0-9a-f]+ already "
                                      "follows predecessor 0x[0-9a-f]+" +
                                      site + pid + "remque: null element" + site + pid +
                                      "insremque: refused calls in process " +
                                      std::to_string(r.pid) + ": 2\n");
}

// A null link is written as printf writes it.
TEST_F(Report, WritesANullLinkAsNil) {
    const Outcome r = run("nil", {"INSREMQUE_CHECK_KEEP_GOING=yes"});
    char a[32], b[32];
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%31s %31s", a, b), 2);
    EXPECT_EQ(r.err.substr(r.err.find("== ") + 3, r.err.find(" (called") - r.err.find("== ") - 3),
              std::string("insque: corrupted queue: successor ") + b + " of predecessor " + a +
                  " links back to (nil), not to the predecessor (was the predecessor removed?)");
}

// INSREMQUE_CHECK_KEEP_GOING: on, off, or a warning and off.
TEST_F(Report, TakesKeepGoingAsOnOffOrWarns) {
    const char *const warning = "insremque: INSREMQUE_CHECK_KEEP_GOING=maybe is not 1, yes, true, "
                                "0, no or false: refused calls abort\n";
    for (const char *value : {"1", "yes", "true", "0", "no", "false", "", "maybe"}) {
        const std::string var = std::string("INSREMQUE_CHECK_KEEP_GOING=") + value;
        const Outcome r = run("two", {var});
        const bool on = std::strcmp(value, "1") == 0 || std::strcmp(value, "yes") == 0 ||
                        std::strcmp(value, "true") == 0;
        EXPECT_TRUE(on ? r.exited(0) : r.aborted()) << "with " << value << ": " << r.status;
        // The warning comes at start, before any refusal.
        const Outcome quiet = run("none", {var});
        EXPECT_MATCH(quiet.err, std::strcmp(value, "maybe") == 0 ? PID + std::string(warning) : "");
    }
}

// Standard error takes the lines when no usable log is named, with a warning
// when one is named and cannot be opened; a variable whose name only begins
// with the option's does not name one.
TEST_F(Report, FallsBackToStandardError) {
    for (const char *log :
         {"", "/nonexistent-directory/insremque.log", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> vars = {"INSREMQUE_CHECK_KEEP_GOING=1",
                                         "INSREMQUE_CHECK_LOGS=" + log_};
        if (log) vars.push_back(std::string("INSREMQUE_CHECK_LOG=") + log);
        const Outcome r = run("errno", vars);
        const std::string warning = log && *log
                                        ? std::string(PID "insremque: cannot open the log ") + log +
                                              "; reports go to standard error\n"
                                        : "";
        EXPECT_MATCH(r.err, warning + one_null_refusal);
        EXPECT_EQ(r.out, "errno 42\n") << "the report keeps errno";
    }
    EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

// Read once, at start: a program that clears its environment keeps them.
TEST_F(Report, ReadsTheOptionsOnceAtStart) {
    const Outcome r =
        run("cleared", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_MATCH(read_file(log_), std::string(PID "insque: double insert: .*") + site +
                                      null_refusal +
                                      PID "insremque: refused calls in process [0-9]+: 2\n");
}

// The log: created private, write-only, appending, closed on exec, and
// opened once, not once a refusal.
TEST_F(Report, HoldsOneLogDescriptor) {
    const Outcome r =
        run("descriptors", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    int before = -1, after = -2;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "descriptors %d %d", &before, &after), 2) << r.out;
    EXPECT_EQ(before, after);
    EXPECT_TRUE(matches(r.out, "\nlog [3-9][0-9]* write-only append cloexec\n", false)) << r.out;
    struct stat st {};
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Not one of the standard descriptors, though standard input or standard
// error was closed when the program started, and still closed on exec.
TEST_F(Report, KeepsTheLogOffTheStandardDescriptors) {
    for (int fd : {0, 2}) {
        closed_ = {fd};
        const Outcome r =
            run("descriptors", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
        EXPECT_TRUE(matches(r.out, "\nlog [3-9][0-9]* write-only append cloexec\n", false))
            << "with " << fd << " closed: " << r.out;
    }
}

// A report that must wait, and whose wait a signal interrupts, is written
// once the wait is over; quick_exit sums up too.
TEST_F(Report, WritesAnInterruptedReportAndSumsUpAtQuickExit) {
    for (const char *scenario : {"interrupted", "quick"}) {
        const Outcome r = run(scenario, {"INSREMQUE_CHECK_KEEP_GOING=1"});
        EXPECT_TRUE(r.exited(0)) << scenario << ": " << r.status;
        EXPECT_MATCH(r.err, one_null_refusal) << scenario;
    }
}

// A short message with no call site stands alone; a call site that no
// object holds is the address alone.
TEST_F(Report, NamesWhatItKnowsOfTheCallSite) {
    const Outcome r = run("short", {"INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_MATCH(r.err, PID "insque: m\n" PID "insque: m \\(called from 0x10\\)\n" PID
                            "insremque: refused calls in process [0-9]+: 2\n");
}

// A log whose descriptor the program closed, or reused for a file of its
// own, is not written: the reports go to standard error.
TEST_F(Report, WritesNoFileThatIsNotTheLog) {
    const Outcome r =
        run("reused", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_MATCH(r.err, "(" + null_refusal + "){3}" +
                            PID "insremque: refused calls in process [0-9]+: 3\n");
    EXPECT_EQ(read_file(log_), "");
}

// With standard error closed, a refusal still returns, errno kept.
TEST_F(Report, ReturnsWithStandardErrorClosed) {
    const Outcome r = run("closed", {"INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_EQ(r.out, "returned, errno 42\n");
}

// A message longer than a line is cut to fit it, newline included, and
// ends in "..." to say so.
TEST_F(Report, CutsAnOverlongMessage) {
    const Outcome r = run("long", {"INSREMQUE_CHECK_KEEP_GOING=1"});
    const std::string pid = "==" + std::to_string(r.pid) + "== ";
    const std::string cut = pid + std::string(315 - pid.size(), 'm') + "...\n";
    // With no call site, with one in no object, and with one whose object
    // finds no room left on the line.
    EXPECT_EQ(r.err.substr(0, 3 * cut.size()), cut + cut + cut);
}

// The summary is each process's own: a child after fork that refuses
// nothing writes none, and a process with no refusal writes none.
TEST_F(Report, SumsUpEachProcessAlone) {
    const Outcome forked = run("fork", {"INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_MATCH(forked.err, null_refusal + null_refusal +
                                 PID "insremque: refused calls in process " +
                                 std::to_string(forked.pid) + ": 2\n");
    const Outcome quiet = run("none", {"INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_TRUE(quiet.exited(0));
    EXPECT_EQ(quiet.err, "");
}

// The decimal number `n` + 2^64, which wraps round to `n` in 64 bits.
std::string plus_2_to_the_64(const std::string &n) {
    std::string a = "18446744073709551616", b = n, sum;
    if (b.size() < a.size()) b.insert(0, a.size() - b.size(), '0');
    if (a.size() < b.size()) a.insert(0, b.size() - a.size(), '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const int d = (a[i] - '0') + (b[i] - '0') + carry;
        sum.insert(sum.begin(), static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return carry != 0 ? "1" + sum : sum;
}

// The log that insremque-check opened, handed over as FD:DEV:INO: used as
// it is, where it is the file named; anything else gets a warning, and the
// reports go to standard error.
TEST_F(Report, AdoptsTheHandedOverLog) {
    const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
    const std::string n = std::to_string(fd), other = std::to_string(fd + 1);
    // Over INSREMQUE_CHECK_LOG, which would open another file by name.
    const Outcome good = run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1",
                                       "INSREMQUE_CHECK_LOG_FD=" + n + ":" + dev + ":" + ino,
                                       "INSREMQUE_CHECK_LOG=" + log_ + ".other"});
    EXPECT_EQ(good.err, "");
    EXPECT_MATCH(read_file(log_), one_null_refusal);
    EXPECT_NE(access((log_ + ".other").c_str(), F_OK), 0);
    // A number of every digit that its type holds: an inode number may take
    // all 64 bits (here, zeros make it as long); one past them is refused,
    // not wrapped round to the file's.
    const std::string zeros(20, '0');
    const Outcome padded =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1",
                      "INSREMQUE_CHECK_LOG_FD=" + n + ":" + dev + ":" + zeros + ino});
    EXPECT_EQ(padded.err, "");
    // Values that the command never sets: a warning at load.
    for (const std::string &value :
         {n + ":" + dev, n + ":" + dev + ":", n + ":" + dev + ":" + ino + "x",
          "x" + n + ":" + dev + ":" + ino, std::string(), n + "-" + dev + "-" + ino,
          n + ":" + dev + ":" + plus_2_to_the_64(ino), n + ":" + dev + ":" + ino + ":",
          n + ":" + dev + ":" + ino + ":1x",
          std::to_string(fd + (1LL << 32)) + ":" + dev + ":" + ino}) {
        const Outcome r =
            run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + value});
        EXPECT_MATCH(r.err, PID "insremque: INSREMQUE_CHECK_LOG_FD=" + value +
                                " is not the log that insremque-check opened; reports go to "
                                "standard error\n" +
                                one_null_refusal);
    }
    // A descriptor that is not that file, in the process or in its parent
    // (this one): nothing at load; the reports go to standard error, and
    // say why first.
    const std::string lost = PID "insremque: the log that insremque-check opened is not open in "
                                 "this process; reports go to standard error\n";
    for (const std::string &value :
         {n + ":" + dev + ":" + std::to_string(st.st_ino + 1),
          n + ":" + std::to_string(st.st_dev + 1) + ":" + ino, other + ":" + dev + ":" + ino}) {
        const Outcome r =
            run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + value});
        EXPECT_MATCH(r.err, lost + one_null_refusal) << value;
        const Outcome quiet =
            run("none", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + value});
        EXPECT_EQ(quiet.err, "") << value;
    }
    // Closed before the program ran, as Python's subprocess does: opened
    // again through the parent's descriptor, and the reports go to it.
    std::remove(log_.c_str());
    const int again = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(again, 0);
    ASSERT_EQ(fstat(again, &st), 0);
    const std::string handed =
        std::to_string(again) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    closed_ = {again};
    const Outcome reopened =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + handed});
    EXPECT_EQ(reopened.err, "");
    EXPECT_MATCH(read_file(log_), one_null_refusal);
    // The same where a lower number is free too: the log put back at its.
    ASSERT_EQ(ftruncate(again, 0), 0);
    closed_ = {fd, again};
    const Outcome lower =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + handed});
    EXPECT_EQ(lower.err, "");
    EXPECT_MATCH(read_file(log_), one_null_refusal);
    // The same where the program has another file under that number: the
    // log under one of its own.
    ASSERT_EQ(ftruncate(again, 0), 0);
    closed_.clear();
    replaced_ = {again};
    const Outcome elsewhere =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + handed});
    EXPECT_EQ(elsewhere.err, "");
    EXPECT_MATCH(read_file(log_), one_null_refusal);
    replaced_.clear();
    closed_ = {again};
    // With the parent's closed too: through the run's first process, which
    // the value names (here a child of this one's that holds it).
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ignored;
    ASSERT_EQ(read(ready[0], &ignored, 1), 0); // (its copy of the pipe gone: it holds the log)
    close(ready[0]);
    close(again);
    ASSERT_EQ(truncate(log_.c_str(), 0), 0);
    const Outcome held =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1",
                      "INSREMQUE_CHECK_LOG_FD=" + handed + ":" + std::to_string(holder)});
    EXPECT_EQ(held.err, "");
    EXPECT_MATCH(read_file(log_), one_null_refusal);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // And where no one has it: standard error, with why.
    for (const std::string &value : {handed, handed + ":" + std::to_string(holder)}) {
        const Outcome gone =
            run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG_FD=" + value});
        EXPECT_MATCH(gone.err, lost + one_null_refusal) << value;
    }
    closed_.clear();
    close(fd);
}

// A log that cannot take the lines (a full disk) gives them to standard
// error.
TEST_F(Report, FallsBackWhenTheLogFails) {
    const Outcome r =
        run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=/dev/full"});
    EXPECT_MATCH(r.err, one_null_refusal);
}

// A program whose path is longer than the line keeps the offset that
// addr2line needs: the path gives up its start, marked "...".  One whose
// path is longer than the reader of /proc/self/maps takes in a line gets
// the address alone, not a path cut short.
TEST_F(Report, KeepsTheOffsetOfALongPath) {
    const std::string long_site = "remque: null element \\(called from 0x[0-9a-f]+, "
                                  "\\.\\.\\.[d/]+/report_child\\+0x[0-9a-f]+\\)\n";
    for (int depth : {4, 11}) {
        std::string dir = base_ + ".d";
        std::filesystem::remove_all(dir);
        for (int i = 0; i < depth; ++i, dir += "/" + std::string(90, 'd'))
            ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir;
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        program_ = dir + "/report_child";
        std::filesystem::copy_file(INSREMQUE_REPORT_CHILD, program_);
        const Outcome r = run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1"});
        EXPECT_MATCH(
            r.err,
            PID +
                (depth == 4 ? long_site : "remque: null element \\(called from 0x[0-9a-f]+\\)\n") +
                one_refused)
            << "a path of " << program_.size() << " bytes";
        EXPECT_LE(r.err.find('\n'), 319u);
    }
}

// A path that just fits, with the offset's room, is written whole; a byte
// longer, it gives up its start.  Where it just fits depends on the line
// before it (the process ID's and the call site's digits), which a first
// run measures; where a later run's differs, the three are made again.
TEST_F(Report, WritesAPathWholeWhereItJustFits) {
    const auto program_at = [this](std::size_t length) {
        std::string dir = base_ + ".d";
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        const std::string name = "/report_child";
        ASSERT_GT(length, dir.size() + 1 + name.size());
        std::size_t pad = length - dir.size() - name.size();
        while (pad > 0) { // components of at most 200 bytes, each after a '/'
            const std::size_t n = pad > 201 ? 100 : pad - 1; // (never an empty one)
            dir += "/" + std::string(n, 'p');
            pad -= n + 1;
            ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir;
        }
        program_ = dir + name;
        ASSERT_EQ(program_.size(), length);
        std::filesystem::copy_file(INSREMQUE_REPORT_CHILD, program_);
    };
    // The length of the line before the path's ", ", in a run's first line.
    const auto before_path = [](const Outcome &r) {
        return r.err.substr(0, r.err.find('\n')).find(", ");
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        program_at(base_.size() + 40);
        ASSERT_FALSE(HasFailure());
        const std::size_t before = before_path(run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1"}));
        ASSERT_NE(before, std::string::npos);
        // The line holds 319 bytes; the offset's room is ", +0x)" and its
        // digits.
        const std::size_t fits = 319 - before - (sizeof ", +0x)" + 2 * sizeof(void *));
        std::string line[2], path[2];
        bool alike = true;
        for (int longer = 0; longer < 2; ++longer) {
            program_at(fits + static_cast<std::size_t>(longer));
            ASSERT_FALSE(HasFailure());
            const Outcome r = run("errno", {"INSREMQUE_CHECK_KEEP_GOING=1"});
            line[longer] = r.err.substr(0, r.err.find('\n'));
            path[longer] = program_;
            alike = alike && before_path(r) == before;
        }
        if (!alike) continue; // a process ID of another length
        EXPECT_NE(line[0].find(", " + path[0] + "+0x"), std::string::npos) << line[0];
        // "..." and as much of the path's end as the room that just held
        // the whole of a shorter one.
        EXPECT_NE(line[1].find(", ..." + path[1].substr(4) + "+0x"), std::string::npos) << line[1];
        for (const std::string &l : line) EXPECT_MATCH(l, ".*\\+0x[0-9a-f]+\\)");
        return;
    }
    FAIL() << "the line before the path was of another length in every attempt";
}

// The helper that names a report's callers gets the process, the thread,
// the call site and how many callers to name, and writes where the report
// goes.  None runs for INSREMQUE_CHECK_CALLERS=0, for a helper that cannot
// be run, or for a report with no call site; a set-group-ID program runs
// the installed one alone, never one that its environment names, and
// opens no log that it names either.
TEST_F(Report, RunsTheHelperThatNamesTheCallers) {
    const std::string dir = base_ + ".d", helper = dir + "/helper", text = dir + "/text",
                      slow = dir + "/slow";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    { std::ofstream(helper) << "#!/bin/sh\necho \"helper $*\"\n"; }
    { std::ofstream(text) << "#!/bin/sh\necho \"helper $*\"\n"; }
    { std::ofstream(slow) << "#!/bin/sh\n/bin/sleep 0.2\necho \"helper $*\"\n"; }
    ASSERT_EQ(chmod(dir.c_str(), 0755) | chmod(helper.c_str(), 0755) | chmod(text.c_str(), 0644) |
                  chmod(slow.c_str(), 0755),
              0);
    // (A path that a line has no room for; and one whose first 319 bytes,
    // what a line holds, name a helper.)
    std::string deep = dir;
    while (deep.size() < 330) deep += "/.";
    std::string cut = dir;
    while (319 - cut.size() - 1 > 250) cut += "/.";
    cut += "/" + std::string(319 - cut.size() - 1, 'h');
    std::filesystem::copy_file(helper, cut);
    ASSERT_EQ(chmod(cut.c_str(), 0755), 0);
    cut += "-and-more";
    // A copy of /bin/sh whose interpreter is a file too short to be a
    // program: exec fails with EIO.
    const std::string uninterpreted = dir + "/uninterpreted";
    char interpreter[] = "/tmp/insremque-XXXXXX";
    const int made = mkstemp(interpreter);
    ASSERT_GE(made, 0);
    ASSERT_EQ(write(made, "no program\n", 11), 11);
    ASSERT_EQ(fchmod(made, 0755), 0);
    close(made);
    {
        std::string elf = read_file("/bin/sh");
        const std::size_t at = elf.find("/ld-linux"), from = elf.rfind('\0', at) + 1;
        ASSERT_NE(at, std::string::npos);
        const std::size_t room = elf.find('\0', at) - from;
        ASSERT_LE(std::strlen(interpreter), room);
        elf.replace(from, room,
                    std::string(interpreter) + std::string(room - std::strlen(interpreter), '\0'));
        std::ofstream(uninterpreted, std::ios::binary) << elf;
    }
    ASSERT_EQ(chmod(uninterpreted.c_str(), 0755), 0);
    const std::string use = "INSREMQUE_CHECK_STACK_HELPER=" + helper;
    // The report, and the helper's line with the process twice (its main
    // thread) and the call site, written by the process with its prefix;
    // or the line that says why no helper ran.
    const auto ran = [](const char *callers, const std::string &why = "") {
        return std::string("==([0-9]+)== remque: null element \\(called from (0x[0-9a-f]+), "
                           "[^ ]*\\)\n") +
               (callers != nullptr ? "==\\1==helper \\1 \\1 \\2 " + std::string(callers) + "\n"
                                   : "") +
               (why.empty() ? "" : "==\\1==    \\(no callers: " + why + "\\)\n") +
               PID "insremque: refused calls in process \\1: 1\n";
    };
    const auto cannot_run = [](const std::string &path, const char *error) {
        std::string quoted;
        for (char c : path) {
            if (std::strchr(".()[]*+?^$|\\", c) != nullptr) quoted += '\\';
            quoted += c;
        }
        return "cannot run " + quoted + ": " + error;
    };
    const auto warning = [](const char *value) {
        return PID "insremque: INSREMQUE_CHECK_CALLERS=" + std::string(value) +
               " is not a number from 0 to 100: reports name 8 callers\n";
    };
    // (A path cut short in the line keeps its reason.)
    const std::string cut_short = "cannot run /[^\n]*\\.\\.\\.: ENAMETOOLONG";
    const struct {
        std::vector<std::string> vars;
        const char *callers; // what the helper is asked for; null: not run
        const char *warns;   // the value that gets a warning
        std::string why;     // why no helper ran, where one was named
    } rows[] = {
        {{use}, "8", nullptr, ""},
        {{use, "INSREMQUE_CHECK_CALLERS=3"}, "3", nullptr, ""},
        {{use, "INSREMQUE_CHECK_CALLERS=100"}, "100", nullptr, ""},
        {{use, "INSREMQUE_CHECK_CALLERS=0"}, nullptr, nullptr, ""},
        {{use, "INSREMQUE_CHECK_CALLERS=101"}, "8", "101", ""},
        {{use, "INSREMQUE_CHECK_CALLERS=3x"}, "8", "3x", ""},
        {{"INSREMQUE_CHECK_STACK_HELPER=" + text}, nullptr, nullptr, cannot_run(text, "EACCES")},
        {{"INSREMQUE_CHECK_STACK_HELPER=" + dir + "/missing"},
         nullptr,
         nullptr,
         cannot_run(dir + "/missing", "ENOENT")},
        {{"INSREMQUE_CHECK_STACK_HELPER=" + deep + "/helper"}, nullptr, nullptr, cut_short},
        {{"INSREMQUE_CHECK_STACK_HELPER=" + cut}, nullptr, nullptr, cut_short},
        // It passes access(2), but cannot be run.
        {{"INSREMQUE_CHECK_STACK_HELPER=" + dir}, nullptr, nullptr, cannot_run(dir, "EACCES")},
        // Nor can a program whose interpreter is no program: an error
        // without a name here.
        {{"INSREMQUE_CHECK_STACK_HELPER=" + uninterpreted},
         nullptr,
         nullptr,
         cannot_run(uninterpreted, "error 5")},
    };
    for (const auto &row : rows) {
        std::vector<std::string> vars = row.vars;
        vars.emplace_back("INSREMQUE_CHECK_KEEP_GOING=1");
        const Outcome r = run("errno", vars);
        EXPECT_TRUE(r.exited(0)) << row.vars.back() << ": " << r.status;
        EXPECT_MATCH(r.err, (row.warns ? warning(row.warns) : "") + ran(row.callers, row.why))
            << row.vars.back();
    }
    std::remove(interpreter);
    // No descriptor left to run it with: the report, and why.
    const Outcome full = run("nofiles", {use, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_MATCH(full.err, PID "remque: null element \\(called from 0x[0-9a-f]+\\)\n" PID
                               "   \\(no callers: cannot start insremque-stack: EMFILE\\)\n" +
                               std::string(one_refused));
    // Descriptors for the gate, and none for the helper's output: why, and
    // none of them kept.
    const Outcome few = run("fewfiles", {use, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_MATCH(few.out, "descriptors ([0-9]+) \\1\n");
    EXPECT_MATCH(few.err, null_refusal +
                              PID "   \\(no callers: cannot start insremque-stack: EMFILE\\)\n" +
                              one_refused);
    // Signals while the report waits for a slow helper: it waits on.
    const Outcome alarmed =
        run("alarmed", {"INSREMQUE_CHECK_STACK_HELPER=" + slow, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_EQ(alarmed.out, "interrupted: yes\n");
    EXPECT_MATCH(alarmed.err, ran("8"));
    // In a program that lets its children be reaped unwaited for.
    const Outcome unwaited = run("unwaited", {use, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_EQ(unwaited.out, "returned\n");
    EXPECT_MATCH(unwaited.err, ran("8"));
    // With standard error closed (and standard input, whose number the
    // helper's gate would take), nowhere: not to the program's output.
    closed_ = {0};
    const Outcome closed = run("closed", {use, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_EQ(closed.out, "returned, errno 42\n");
    // Into the log, beside the report.
    const Outcome logged =
        run("errno", {use, "INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    EXPECT_EQ(logged.err, "");
    EXPECT_MATCH(read_file(log_), ran("8"));
    // Only the report with a call site.
    const Outcome unplaced = run("short", {use, "INSREMQUE_CHECK_KEEP_GOING=1"});
    EXPECT_MATCH(unplaced.err, PID "insque: m\n" PID "insque: m \\(called from 0x10\\)\n"
                                   "==[0-9]+==helper [0-9]+ [0-9]+ 0x10 8\n" PID
                                   "insremque: refused calls in process [0-9]+: 2\n");
    // (Set-group-ID, so that the process may still write what a coverage
    // build counts; making the copy needs root.)
    if (geteuid() != 0) return;
    program_ = dir + "/report_child";
    std::filesystem::copy_file(INSREMQUE_REPORT_CHILD, program_);
    ASSERT_EQ(chown(program_.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(program_.c_str(), 02755), 0);
    std::remove(log_.c_str());
    const Outcome secure =
        run("errno", {use, "INSREMQUE_CHECK_KEEP_GOING=1", "INSREMQUE_CHECK_LOG=" + log_});
    EXPECT_TRUE(secure.exited(0)) << secure.status;
    // (The callers' lines are the installed helper's, where one is
    // installed: a machine that has the package, say; else why not.)
    EXPECT_MATCH(secure.err,
                 null_refusal +
                     "(" PID "   (at|by) [^\n]*\n)*(" PID
                     "   \\(no callers: cannot run /[^\n]*/insremque-stack: ENOENT\\)\n)?" +
                     one_refused);
    EXPECT_NE(access(log_.c_str(), F_OK), 0) << "a log that the environment named";
}

// Whatever the program does around a refusal, its report ends, names the
// callers or says why not, and leaves the program as it was.  (The helper
// here is a script that names its arguments.)
TEST_F(Report, EndsAndSaysWhyWhateverTheProgramDoes) {
    const std::string dir = base_ + ".d";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const auto script = [&](const char *name, const std::string &text) {
        const std::string path = dir + "/" + name;
        { std::ofstream(path) << "#!/bin/sh\n" << text; }
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return "INSREMQUE_CHECK_STACK_HELPER=" + path;
    };
    const std::string helper = script("helper", "echo \"helper $*\"\n"),
                      slow = script("slow", "sleep 0.3\necho \"helper $*\"\n");
    const std::string going = "INSREMQUE_CHECK_KEEP_GOING=1";
    // (ThreadSanitizer makes vfork a fork: the child has memory of its own,
    // and its summary; and it waits for ever to join a thread that a raw
    // exit ended.)
#if defined(__SANITIZE_THREAD__)
    constexpr bool vfork_is_fork = true;
#elif defined(__has_feature)
    constexpr bool vfork_is_fork = __has_feature(thread_sanitizer);
#else
    constexpr bool vfork_is_fork = false;
#endif
    constexpr bool thread_sanitizer = vfork_is_fork;
    const std::string vfork_summary = vfork_is_fork ? one_refused : "";
    // (A sanitizer's leak check at exit cannot run where these rows put the
    // program: under a filter or a tracer, in a namespace, with threads
    // that it cannot stop; what they check is not a leak.)
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    // The report, then the helper's line or the reason.
    const std::string report =
        PID "remque: null element \\(called from 0x[0-9a-f]+(, [^\n]*)?\\)\n";
    const std::string named = report + "==[0-9]+==helper [0-9]+ [0-9]+ 0x[0-9a-f]+ 8\n";
    const auto why = [&](const std::string &reason) {
        return report + PID "   \\(no callers: " + reason + "\\)\n";
    };
    const struct {
        const char *scenario;
        std::string helper, err, out;
    } rows[] = {
        // Two at once: each report with its own helper's line.
        {"threads", slow, named + named + PID "insremque: refused calls in process [0-9]+: 2\n",
         ""},
        // Its helper reaped by a thread of the program's, which waits for
        // any child (after the helper closed its end of the pipe).
        {"reaper", script("closing", "echo \"helper $*\"\nexec >&-\nsleep 0.2\n"),
         named + one_refused, ""},
        // A fork while another thread reports: the child's report does not
        // wait for the lock that its copy of the thread held.  (The two
        // processes' lines may come in any order.)
        {"forked", slow, "", "child 0\n"},
        // A fork child that the C library did not make: its refusal its own.
        {"rawfork", helper, named + one_refused, ""},
        // The helper is no child that the program hears of or waits for.
        {"sigchld", helper, named + one_refused, "SIGCHLD 0, waitpid -1\n"},
        // A tracer already: no helper, which it would take for a thread
        // or a fork of the program's.
        {"traced", helper,
         why("the thread is traced already \\(by a debugger, say\\)") + one_refused, ""},
        // Standard error full and non-blocking: waited for, as a blocking
        // write would wait.
        {"nonblocking", helper, "", ""},
        // A fault handler's report in the middle of the report: at once,
        // without callers.
        {"nested", script("faulting", "kill -SEGV $1\nsleep 0.2\necho \"helper $*\"\n"),
         report + why("a report of this thread's was under way") +
             "==[0-9]+==helper [^\n]*\n" PID "insremque: refused calls in process [0-9]+: 2\n",
         ""},
        // A report whose thread ended in it, with the lock: the next takes
        // the lock as soon as the thread is gone.
        {"abandoned", helper, named + one_refused, "waited less than 4 s\n"},
        // A vfork child's refusal is its own, not its parent's to count.
        {"vfork", helper, named + vfork_summary, "child [0-9]+\n"},
        {"sigpipe", helper, "", "survived\n"},
        {"pending", helper, named + one_refused, "pending: yes\n"},
        {"seccomp", helper,
         why("the process runs under a seccomp filter, which may forbid the helper") + one_refused,
         ""},
        {"errno", script("silent", "exit 0\n"), why("insremque-stack wrote nothing") + one_refused,
         "errno 42\n"},
        {"errno", script("killed", "kill -9 $$\n"),
         why("insremque-stack was killed by a signal") + one_refused, "errno 42\n"},
        // Control characters, and a last line with no newline.
        {"errno", script("control", "printf 'a\\tb\\177c\\037d\\nno newline'\n"),
         report + "==[0-9]+==a\\?b\\?c\\?d\n==[0-9]+==no newline\n" + one_refused, "errno 42\n"},
        // A line longer than a report line keeps its start, and says so.
        {"errno", script("long", "printf '%0400d\\n' 0\n"),
         report + "==[0-9]+==0{300,}\\.\\.\\.\n" + one_refused, "errno 42\n"},
    };
    for (const auto &row : rows) {
        if (thread_sanitizer && std::strcmp(row.scenario, "abandoned") == 0) continue;
        const Outcome r = run(row.scenario, {row.helper, going, no_leak_check});
        EXPECT_TRUE(r.exited(0)) << row.scenario << ": " << r.status;
        if (!row.err.empty()) {
            EXPECT_MATCH(r.err, row.err) << row.scenario;
        }
        if (!row.out.empty()) {
            EXPECT_MATCH(r.out, row.out) << row.scenario;
        }
    }
    const Outcome forked = run("forked", {slow, going, no_leak_check});
    EXPECT_EQ(std::count(forked.err.begin(), forked.err.end(), '\n'), 8) << forked.err;
    // Held up by another thread's report for longer than any helper takes
    // (a log that no one reads for 9 s): the report without its callers.
    const Outcome blocked = run("blocked", {helper, going, no_leak_check});
    EXPECT_NE(blocked.err.find("    (no callers: another report of this process's did not end in "
                               "time)\n"),
              std::string::npos)
        << blocked.err;
    // More at once than one wait takes (40 of 0.25 s): each waits for as
    // long as the lock changes hands, and all have their callers.
    const Outcome many =
        run("many", {script("quarter", "sleep 0.25\necho \"helper $*\"\n"), going, no_leak_check});
    EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 81) << many.err;
    EXPECT_EQ(many.err.find("no callers"), std::string::npos) << many.err;
    // A vfork child while another thread of its parent's reports: it waits
    // for that report, whose lock it shares, and the two stay apart.
    const Outcome vforked = run("vfork-report", {slow, going, no_leak_check});
    if (!vfork_is_fork) {
        EXPECT_MATCH(vforked.err, named + named + one_refused);
    }
    // Standard error full and non-blocking, as above: the whole report.
    const Outcome nonblocking = run("nonblocking", {helper, going, no_leak_check});
    EXPECT_MATCH(nonblocking.err, named + one_refused);
    // Before the library's constructor: the options read then.
    const Outcome early = run("none", {helper, going, no_leak_check, "REPORT_CHILD_EARLY=1"});
    EXPECT_MATCH(early.err, named + one_refused);
    // (A line at its full length: 319 bytes and the newline.)
    const Outcome long_line =
        run("errno", {script("long", "printf '%0400d\\n' 0\n"), going, no_leak_check});
    const std::size_t start = long_line.err.find("\n") + 1;
    EXPECT_EQ(long_line.err.find('\n', start) - start, 318u) << long_line.err;
    // A helper that never ends: killed at the time limit, with what it
    // started, and the report says so.
    const std::string pids = dir + "/endless.pids";
    const Outcome endless =
        run("errno", {script("endless", "echo $$ >" + pids + "\nsleep 100 &\necho $! >>" + pids +
                                            "\ntrap '' TERM ALRM\nwait\n"),
                      going});
    EXPECT_MATCH(endless.err, why("insremque-stack did not finish within 6 s") + one_refused);
    std::ifstream listed(pids);
    for (long pid; listed >> pid;) {
        // (A zombie that no one reaped is not running; one killed may take
        // a moment to be one.)
        std::string state = "R";
        for (int tries = 0; tries < 100 && state != "Z"; ++tries) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            long ignored;
            std::string name;
            if (!(stat >> ignored >> name >> state)) state = "Z";
            if (state != "Z") usleep(10000);
        }
        EXPECT_EQ(state, "Z") << "the helper's " << pid;
    }
    // A log that is gone: said once, before the first report.
    const Outcome lost =
        run("two", {helper, going, no_leak_check, "INSREMQUE_CHECK_LOG_FD=1023:1:1"});
    EXPECT_MATCH(lost.err,
                 PID "insremque: the log that insremque-check opened is not open in this "
                     "process; reports go to standard error\n(" PID "[^\n]*\n|==[0-9]+==helper "
                     "[^\n]*\n)+");
    EXPECT_EQ(lost.err.find("is not open", lost.err.find("is not open") + 1), std::string::npos);
    // What only root can make: a process that changed its user, or has no
    // process left to start, or is in a chroot or a PID namespace without
    // its /proc; and root's own process, not dumpable, which the helper
    // may trace all the same.
    if (geteuid() != 0) GTEST_SKIP() << "the rest needs root";
    const struct {
        const char *scenario;
        std::string err;
    } as_root[] = {
        {"setuid", why("the process is not dumpable \\(it changed its user or group\\)")},
        {"nproc", why("cannot start insremque-stack: EAGAIN")},
        {"chroot", why("/proc is not mounted")},
        {"pidns", why("/proc belongs to another PID namespace")},
        {"undumpable", named},
    };
    const std::string open_helper = "INSREMQUE_CHECK_STACK_HELPER=" + dir + "/helper";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const auto &row : as_root) {
        const Outcome r = run(row.scenario, {open_helper, going, no_leak_check});
        EXPECT_TRUE(r.exited(0)) << row.scenario << ": " << r.status;
        EXPECT_MATCH(r.err, row.err + "(" + std::string(one_refused) + ")?") << row.scenario;
    }
}

} // namespace
