/*
 * Exercises FormatText, a printf-like formatter that gets its arguments as a typed array with a
 * count and can therefore check a conversion against what was really passed. The table tests go
 * through the Format helper and its 512-byte buffer, while the later ones call FormatText directly
 * to choose the capacity. Valid conversions print as printf would, mismatched or unsupported ones
 * come out as written, and output that does not fit is cut, terminated and reported as -1.
 */
#include "app/text_format.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SFormatCase {
    const char* format;
    std::vector<STextArg> args;
    const char* expected;
};

std::string Format(const char* format, const std::vector<STextArg>& args, int* result = nullptr) {
    char out[512];
    // The filler makes a terminator written in the wrong place show up as stray letters in the
    // result.
    std::memset(out, 'Z', sizeof(out));
    const int length = FormatText(out, format, args.data(), args.size());
    if (result != nullptr) *result = length;
    return out;
}

TEST(TextFormatTest, PrintsTheCheckedConversionsAsPrintfWould) {
    // Edge cases in the table: zero with precision 0 prints no digits, -1 through %u reads as 32
    // bits, and a null string prints as empty.
    const SFormatCase cases[] = {
        {"%d items", {STextArg::Number(42)}, "42 items"},
        {"%i|%5d|%-5d|%05d",
         {STextArg::Number(-7), STextArg::Number(12), STextArg::Number(12), STextArg::Number(-12)},
         "-7|   12|12   |-0012"},
        {"%+d % d %.3d %.0d",
         {STextArg::Number(5), STextArg::Number(5), STextArg::Number(5), STextArg::Number(0)},
         "+5  5 005 "},
        {"%u %x %X %#x %08X",
         {STextArg::Number(-1), STextArg::Number(255), STextArg::Number(255), STextArg::Number(255),
          STextArg::Number(0xBEEF)},
         "4294967295 ff FF 0xff 0000BEEF"},
        {"%c%c", {STextArg::Number('o'), STextArg::Number('k')}, "ok"},
        {"[%6s][%-6s][%.2s]",
         {STextArg::String("abc"), STextArg::String("abc"), STextArg::String("abc")},
         "[   abc][abc   ][ab]"},
        {"%s and %s", {STextArg::String(nullptr), STextArg::String("x")}, " and x"},
        {"100%% %d", {STextArg::Number(-2147483647 - 1)}, "100% -2147483648"},
    };
    for (const SFormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(TextFormatTest, HostileFormatsPrintLiterallyAndTouchNothing) {
    const SFormatCase cases[] = {
        // Missing arguments: nothing is read from where they would have been.
        {"%s%s%d", {}, "%s%s%d"},
        {"%s %d", {STextArg::String("a")}, "a %d"},
        // Wrong kinds print as written and still use up their argument.
        {"%s|%d", {STextArg::Number(1), STextArg::String("x")}, "%s|%d"},
        {"%d %s", {STextArg::String("x"), STextArg::String("y")}, "%d y"},
        // Conversions the formatter does not print take no argument.
        {"%s%n%d", {STextArg::String("a"), STextArg::Number(2)}, "a%n2"},
        {"%p %f %ld %*d %hhn", {STextArg::Number(3)}, "%p %f %ld %*d %hhn"},
        {"%-08.3q end", {}, "%-08.3q end"},
        {"trailing %", {}, "trailing %"},
        {"trailing %-05", {}, "trailing %-05"},
    };
    for (const SFormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(TextFormatTest, HugeWidthsAndPrecisionsStopAtTheBuffer) {
    int result = 0;
    const std::string text = Format("%s%n%99999d", {STextArg::String("ab"), STextArg::Number(7)}, &result);
    EXPECT_EQ(result, -1);
    // The 512 bytes of the buffer less the terminator. The width fills what is left with spaces,
    // so the 7 is never reached.
    ASSERT_EQ(text.size(), 511u);
    EXPECT_EQ(text.substr(0, 4), "ab%n");
    EXPECT_EQ(text.find_first_not_of(' ', 4), std::string::npos);

    // This precision does not fit in 64 bits, so parsing it must not wrap round to a small number.
    EXPECT_EQ(Format("%.99999999999999999999d", {STextArg::Number(1)}, &result).size(), 511u);
    EXPECT_EQ(result, -1);
}

TEST(TextFormatTest, OutputIsCutToTheCallersCapacity) {
    const STextArg args[] = {STextArg::String("abcdef")};
    char out[5];
    // Five bytes hold four characters and the terminator; the exact fit below returns 4 and not
    // -1.
    EXPECT_EQ(FormatText(out, sizeof(out), "%s", args, 1), -1);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(FormatText(out, sizeof(out), "abcd", nullptr, 0), 4);
    EXPECT_STREQ(out, "abcd");
    // With a capacity of 0 there is no room even for the terminator.
    EXPECT_EQ(FormatText(out, 0, "x", nullptr, 0), -1);
}

TEST(TextFormatTest, PrecisionBoundsAnUnterminatedString) {
    // No terminator follows the z, so the formatter has to stop at the precision without looking
    // for one.
    const char raw[3] = {'x', 'y', 'z'};
    const STextArg args[] = {STextArg::String(raw)};
    char out[16];
    EXPECT_EQ(FormatText(out, "%.3s!", args, 1), 4);
    EXPECT_STREQ(out, "xyz!");
}

}  // namespace
