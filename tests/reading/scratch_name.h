// A scratch folder name of its own for the running test: ctest runs the cases
// of one program side by side, each in its own process.
#pragma once
#include <ctype.h>

#include <string>

#include <gtest/gtest.h>

namespace readtest {

inline std::string ScratchName(const std::string &base) {
    std::string name = base;
    if (const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += std::string("-") + info->test_suite_name() + "-" + info->name();
    }
    for (char &c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    return name;
}

}  // namespace readtest
