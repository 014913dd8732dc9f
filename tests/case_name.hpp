// SPDX-License-Identifier: MIT
// Names table-driven GoogleTest cases after their description: spaces and
// punctuation become underscores.
#ifndef INSREMQUE_TEST_CASE_NAME_HPP
#define INSREMQUE_TEST_CASE_NAME_HPP

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &info) const {
        std::string n;
        for (const char *p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    }
};

#endif
