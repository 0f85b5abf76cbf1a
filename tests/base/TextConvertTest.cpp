// Text conversions: round trips, empty and null texts, replacement of bad input,
// a chosen GBK code page, and cutting to a field at a character boundary.

#include "base/TextConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using WidePtr = std::unique_ptr<char16_t[]>;
using NarrowPtr = std::unique_ptr<char[]>;

const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4";          // 中文 in GBK

class TextConvert : public ::testing::Test
{
protected:
    void SetUp() override { SetCodePages("UTF-8", "UTF-8"); }
    void TearDown() override { SetCodePages("", ""); }
};

TEST_F(TextConvert, Utf8RoundTripKeepsEveryCharacter)
{
    const std::string text = std::string("Lumadesk ") + kChineseUtf8 + " \xF0\x9F\x98\x80 caf\xC3\xA9";
    WidePtr wide(Utf8ToWide(text.c_str()));
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::u16string(u"Lumadesk 中文 \U0001F600 café"), std::u16string(wide.get()));
    NarrowPtr back(WideToUtf8(wide.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(text, back.get());
}

TEST_F(TextConvert, EmptyGivesEmptyAndNullGivesNull)
{
    WidePtr w1(Utf8ToWide("")), w2(AnsiToWide("")), w3(LocaleToWide(""));
    NarrowPtr n1(WideToUtf8(u"")), n2(WideToOem(u""));
    for (const char16_t* w : {w1.get(), w2.get(), w3.get()}) {
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(u'\0', w[0]);
    }
    for (const char* n : {n1.get(), n2.get()}) {
        ASSERT_NE(nullptr, n);
        EXPECT_EQ('\0', n[0]);
    }
    EXPECT_EQ(nullptr, WidePtr(Utf8ToWide(nullptr)));
    EXPECT_EQ(nullptr, WidePtr(AnsiToWide(nullptr)));
    EXPECT_EQ(nullptr, NarrowPtr(WideToUtf8(nullptr)));
    EXPECT_EQ(nullptr, NarrowPtr(WideToOem(nullptr)));
}

TEST_F(TextConvert, InvalidInputIsReplacedNotRejected)
{
    WidePtr wide(Utf8ToWide("a\xFF" "b\xE4\xB8")); // a stray byte, then a cut-off character
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::u16string(u"a\uFFFDb\uFFFD"), std::u16string(wide.get()));

    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    NarrowPtr utf8(WideToUtf8(lone));
    ASSERT_TRUE(utf8);
    EXPECT_STREQ("x\xEF\xBF\xBDy", utf8.get());

    SetCodePages("ASCII", "ASCII");
    NarrowPtr ascii(WideToOem(u"A中\U0001F600B"));
    ASSERT_TRUE(ascii);
    EXPECT_STREQ("A??B", ascii.get());
}

TEST_F(TextConvert, ChineseInGbkTakesTwoBytesPerCharacter)
{
    SetCodePages("GBK", "GBK");
    NarrowPtr oem(WideToOem(u"中文"));
    ASSERT_TRUE(oem);
    EXPECT_STREQ(kChineseGbk, oem.get());
    WidePtr wide(AnsiToWide(kChineseGbk));
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::u16string(u"中文"), std::u16string(wide.get()));
    // UTF-8 conversions do not follow the code-page settings.
    WidePtr fromUtf8(Utf8ToWide(kChineseUtf8));
    EXPECT_EQ(std::u16string(u"中文"), std::u16string(fromUtf8.get()));
}

TEST_F(TextConvert, UnknownCodePageFallsBackToTheLocale)
{
    SetCodePages("NO-SUCH-CHARSET", "NO-SUCH-CHARSET");
    NarrowPtr oem(WideToOem(u"abc"));
    ASSERT_TRUE(oem);
    EXPECT_STREQ("abc", oem.get());
}

TEST_F(TextConvert, OemCutKeepsWholeCharacters)
{
    char field[8];
    // é is two bytes in UTF-8: seven bytes of room hold three of them, not three and a half.
    ASSERT_TRUE(WideToOemCut(field, sizeof(field), u"éééééé"));
    EXPECT_STREQ("\xC3\xA9\xC3\xA9\xC3\xA9", field);
    ASSERT_TRUE(WideToOemCut(field, sizeof(field), u"abc"));
    EXPECT_STREQ("abc", field);
    ASSERT_TRUE(WideToOemCut(field, 5, u"ab\U0001F600")); // the 4-byte character does not fit
    EXPECT_STREQ("ab", field);

    SetCodePages("GBK", "GBK");
    ASSERT_TRUE(WideToOemCut(field, 4, u"中文"));
    EXPECT_STREQ("\xD6\xD0", field);

    EXPECT_FALSE(WideToOemCut(field, sizeof(field), nullptr));
    EXPECT_STREQ("", field);

    // A long text is cut in one pass, not one character at a time.
    std::u16string longText(200000, u'é');
    char big[260];
    ASSERT_TRUE(WideToOemCut(big, sizeof(big), longText.c_str()));
    EXPECT_EQ(258u, strlen(big)); // GBK é is 2 bytes too
}

TEST_F(TextConvert, WideCopyCutNeverSplitsASurrogatePair)
{
    char16_t field[4];
    EXPECT_EQ(3u, WideCopyCut(field, 4, u"abcdef"));
    EXPECT_EQ(std::u16string(u"abc"), field);
    EXPECT_EQ(2u, WideCopyCut(field, 4, u"ab\U0001F600")); // the pair would need places 3 and 4
    EXPECT_EQ(std::u16string(u"ab"), field);
    EXPECT_EQ(3u, WideCopyCut(field, 4, u"a\U0001F600"));
    EXPECT_EQ(std::u16string(u"a\U0001F600"), field);
    EXPECT_EQ(0u, WideCopyCut(field, 4, nullptr));
    EXPECT_EQ(u'\0', field[0]);
}

} // namespace
