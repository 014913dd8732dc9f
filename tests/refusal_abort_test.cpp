// SPDX-License-Identifier: MIT
// The checked archive's own report step: one line on standard error, then
// abort().  No replacement is linked into this program.
#include <insremque.h>

#include "own_symbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Rec {
    Rec *next;
    Rec *prev;
};

TEST(DefaultRefusal, SymbolsAreThisLibrarys) {
    EXPECT_TRUE(insremque_test_own_symbols(insque, remque));
}

TEST(DefaultRefusal, ReportsOneLineAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The line alone: no helper names the callers, though one be
    // installed (the child that each death test runs reads this).
    ASSERT_EQ(setenv("INSREMQUE_CHECK_STACK_HELPER", "", 1), 0);
    Rec a{nullptr, nullptr}, b{nullptr, nullptr}, c{nullptr, nullptr};
    insque(&a, nullptr);
    insque(&b, &a);
    insque(&c, &b);
    remque(&b);
    // Each line names the call site: its return address, and the object
    // and offset for addr2line.
    // (A path that the line has no room for gives up its start, marked "...".)
    const std::string site = " \\(called from 0x[0-9a-f]+, (/|\\.\\.\\.)[^ ]*\\+0x[0-9a-f]+\\)\n$";
    // Each line begins with the process's ID.
    const std::string pid = "^==[0-9]+== ";
    EXPECT_DEATH(remque(&b), pid +
                                 "remque: corrupted queue: successor 0x[0-9a-f]+ of element "
                                 "0x[0-9a-f]+ links back to 0x[0-9a-f]+, not to the element "
                                 "\\(removed twice, or relinked by another queue\\?\\)" +
                                 site);
    EXPECT_DEATH(insque(&c, &a), pid +
                                     "insque: double insert: element 0x[0-9a-f]+ already follows "
                                     "predecessor 0x[0-9a-f]+" +
                                     site);
    EXPECT_DEATH(remque(nullptr), pid + "remque: null element" + site);
}

} // namespace
