// The texts of the homework tree without widgets: captions, option labels, type names and
// images, the detail lines of each question type and the statistics line.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ui/HomeWorkLines.h"

namespace {

// n distinct CJK characters, so that a wrong cut shows in the text.
std::u16string Cjk(size_t n, char16_t first = u'\u4E00')
{
    std::u16string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char16_t>(first + i);
    return s;
}

// The key defaults to 0, so a case names it only for the right answers; a non-zero key makes the
// option part of the key line.
HomeWorkOption Opt(std::u16string text, uint8_t key = 0)
{
    return {std::move(text), key};
}

// The text is absent, which differs from an empty one: a choice line then ends after its label,
// while a true-or-false line shows a filler for it.
HomeWorkOption NoText(uint8_t key = 0)
{
    return {std::nullopt, key};
}

std::vector<std::u16string> Texts(const std::vector<HomeWorkLine>& lines)
{
    std::vector<std::u16string> texts;
    for (const HomeWorkLine& l : lines)
        texts.push_back(l.szText);
    return texts;
}

std::vector<int> Images(const std::vector<HomeWorkLine>& lines)
{
    std::vector<int> images;
    for (const HomeWorkLine& l : lines)
        images.push_back(l.nImage);
    return images;
}

} // namespace

TEST(HomeWorkOptionLabel, SixteenLettersThenColumnNames)
{
    // The labels count like spreadsheet columns, which have no digit for zero: 25 is Z, 26 starts
    // the two-letter labels, 701 is the last of them (26 + 26 * 26 - 1) and 702 the first with
    // three letters.
    const struct {
        size_t index;
        const char16_t* label;
    } cases[] = {{0, u"A"}, {2, u"C"}, {15, u"P"}, {16, u"Q"}, {25, u"Z"},
                 {26, u"AA"}, {27, u"AB"}, {701, u"ZZ"}, {702, u"AAA"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.label, HomeWorkOptionLabel(c.index)) << c.index;
}

TEST(HomeWorkType, NamesAndImages)
{
    // Name and image follow different rules: a type outside 1 to 4 has the unknown name at once,
    // but up to type 8 still an image. Only 0 and the types from 9 on have none.
    const struct {
        uint8_t type;
        const char16_t* name;
        int image;
    } cases[] = {
        {0, u"未知题型", kImageNone}, {1, u"单选题", kImageDanXuan}, {2, u"多选题", kImageDuoXuan},
        {3, u"判断题", kImagePanDuan}, {4, u"填空题", kImageTianKong},
        // Above 4 the image list's later entries are what type - 1 names.
        {5, u"未知题型", kImageType}, {8, u"未知题型", kImageResult}, {9, u"未知题型", kImageNone},
        {255, u"未知题型", kImageNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, HomeWorkTypeName(c.type)) << int(c.type);
        EXPECT_EQ(c.image, HomeWorkTypeImage(c.type)) << int(c.type);
    }
}

TEST(HomeWorkInfo, TextInPiecesOfTwenty)
{
    // Both sides of each cut: 20 characters still fit one line, 21 need a second, 41 a third and
    // 61 a fourth. An empty text keeps its one line with the prefix.
    const struct {
        size_t chars;
        size_t textLines;
    } cases[] = {{0, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {61, 4}};
    for (const auto& c : cases) {
        const std::u16string text = Cjk(c.chars);
        // Type 4 without options gives the options and the key one line each, so the lines besides
        // the text number three, whatever its length.
        const std::vector<HomeWorkLine> lines = FormatHomeWorkInfo(4, text, {});
        // Type line, text lines, options line, key line.
        ASSERT_EQ(c.textLines + 3, lines.size()) << c.chars;
        std::u16string joined;
        for (size_t i = 1; i <= c.textLines; ++i) {
            const std::u16string& piece = lines[i].szText;
            // The first piece carries the four-character prefix, which is not part of the text and
            // comes off before joining. It also explains the two limits below: 4 + 20 = 24 for the
            // first line, 20 for the others.
            joined += i == 1 ? piece.substr(4) : piece;
            EXPECT_LE(piece.size(), i == 1 ? 24u : 20u);
        }
        EXPECT_EQ(text, joined) << c.chars;
        EXPECT_EQ(u"题目: ", lines[1].szText.substr(0, 4));
        // The first piece has the type image only when the text goes on.
        EXPECT_EQ(c.textLines > 1 ? kImageTianKong : kImageNone, lines[1].nImage) << c.chars;
        for (size_t i = 2; i <= c.textLines; ++i)
            EXPECT_EQ(kImageNone, lines[i].nImage);
    }
    // Forty characters: exactly 20 and 20.
    const std::vector<HomeWorkLine> forty = FormatHomeWorkInfo(1, Cjk(40), {});
    EXPECT_EQ(u"题目: " + Cjk(20), forty[1].szText);
    // The second piece starts at the 21st character, which is U+4E00 + 20.
    EXPECT_EQ(Cjk(20, u'\u4E00' + 20), forty[2].szText);
    EXPECT_EQ(u"选项: ", forty[3].szText);
}

TEST(HomeWorkInfo, SingleChoiceWithKeyC)
{
    const std::vector<HomeWorkLine> lines =
        FormatHomeWorkInfo(1, u"下列哪个数是质数？", {Opt(u"4"), Opt(u"6"), Opt(u"7", 1), Opt(u"9")});
    const std::vector<std::u16string> want = {u"题型: 单选题", u"题目: 下列哪个数是质数？", u"选项: ",
                                              u"A: 4", u"B: 6", u"C: 7", u"D: 9", u"正确答案: C"};
    EXPECT_EQ(want, Texts(lines));
    // The question's line has no image here because its text fits one piece; the option lines have
    // none in any position.
    const std::vector<int> images = {kImageType, kImageNone, kImageOption, kImageNone,
                                     kImageNone, kImageNone, kImageNone, kImageKey};
    EXPECT_EQ(images, Images(lines));
}

TEST(HomeWorkInfo, MultipleChoiceKeysWithoutSeparators)
{
    // The option without text keeps its line and its letter, so Green is C and not B, and the keys
    // of the first and third options join to AC.
    const std::vector<HomeWorkLine> lines = FormatHomeWorkInfo(2, u"Q", {Opt(u"Red", 1), NoText(), Opt(u"Green", 1)});
    const std::vector<std::u16string> want = {u"题型: 多选题", u"题目: Q", u"选项: ", u"A: Red", u"B: ",
                                              u"C: Green", u"正确答案: AC"};
    EXPECT_EQ(want, Texts(lines));
}

TEST(HomeWorkInfo, TrueOrFalseAndOtherTypes)
{
    // These types put the option texts one after another on a single line without labels. When the
    // key option has no text, its position chooses the word: the first gives 正确, the second 错误.
    // When it has one, the key line repeats that text, for the unknown type 9 as well.
    const struct {
        uint8_t type;
        std::vector<HomeWorkOption> options;
        const char16_t* optionsLine;
        const char16_t* keyLine;
    } cases[] = {
        {3, {NoText(1), NoText()}, u"选项: 对  对  ", u"正确答案: 正确"},
        {3, {NoText(), NoText(1)}, u"选项: 对  对  ", u"正确答案: 错误"},
        {3, {Opt(u"对", 1), Opt(u"错")}, u"选项: 对错", u"正确答案: 对"},
        {4, {Opt(u"北京", 1)}, u"选项: 北京", u"正确答案: 北京"},
        {4, {}, u"选项: ", u"正确答案: "},
        {9, {Opt(u"x", 1)}, u"选项: x", u"正确答案: x"},
    };
    for (const auto& c : cases) {
        const std::vector<HomeWorkLine> lines = FormatHomeWorkInfo(c.type, u"T", c.options);
        // Stops the test when the count is off, because the lines are read by index next.
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ(u"题型: " + HomeWorkTypeName(c.type), lines[0].szText);
        EXPECT_EQ(c.optionsLine, lines[2].szText);
        EXPECT_EQ(kImageOption, lines[2].nImage);
        EXPECT_EQ(c.keyLine, lines[3].szText);
        EXPECT_EQ(kImageKey, lines[3].nImage);
    }
}

TEST(HomeWorkInfo, LongLinesGoOnWithoutOverrun)
{
    // Thirty options, the last ones past "P", with one long text and many keys.
    std::vector<HomeWorkOption> options;
    // Only index 3, labelled D, has a long text. Every option is a key, so that the key line has
    // to name all thirty.
    for (int i = 0; i < 30; ++i)
        options.push_back(Opt(i == 3 ? Cjk(100) : u"o", 1));
    const std::vector<HomeWorkLine> lines = FormatHomeWorkInfo(2, u"T", options);
    for (const HomeWorkLine& l : lines)
        EXPECT_LE(l.szText.size(), kHomeWorkLineChars);
    // "D: " and 100 characters: 63, then 40 more without image.
    EXPECT_EQ(u"D: " + Cjk(60), lines[6].szText);
    EXPECT_EQ(Cjk(40, u'\u4E00' + 60), lines[7].szText);
    EXPECT_EQ(kImageNone, lines[7].nImage);
    // Counted from the end, because D's second line shifts all that follow. The last option has
    // index 29: 29 - 26 = 3 gives the fourth label after Z, AD.
    EXPECT_EQ(u"AD: o", lines[lines.size() - 2].szText);
    // The key line names all thirty labels: "正确答案: AB...PQ...ZAAABACAD" (6 + 34).
    const HomeWorkLine& keys = lines.back();
    EXPECT_EQ(kImageKey, keys.nImage);
    EXPECT_EQ(u"正确答案: ABCDEFGHIJKLMNOPQRSTUVWXYZAAABACAD", keys.szText);

    // A true-or-false options line of 40 textless options wraps, the surrogate pair whole.
    std::vector<HomeWorkOption> many(40, NoText());
    const std::vector<HomeWorkLine> wrapped = FormatHomeWorkInfo(3, u"T", many);
    std::u16string joined;
    // The options lines run from index 2 up to the one before the key line. Writing i + 1 on the
    // left avoids size() - 1, which would wrap around on an empty list.
    for (size_t i = 2; i + 1 < wrapped.size(); ++i) {
        EXPECT_LE(wrapped[i].szText.size(), kHomeWorkLineChars);
        EXPECT_EQ(i == 2 ? kImageOption : kImageNone, wrapped[i].nImage);
        joined += wrapped[i].szText;
    }
    // Four characters of prefix and three for each of the 40 options make 124: nothing is lost or
    // added where the line wraps.
    EXPECT_EQ(4u + 40u * 3u, joined.size());
    const std::u16string emoji = u"\U0001F600";
    // The prefix "A: " and 59 letters fill 62 places. The emoji takes two UTF-16 units, the 63rd
    // and the 64th, so a cut at 63 would split it.
    const std::vector<HomeWorkLine> pair =
        FormatHomeWorkInfo(1, u"T", {Opt(std::u16string(59, u'x') + emoji + u"y")});
    EXPECT_EQ(u"A: " + std::u16string(59, u'x'), pair[3].szText); // 62: the pair goes on
    EXPECT_EQ(emoji + u"y", pair[4].szText);
}

TEST(HomeWorkResult, NotAnsweredNeverNegative)
{
    // The arguments are the answerers, the right and the wrong answers; the rest is computed. 5 -
    // 2 - 1 leaves 2, while 3 - 2 - 2 = -1 is shown as 0.
    EXPECT_EQ(u"答题情况: 答题人数: 5\n答对人数: 2,答错人数: 1,未答人数: 2", FormatHomeWorkResult(5, 2, 1));
    EXPECT_EQ(u"答题情况: 答题人数: 3\n答对人数: 2,答错人数: 2,未答人数: 0", FormatHomeWorkResult(3, 2, 2));
    EXPECT_EQ(u"答题情况: 答题人数: 0\n答对人数: 0,答错人数: 0,未答人数: 0", FormatHomeWorkResult(0, 0, 0));
    // Counts at the ends of the int range: no overflow, the text still fits its 128.
    const std::u16string extreme = FormatHomeWorkResult(INT_MAX, INT_MIN, INT_MIN);
    // Taking INT_MIN away twice goes far above the int range; the count stops at INT_MAX. The last
    // line goes the other way, far below zero, and stops at 0.
    EXPECT_NE(std::u16string::npos, extreme.find(u"未答人数: 2147483647"));
    EXPECT_LT(extreme.size(), 128u);
    EXPECT_NE(std::u16string::npos, FormatHomeWorkResult(INT_MIN, INT_MAX, INT_MAX).find(u"未答人数: 0"));
}
