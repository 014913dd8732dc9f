// SPDX-License-Identifier: MIT
// The parent project's own GoogleTest test.
#include <gtest/gtest.h>

TEST(Parent, HasItsOwnTests) { SUCCEED(); }
