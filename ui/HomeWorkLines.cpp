// Captions, detail lines and the statistics line of the homework tree.

#include "ui/HomeWorkLines.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>

const char* const kHomeWorkImages[kImageCount] = {
    "image/HomeWork/danxuan.png", "image/HomeWork/duoxuan.png", "image/HomeWork/panduan.png",
    "image/HomeWork/tiankong.png", "image/HomeWork/type.png",   "image/HomeWork/option.png",
    "image/HomeWork/key.png",      "image/HomeWork/reslut.png",
};

namespace {

// The translation context of the tree's texts.
struct HomeWorkTexts {
    Q_DECLARE_TR_FUNCTIONS(HomeWorkTexts)
};

std::u16string U16(const QString& sz)
{
    return sz.toStdU16String();
}

constexpr size_t kPieceChars = 20;

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Length of the piece of at most n characters that starts at pos, one shorter when it
// would end between the two halves of a surrogate pair.
size_t PieceLen(const std::u16string& sz, size_t pos, size_t n)
{
    size_t len = std::min(n, sz.size() - pos);
    if (len > 1 && pos + len < sz.size() && IsHighSurrogate(sz[pos + len - 1]))
        --len;
    return len;
}

// Appends the line, going on over further lines without image when it is longer than
// the line buffer.
void AppendWrapped(std::vector<HomeWorkLine>& lines, const std::u16string& sz, int nImage)
{
    size_t pos = 0;
    do {
        const size_t len = PieceLen(sz, pos, kHomeWorkLineChars);
        lines.push_back({sz.substr(pos, len), pos == 0 ? nImage : kImageNone});
        pos += len;
    } while (pos < sz.size());
}

bool IsChoice(uint8_t nType)
{
    return nType == 1 || nType == 2;
}

} // namespace

int HomeWorkTypeImage(uint8_t nType)
{
    const int nImage = static_cast<int>(nType) - 1;
    return nImage >= 0 && nImage < kImageCount ? nImage : kImageNone;
}

std::u16string HomeWorkTypeName(uint8_t nType)
{
    switch (nType) {
    case 1: return U16(HomeWorkTexts::tr("单选题"));
    case 2: return U16(HomeWorkTexts::tr("多选题"));
    case 3: return U16(HomeWorkTexts::tr("判断题"));
    case 4: return U16(HomeWorkTexts::tr("填空题"));
    default: return U16(HomeWorkTexts::tr("未知题型"));
    }
}

std::u16string HomeWorkOptionLabel(size_t nIndex)
{
    // Bijective base 26: 0 is "A", 25 "Z", 26 "AA".
    std::u16string sz;
    size_t n = nIndex + 1;
    while (n > 0) {
        --n;
        sz.insert(sz.begin(), static_cast<char16_t>(u'A' + n % 26));
        n /= 26;
    }
    return sz;
}

std::vector<HomeWorkLine> FormatHomeWorkInfo(uint8_t nType, const std::u16string& szText,
                                             const std::vector<HomeWorkOption>& options)
{
    std::vector<HomeWorkLine> lines;
    lines.push_back({U16(HomeWorkTexts::tr("题型: ")) + HomeWorkTypeName(nType), kImageType});

    if (szText.size() <= kPieceChars) {
        lines.push_back({U16(HomeWorkTexts::tr("题目: ")) + szText, kImageNone});
    } else {
        size_t pos = PieceLen(szText, 0, kPieceChars);
        lines.push_back({U16(HomeWorkTexts::tr("题目: ")) + szText.substr(0, pos), HomeWorkTypeImage(nType)});
        while (pos < szText.size()) {
            const size_t len = PieceLen(szText, pos, kPieceChars);
            lines.push_back({szText.substr(pos, len), kImageNone});
            pos += len;
        }
    }

    if (IsChoice(nType)) {
        lines.push_back({U16(HomeWorkTexts::tr("选项: ")), kImageOption});
        std::u16string szKeys = U16(HomeWorkTexts::tr("正确答案: "));
        for (size_t i = 0; i < options.size(); ++i) {
            const std::u16string szLabel = HomeWorkOptionLabel(i);
            AppendWrapped(lines, szLabel + u": " + options[i].szText.value_or(std::u16string()), kImageNone);
            if (options[i].bKey)
                szKeys += szLabel;
        }
        AppendWrapped(lines, szKeys, kImageKey);
    } else {
        // True or false: the options usually carry no text; the key marks the right one.
        std::u16string szOptions = U16(HomeWorkTexts::tr("选项: "));
        std::u16string szKeys = U16(HomeWorkTexts::tr("正确答案: "));
        for (size_t i = 0; i < options.size(); ++i) {
            const HomeWorkOption& option = options[i];
            szOptions += option.szText ? *option.szText : U16(HomeWorkTexts::tr("对  "));
            if (option.bKey)
                szKeys += option.szText ? *option.szText : U16(i == 0 ? HomeWorkTexts::tr("正确") : HomeWorkTexts::tr("错误"));
        }
        AppendWrapped(lines, szOptions, kImageOption);
        AppendWrapped(lines, szKeys, kImageKey);
    }
    return lines;
}

std::u16string FormatHomeWorkResult(int nMembers, int nRight, int nWrong)
{
    // In 64 bits: counts read from the answer may be anywhere in the int range.
    const long long llLeft = static_cast<long long>(nMembers) - nRight - nWrong;
    const int nLeft = llLeft <= 0 ? 0 : static_cast<int>(std::min<long long>(llLeft, INT_MAX));
    return U16(HomeWorkTexts::tr("答题情况: 答题人数: %1\n答对人数: %2,答错人数: %3,未答人数: %4")
                   .arg(nMembers)
                   .arg(nRight)
                   .arg(nWrong)
                   .arg(nLeft));
}
