/*
 * Checks bounded formatting, two string fingerprints and float rounding against fixed expected
 * values. FormatText writes from the start of a buffer and AppendText continues after its text;
 * both answer 1 when everything fitted and 0 when it was cut or refused. The fingerprints are also
 * compared with a sum worked out separately in 64 bits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "access/ravlo_sdk.h"
#include "access/text.h"

namespace {

TEST(FormatText, FormattedTextIsNeverAFormat) {
    char out[64];
    EXPECT_EQ(FormatText(out, sizeof out, "%s", "50%d %s%n"), 1);
    EXPECT_STREQ(out, "50%d %s%n");
    // The destination already holds percent signs, so this also shows that existing text is not
    // read as a format.
    EXPECT_EQ(AppendText(out, sizeof out, "%s", "%x"), 1);
    EXPECT_STREQ(out, "50%d %s%n%x");
}

TEST(FormatText, CutsAtTheDestinationAndTerminates) {
    char out[8];
    std::memset(out, 'z', sizeof out);
    // The whole text "abcdef-42" has 9 characters; 8 bytes hold 7 and the terminator.
    EXPECT_EQ(FormatText(out, sizeof out, "%s-%d", "abcdef", 42), 0);
    EXPECT_STREQ(out, "abcdef-");
    // Capacity 1 holds the terminator only.
    EXPECT_EQ(FormatText(out, 1, "%s", "x"), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(FormatText(out, 0, "%s", "x"), 0);
    EXPECT_EQ(FormatText(nullptr, 8, "%s", "x"), 0);
}

TEST(FormatText, HoldsAtMost255Characters) {
    const std::string longText(300, 'a');
    char out[512];
    // The 512-byte buffer has room to spare, so the cut from 300 to 255 comes from the function's
    // own limit.
    EXPECT_EQ(FormatText(out, sizeof out, "%s", longText.c_str()), 0);
    EXPECT_EQ(std::strlen(out), 255u);
    const std::string exact(255, 'b');
    EXPECT_EQ(FormatText(out, sizeof out, "%s", exact.c_str()), 1);
    EXPECT_EQ(std::string(out), exact);
}

TEST(AppendText, AppendsWithinTheCapacity) {
    char out[12] = "C:\\Temp";
    // 7 characters are in place and 11 fit before the terminator, so 4 of the 8 new ones are kept.
    EXPECT_EQ(AppendText(out, sizeof out, "\\%s", "zelk135"), 0);
    EXPECT_STREQ(out, "C:\\Temp\\zel");
    // A full destination stays as it is.
    EXPECT_EQ(AppendText(out, sizeof out, "%s", "x"), 0);
    EXPECT_STREQ(out, "C:\\Temp\\zel");
}

TEST(AppendText, UnterminatedDestinationIsTerminatedNotOverrun) {
    char buffer[10];
    std::memset(buffer, 'q', sizeof buffer);
    // Byte 6 is inside the array but past the stated capacity, so a write there would show.
    EXPECT_EQ(AppendText(buffer, 6, "%s", "abc"), 0);
    EXPECT_EQ(std::string(buffer, 6), std::string("qqqqq\0", 6));
    EXPECT_EQ(buffer[6], 'q');
}

TEST(Fingerprints, CharSumAndRotatingHash) {
    struct Case {
        const char* text;
        int sum;
        int hash;
    };
    // "abc" as documented; 0xE9 counts as -23; the seventh character's shift is 0 again:
    // 97, 388, 1940, 16296, 262288, 8396320, 8396417.
    const Case cases[] = {
        {"abc", 294, 1956},
        {"", 0, 0},
        {"\xE9", -23, -23},
        {"aaaaaaa", 679, 8396417},
        {"a\xE9", 74, 148},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RavloSDK::CharSum(c.text), c.sum);
        EXPECT_EQ(RavloSDK::RotatingHash(c.text), c.hash);
    }
    EXPECT_EQ(RavloSDK::CharSum(nullptr), 0);
    EXPECT_EQ(RavloSDK::RotatingHash(nullptr), 0);
}

TEST(Fingerprints, RotatingHashDropsBitsShiftedOut) {
    // 40 characters of 0x7F shift well past 32 bits; the result is the low 32 bits.
    const std::string text(40, '\x7F');
    // 64 bits hold every intermediate value, which a signed int would overflow; the mask then
    // drops the high bits.
    std::uint64_t h = 0;
    unsigned s = 0;
    for (int i = 0; i < 40; ++i) {
        h = ((h + 0x7F) << s) & 0xFFFFFFFFu;
        if (++s == 6) s = 0;
    }
    EXPECT_EQ(RavloSDK::RotatingHash(text.c_str()), static_cast<int>(static_cast<std::uint32_t>(h)));
}

TEST(RoundToInt, RoundsHalfUpAndTowardZeroBelow) {
    struct Case {
        float x;
        int expected;
    };
    // 0.49999997f catches adding 0.5f in float arithmetic, which would round up to 1.0.
    const Case cases[] = {
        {2.5f, 3},     {2.49f, 2},  {-2.5f, -2},      {-0.7f, 0},
        {-2.9f, -2},   {0.0f, 0},   {0.49999997f, 0}, {16.5f, 17},
        {3.0e9f, INT_MAX}, {-3.0e9f, INT_MIN}, {INFINITY, INT_MAX}, {-INFINITY, INT_MIN},
        {2147483520.0f, 2147483520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RoundToInt(c.x), c.expected);
    }
    EXPECT_EQ(RoundToInt(NAN), -1);
}

}  // namespace
