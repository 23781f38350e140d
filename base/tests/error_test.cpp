/*
 * Pins down how errors travel through NB_TRY and base::context, and how NB_VERIFY and
 * NB_UNREACHABLE end the process. The small functions at the top each use the macro in a different
 * setting: in a loop, as a bare statement, with a move-only value and on a platform result. The
 * tests then compare the values and the exact error texts that come out.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/error.hpp"
#include "base/verify.hpp"

namespace {

base::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return base::fail("not a digit: {}", c);
    return c - '0';
}

base::Result<int> sum_digits(std::string_view s) {
    int total = 0;
    // The first bad character returns from sum_digits itself, so for "1x3" the 3 is never looked
    // at.
    for (char c : s) total += NB_TRY(parse_digit(c));
    return total;
}

base::Result<> check(bool ok) {
    if (!ok) return base::fail("refused");
    return {};
}

base::Result<std::string> checked_twice(bool first, bool second) {
    NB_TRY(check(first));
    // Only the second check gets the prefix, which lets the test tell from the text which of the
    // two failed.
    NB_TRY(base::context(check(second), "second"));
    return std::string("both");
}

base::Result<std::unique_ptr<int>> boxed(int v) { return std::make_unique<int>(v); }

base::Result<int> unbox(int v) {
    std::unique_ptr<int> p = NB_TRY(boxed(v));
    return *p + 1;
}

platform::SysResult<int> sys(int err) {
    if (err) return platform::sys_fail("pipe2", err);
    return 7;
}

base::Result<int> through_sys(int err) { return NB_TRY(sys(err)) * 2; }

}  // namespace

TEST(Try, PassesValuesAndErrorsUp) {
    EXPECT_EQ(sum_digits("123"), 6);
    EXPECT_EQ(sum_digits("1x3").error().to_string(), "not a digit: x");
    EXPECT_EQ(checked_twice(true, true), "both");
    EXPECT_EQ(checked_twice(false, true).error().to_string(), "refused");
    EXPECT_EQ(checked_twice(true, false).error().to_string(), "second: refused");
    EXPECT_EQ(unbox(4), 5);  // move-only values pass through
    EXPECT_EQ(through_sys(0), 14);
    EXPECT_EQ(through_sys(24).error().to_string(), "pipe2: Too many open files (os error 24)");
    auto in_lambda = [](char c) -> base::Result<int> { return NB_TRY(parse_digit(c)) * 10; };
    EXPECT_EQ(in_lambda('4'), 40);
    EXPECT_FALSE(in_lambda('a'));
}

TEST(Try, EvaluatesItsArgumentOnce) {
    int calls = 0;
    auto once = [&]() -> base::Result<int> {
        // A macro that expanded its argument twice would leave calls at 2.
        auto counted = [&]() -> base::Result<int> { return ++calls; };
        return NB_TRY(counted());
    };
    EXPECT_EQ(once(), 1);
    EXPECT_EQ(calls, 1);
}

TEST(Try, SystemErrorsConvertWithContext) {
    base::Result<int> r = base::context(sys(2), "cannot run git");
    EXPECT_EQ(r.error().to_string(), "cannot run git: pipe2: No such file or directory (os error 2)");
    EXPECT_EQ(base::context(sys(0), "unused"), 7);
}

TEST(VerifyDeathTest, AbortsWithFileLineAndMessage) {
    // This style runs the death test in a freshly started process rather than a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::size_t index = 5;
    EXPECT_DEATH(NB_VERIFY(index < 3, "row {} of {}", index, 3), R"(error_test\.cpp:[0-9]+: row 5 of 3)");
    EXPECT_DEATH(NB_VERIFY(index < 3), R"(error_test\.cpp:[0-9]+: check failed: index < 3)");
    EXPECT_DEATH(NB_UNREACHABLE("state {}", 9), R"(error_test\.cpp:[0-9]+: state 9)");
    EXPECT_DEATH(NB_UNREACHABLE(), R"(error_test\.cpp:[0-9]+: unreachable)");
    // A check that holds must let the test run on to its end.
    NB_VERIFY(index == 5, "never printed");
}
