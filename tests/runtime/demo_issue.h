#pragma once
// The integration tests' need of the demo issue (scripts/build-issue BUILD builds it into
// BUILD/issue): where it is missing they are skipped, saying how to build it, except on a CI
// machine, where a missing demo issue is a failure and not a dozen quiet skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kalmir::testing_support {

// True when CI is set to anything but "", "0" or "false", as CI services set it.
inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    const std::string_view v(ci);
    return !v.empty() && v != "0" && v != "false";
}

inline constexpr const char* kBuildDemoIssue = " (make issue, or scripts/build-issue BUILD, builds it)";

}  // namespace kalmir::testing_support

// Ends the test, or the SetUp it is in, when `present` is false: skipped, or failed on CI.
// `where` names the folder looked in.
#define KALMIR_NEED_DEMO_ISSUE(present, where)                                                      \
    if (present) {                                                                                  \
    } else if (::kalmir::testing_support::runningInCi())                                            \
        FAIL() << "no demo issue in " << (where) << ::kalmir::testing_support::kBuildDemoIssue;    \
    else                                                                                            \
        GTEST_SKIP() << "no demo issue in " << (where) << ::kalmir::testing_support::kBuildDemoIssue
