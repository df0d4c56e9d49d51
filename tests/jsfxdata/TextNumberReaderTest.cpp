/*
 * Tests the text number reader. readTextNumbers turns a whole text into its doubles in order,
 * skipping anything that does not start a number and stopping at the first NUL. convertNumber
 * reads a single number from the start of a view and reports how many bytes it used, including
 * leading white space. A table of cases covers hexadecimal, inf and nan words, signs, overflow,
 * underflow and long runs of white space. Separate tests pin the byte count, the untouched value
 * when nothing converts, the view's end as a hard limit, and a full stop as the decimal point
 * whatever the locale.
 */
#include "jsfx/TextNumberReader.h"

#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// name both labels failures and becomes the generated test name.
struct TextCase {
    const char* name;
    std::string text;
    std::vector<double> expected;  // NaN entries match any NaN
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds the long digit runs that the overflow and cancelling-exponent cases need.
std::string zeros(std::size_t count)
{
    return std::string(count, '0');
}

class ReadTextNumbers : public ::testing::TestWithParam<TextCase> {};

// Sizes are checked with ASSERT first, so the loop never indexes past expected; NaN is matched
// with isnan because NaN never equals itself.
TEST_P(ReadTextNumbers, GivesTheNumbersInOrder)
{
    const TextCase& c = GetParam();
    const std::vector<double> values = jsfx::readTextNumbers(c.text);
    ASSERT_EQ(values.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(c.expected[i]))
            EXPECT_TRUE(std::isnan(values[i])) << c.name << " value " << i;
        else
            EXPECT_EQ(values[i], c.expected[i]) << c.name << " value " << i;
    }
}

// Used in the table for entries that match any NaN.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Worked traces: "0xE2.5p+-2" reads 0xE2.5 = 226 + 5/16 = 226.3125, then "p" and "+" are skipped
// and "-2" is read; "0XaBp-4" is 171 / 16 = 10.6875; "1.5.5" reads 1.5 and then ".5"; in
// "information banana", "inf" is taken and "nan" is found inside "banana"; "0x 0xg" reads the zero
// of each and skips the x; 399 zeros then 1 with e400 is 1e-400 × 1e400 = 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadTextNumbers,
    ::testing::Values(
        TextCase{"mixed", "1, 2.5 abc -3e2", {1, 2.5, -300}},
        TextCase{"hexadecimal", "0x10 0X1p4 -0x.8 0xff", {16, 16, -0.5, 255}},
        TextCase{"hex prefix without digits reads the zero", "0x 0xg", {0, 0}},
        TextCase{"hex exponent with two signs ends the number", "0xE2.5p+-2 0x1p-", {226.3125, -2, 1}},
        TextCase{"capital letters", "0X1P+3 1E2 0XaBp-4", {8, 100, 10.6875}},
        TextCase{"stops at the first NUL", std::string("1 2\0 3 4", 8), {1, 2}},
        TextCase{"NUL first", std::string("\0 5", 3), {}},
        TextCase{"empty", "", {}},
        TextCase{"only garbage", "abc;;--..!?", {}},
        TextCase{"words inf and nan in any case", "inf -INFINITY NaN nAn(123)", {kInf, -kInf, kNan, kNan}},
        TextCase{"words hidden in garbage are taken like strtod takes them", "information banana", {kInf, kNan}},
        TextCase{"comma is no decimal point", "1,5", {1, 5}},
        TextCase{"two points", "1.5.5", {1.5, 0.5}},
        TextCase{"dangling exponent", "1e 2e+ 3E-x", {1, 2, 3}},
        TextCase{"plus sign and a sign pair", "+7 +-5 --6", {7, -5, -6}},
        TextCase{"white space of every kind", " \t\n\v\f\r8\r\n", {8}},
        TextCase{"bare point and point forms", ". .5 5.", {0.5, 5}},
        TextCase{"line per value", "0.25\n-0.5\n1e-3\n", {0.25, -0.5, 1e-3}},
        TextCase{"huge overflows to infinity", "1e999 -1e400 0x1p2000", {kInf, -kInf, kInf}},
        TextCase{"long digit run overflows", std::string(400, '9'), {kInf}},
        TextCase{"tiny underflows to zero", "1e-999 -1e-400 0x1p-2000", {0.0, -0.0, 0.0}},
        TextCase{"subnormal kept", "4.9406564584124654e-324", {std::numeric_limits<double>::denorm_min()}},
        TextCase{"largest finite", "1.7976931348623157e308", {std::numeric_limits<double>::max()}},
        TextCase{"many digits that cancel the exponent", "0." + zeros(399) + "1e400 1" + zeros(400) + "e-400", {1, 1}},
        TextCase{"zeros before the point do not overflow", zeros(500) + "1e-1", {0.1}},
        // Each run is stepped over once, not once per byte: a padded file of some megabytes
        // must not stall the load.
        TextCase{"long runs of white space", std::string(1 << 20, ' ') + "7" + std::string(1 << 20, '\n') + "-8" +
                     std::string(1 << 20, '\t'), {7, -8}},
        TextCase{"long run of white space before garbage", std::string(1 << 20, ' ') + "x 9", {9}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return velk::testing::testNameFrom(info.param.name); });

// Two leading spaces count toward the 9; "infinit" is not the full word, so only "inf" is taken, 3
// bytes.
TEST(ConvertNumber, ReportsHowManyBytesTheNumberTook)
{
    double value = -1;
    EXPECT_EQ(jsfx::convertNumber("  -12.5e1x", value), 9u);
    EXPECT_EQ(value, -125);
    EXPECT_EQ(jsfx::convertNumber("0x1fz", value), 4u);
    EXPECT_EQ(value, 31);
    EXPECT_EQ(jsfx::convertNumber("infinity!", value), 8u);
    EXPECT_EQ(jsfx::convertNumber("infinit", value), 3u);
}

TEST(ConvertNumber, LeavesTheValueAloneWhenNothingConverts)
{
    // None of these starts a number, so each reports 0 bytes and leaves 42 in place; "0x" is the
    // one exception, because its leading 0 is a number.
    for (const char* text : {"", "   ", "x1", "+", "-", "+-1", ".", "e5", "-.e1", "0x"}) {
        double value = 42;
        const std::size_t used = jsfx::convertNumber(text, value);
        if (std::string_view(text) == "0x") {
            EXPECT_EQ(used, 1u);  // the zero before the x
            EXPECT_EQ(value, 0);
            continue;
        }
        EXPECT_EQ(used, 0u) << '"' << text << '"';
        EXPECT_EQ(value, 42) << '"' << text << '"';
    }
}

TEST(ConvertNumber, NeverReadsPastTheGivenText)
{
    // The view ends inside what would otherwise be a longer number.
    const std::string text = "12345e10";
    double value = 0;
    // "123" stops at the view's end; "12345e" gives 5 because the e has no digits inside the view,
    // and the "10" beyond it is never read.
    EXPECT_EQ(jsfx::convertNumber(std::string_view(text).substr(0, 3), value), 3u);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(jsfx::convertNumber(std::string_view(text).substr(0, 6), value), 5u);
    EXPECT_EQ(value, 12345);
}

// A process running in a locale with a decimal comma must still read "2.5" as two and a half.
TEST(ReadTextNumbersLocale, FullStopIsTheDecimalPointInAnyLocale)
{
    const velk::testing::CommaDecimalLocale comma;
    if (comma.name().empty())
        GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/install-deps.sh makes es_ES.UTF-8)";
    // Under the comma locale "0,5" must still split into 0 and 5, just as in the "C" locale.
    EXPECT_EQ(jsfx::readTextNumbers("2.5 0,5"), (std::vector<double>{2.5, 0, 5})) << comma.name();
}

} // namespace
