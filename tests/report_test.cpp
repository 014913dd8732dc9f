// SPDX-License-Identifier: MIT
// The checked archive's own report step, in a process that goes on: with
// INSREMQUE_CHECK_KEEP_GOING set, a refused call is reported (one line, one
// write) and returns with nothing written; INSREMQUE_CHECK_LOG sends the
// lines to a file, and standard error takes them when it is empty or cannot
// be opened.  No replacement report is linked into this program.
#include <insremque.h>

#include "own_symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

struct Rec {
    Rec *next;
    Rec *prev;
};

std::string hex(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
        setenv("INSREMQUE_CHECK_KEEP_GOING", "1", 1);
        // One file per test: ctest runs the tests at the same time.
        log_ = ::testing::TempDir() + "insremque-report-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(getpid()) + ".log";
        std::remove(log_.c_str());
    }
    void TearDown() override {
        unsetenv("INSREMQUE_CHECK_LOG");
        std::remove(log_.c_str());
    }
    std::string log_;
};

TEST_F(Report, KeepsGoingAndAppendsToTheLog) {
    setenv("INSREMQUE_CHECK_LOG", log_.c_str(), 1);
    Rec a{&a, &a}, b{nullptr, nullptr};
    insque(&b, &a);                 // a, b
    const Rec before_a = a, before_b = b;
    insque(&b, &a);                 // refused: b already follows a
    remque(nullptr);                // refused
    EXPECT_EQ(std::memcmp(&a, &before_a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&b, &before_b, sizeof b), 0);
    EXPECT_EQ(read_file(log_), "insque: double insert: element " + hex(&b) +
                                   " already follows predecessor " + hex(&a) +
                                   "\nremque: null element\n");
}

// A null link is written as printf writes it.
TEST_F(Report, WritesANullLinkAsNil) {
    setenv("INSREMQUE_CHECK_LOG", log_.c_str(), 1);
    Rec a{nullptr, nullptr}, b{nullptr, nullptr}, x{nullptr, nullptr};
    a.next = &b; // b does not link back
    insque(&x, &a);
    EXPECT_EQ(read_file(log_), "insque: corrupted queue: successor " + hex(&b) +
                                   " of predecessor " + hex(&a) +
                                   " links back to (nil), not to the predecessor\n");
}

// Standard error takes the line when no usable log is named; a variable
// whose name only begins with the option's does not name one.
TEST_F(Report, FallsBackToStandardError) {
    // Read as INSREMQUE_CHECK_LOG, this would name the file "=x" in the
    // current directory, which can be opened.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
    setenv("INSREMQUE_CHECK_LOGS", "x", 1);
    for (const char *log : {"", "/nonexistent-directory/insremque.log", static_cast<const char *>(nullptr)}) {
        if (log) {
            setenv("INSREMQUE_CHECK_LOG", log, 1);
        } else {
            unsetenv("INSREMQUE_CHECK_LOG");
        }
        ::testing::internal::CaptureStderr();
        remque(nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "remque: null element\n")
            << "with INSREMQUE_CHECK_LOG=" << (log ? log : "(unset)");
    }
    unsetenv("INSREMQUE_CHECK_LOGS");
    std::remove("=x");
    ASSERT_EQ(chdir(here), 0);
}

} // namespace
