#pragma once
// The texts the homework tree shows, without widgets: a question's detail lines (type,
// text in pieces of 20 characters, options, correct answers) and its statistics line.
// Characters are UTF-16 code units; a surrogate pair is never split.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/HomeWorkReply.h"

// The tree's image list, in order.
enum HomeWorkImage {
    kImageNone = -1,
    kImageDanXuan = 0, // single choice
    kImageDuoXuan = 1, // multiple choice
    kImagePanDuan = 2, // true or false
    kImageTianKong = 3, // fill in the blank
    kImageType = 4,
    kImageOption = 5,
    kImageKey = 6,
    kImageResult = 7,
    kImageCount = 8,
};

// The relative paths of the image list, index by index.
extern const char* const kHomeWorkImages[kImageCount];

// One line under a question; nImage is an index of the image list or kImageNone.
struct HomeWorkLine {
    std::u16string szText;
    int nImage = kImageNone;
};

// The longest line: a line buffer of 64 characters with its terminator. Longer lines
// go on over further lines without image.
constexpr size_t kHomeWorkLineChars = 63;

// The image of a question of that type: type - 1, or kImageNone when that is no index of
// the image list (type 0, or above 8).
int HomeWorkTypeImage(uint8_t nType);

// "单选题", "多选题", "判断题", "填空题" for 1 to 4; "未知题型" for any other type.
std::u16string HomeWorkTypeName(uint8_t nType);

// "A" to "P" for the first sixteen options, then on as column names run: "Q" ... "Z",
// "AA", "AB", ...
std::u16string HomeWorkOptionLabel(size_t nIndex);

// The detail lines of a question, in the order they are shown.
std::vector<HomeWorkLine> FormatHomeWorkInfo(uint8_t nType, const std::u16string& szText,
                                             const std::vector<HomeWorkOption>& options);

// "答题情况: 答题人数: %d\n答对人数: %d,答错人数: %d,未答人数: %d"; not answered is
// members - right - wrong, or 0 when that is not positive.
std::u16string FormatHomeWorkResult(int nMembers, int nRight, int nWrong);
