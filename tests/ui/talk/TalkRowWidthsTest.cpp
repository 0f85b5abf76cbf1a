// The input's automatic line break as plain logic: character widths, where the break
// falls, untracked rows, emoticons and the reset.

#include <gtest/gtest.h>

#include <string>

#include "ui/TalkRowWidths.h"

namespace {

struct TypingCase {
    const char* name;
    char32_t ch;
    int keyData;
    int breaksAt; // 1-based number of the character that needs a break
};

// Types the character into row 0 until the first break; the number of that character.
int FirstBreak(CTalkRowWidths& widths, char32_t ch, int keyData)
{
    for (int i = 1; i <= 200; ++i)
        if (widths.OnChar(0, ch, keyData))
            return i;
    return -1;
}

} // namespace

TEST(TalkRowWidths, BreakFallsWhereTheRowWouldPass50Units)
{
    const TypingCase cases[] = {
        {"ideograph from an input method", U'字', 1, 26},
        {"first ideograph of the range", U'\u4E00', 1, 26},
        {"last ideograph of the range", U'\u9FA5', 1, 26},
        {"ideograph typed as a key (key data 0)", U'字', 0, 51},
        {"ideograph with other key data", U'字', 2, 51},
        {"just past the range", U'\u9FA6', 1, 51},
        {"just before the range", U'\u4DFF', 1, 51},
        {"Latin letter", U'a', 0, 51},
        {"Latin letter from an input method", U'a', 1, 51},
        {"character beyond the BMP", U'\U0001F600', 1, 51},
    };
    for (const TypingCase& c : cases) {
        CTalkRowWidths widths;
        EXPECT_EQ(FirstBreak(widths, c.ch, c.keyData), c.breaksAt) << c.name;
        // The row keeps its width; the broken character counts in the next row.
        EXPECT_EQ(widths.Width(0), 50) << c.name;
        EXPECT_EQ(widths.Width(1), CTalkRowWidths::CharWidth(c.ch, c.keyData)) << c.name;
    }
}

TEST(TalkRowWidths, MixedRowAndOddRemainder)
{
    CTalkRowWidths widths;
    // 49 letters, then an ideograph needs 2 units: 51 > 50, so it breaks.
    for (int i = 0; i < 49; ++i)
        ASSERT_FALSE(widths.OnChar(3, U'x', 0));
    EXPECT_TRUE(widths.OnChar(3, U'中', 1));
    EXPECT_EQ(widths.Width(3), 49);
    EXPECT_EQ(widths.Width(4), 2);
    // A letter still fits the 50th unit of row 3.
    EXPECT_FALSE(widths.OnChar(3, U'x', 0));
    EXPECT_EQ(widths.Width(3), 50);
}

TEST(TalkRowWidths, RowsFrom1000OnAreNotTracked)
{
    CTalkRowWidths widths;
    for (int i = 0; i < 300; ++i)
        EXPECT_FALSE(widths.OnChar(1000, U'x', 0));
    EXPECT_FALSE(widths.OnChar(-1, U'x', 0));
    EXPECT_EQ(widths.Width(1000), 0);
    // Row 999 is tracked; its overflow into row 1000 is dropped, not written past the end.
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(widths.OnChar(999, U'x', 0));
    EXPECT_TRUE(widths.OnChar(999, U'x', 0));
    EXPECT_EQ(widths.Width(999), 50);
}

TEST(TalkRowWidths, EmoticonsCountTwoAndSaturate)
{
    CTalkRowWidths widths;
    widths.AddEmoticon(0);
    EXPECT_EQ(widths.Width(0), 2);
    for (int i = 0; i < 24; ++i)
        ASSERT_FALSE(widths.OnChar(0, U'字', 1));
    EXPECT_TRUE(widths.OnChar(0, U'字', 1)); // 2 + 24 * 2 = 50: the 25th breaks
    // Emoticons are added without a check; the count saturates instead of wrapping.
    for (int i = 0; i < 200; ++i)
        widths.AddEmoticon(5);
    EXPECT_EQ(widths.Width(5), 255);
    EXPECT_TRUE(widths.OnChar(5, U'x', 0));
    widths.AddEmoticon(1000); // untracked, ignored
}

TEST(TalkRowWidths, ResetEmptiesEveryRow)
{
    CTalkRowWidths widths;
    for (int i = 0; i < 50; ++i)
        widths.OnChar(0, U'x', 0);
    widths.AddEmoticon(7);
    widths.Reset();
    EXPECT_EQ(widths.Width(0), 0);
    EXPECT_EQ(widths.Width(7), 0);
    EXPECT_EQ(FirstBreak(widths, U'x', 0), 51);
}
