// Row widths of the talk page's input.

#include "ui/TalkRowWidths.h"

#include <algorithm>

int CTalkRowWidths::CharWidth(char32_t ch, int iKeyData)
{
    return (ch >= 0x4E00 && ch <= 0x9FA5 && iKeyData == kImeKeyData) ? 2 : 1;
}

bool CTalkRowWidths::OnChar(int iRow, char32_t ch, int iKeyData)
{
    if (iRow < 0 || iRow >= kRows)
        return false;
    const int iUnits = CharWidth(ch, iKeyData);
    if (m_widths[iRow] + iUnits > kRowUnits) {
        // The character lands behind the break, at the start of the next row.
        Add(iRow + 1, iUnits);
        return true;
    }
    Add(iRow, iUnits);
    return false;
}

void CTalkRowWidths::AddEmoticon(int iRow)
{
    Add(iRow, 2);
}

int CTalkRowWidths::Width(int iRow) const
{
    return (iRow >= 0 && iRow < kRows) ? m_widths[iRow] : 0;
}

void CTalkRowWidths::Reset()
{
    m_widths.fill(0);
}

void CTalkRowWidths::Add(int iRow, int iUnits)
{
    if (iRow < 0 || iRow >= kRows)
        return;
    // Emoticons may push a row past 50; saturate rather than wrap around.
    m_widths[iRow] = static_cast<uint8_t>(std::min(m_widths[iRow] + iUnits, 255));
}
