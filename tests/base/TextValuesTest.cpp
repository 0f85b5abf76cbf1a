// Values read from and put into texts: decimal numbers read as atoi would but clamped
// to the int range and bounded by the length given, values escaped for XML, and
// printf into a string longer than any fixed buffer.

#include "base/TextValues.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

struct DecimalCase
{
    const char* text;
    int len; // -1: the whole text
    int want;
};

TEST(ParseDecimal, ReadsAsAtoiWithClamping)
{
    const DecimalCase cases[] = {
        {"0", -1, 0},
        {"42", -1, 42},
        {"  \t\n\v\f\r17", -1, 17},   // leading blanks of every kind
        {"+8", -1, 8},
        {"-8", -1, -8},
        {"-0", -1, 0},
        {"12abc", -1, 12},            // digits up to the first other character
        {"1 2", -1, 1},
        {"", -1, 0},                  // no digits
        {"abc", -1, 0},
        {"-", -1, 0},
        {"+-3", -1, 0},               // one sign only
        {"   ", -1, 0},
        {"x12", -1, 0},
        {"2147483647", -1, INT_MAX},
        {"-2147483648", -1, INT_MIN},
        {"2147483648", -1, INT_MAX},  // overflow clamped, not wrapped
        {"4294967296", -1, INT_MAX},
        {"-2147483649", -1, INT_MIN},
        {"99999999999999999999999", -1, INT_MAX},
        {"-99999999999999999999999", -1, INT_MIN},
        {"12345", 3, 123},            // never past the length given
        {"  7", 2, 0},
        {"-5", 1, 0},
        {"5", 0, 0},
    };
    for (const DecimalCase& c : cases) {
        const int len = c.len < 0 ? static_cast<int>(std::strlen(c.text)) : c.len;
        EXPECT_EQ(c.want, ParseDecimal(c.text, len)) << '"' << c.text << "\" len " << len;
    }
    EXPECT_EQ(0, ParseDecimal(nullptr, 10));
}

TEST(XmlEscape, EscapesTheFiveMarkupCharacters)
{
    const struct
    {
        const char* text;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "&apos;"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&amp;", "&amp;amp;"}, // an escape is escaped again
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, XmlEscape(c.text)) << c.text;
}

TEST(FormatText, FormatsTextsOfAnyLength)
{
    EXPECT_EQ("", FormatText("%s", ""));
    EXPECT_EQ("id 7: abc", FormatText("id %d: %s", 7, "abc"));
    const std::string longText(100000, 'x');
    const std::string formatted = FormatText("<%s|%d>", longText.c_str(), -12);
    ASSERT_EQ(longText.size() + 6, formatted.size());
    EXPECT_EQ("<" + longText + "|-12>", formatted);
}

} // namespace
