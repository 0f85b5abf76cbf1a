#pragma once
// The automatic line break of the talk page's input: for each row, the width units
// typed into it. A CJK ideograph (U+4E00 to U+9FA5) entered through an input method
// counts 2, any other character 1; a character that would take a row past 50 units
// starts a new row. Rows from 1000 on are not tracked. Plain logic, no widgets.

#include <array>
#include <cstdint>

class CTalkRowWidths
{
public:
    static constexpr int kRows = 1000;
    static constexpr int kRowUnits = 50;
    // Key data of a character that came from an input method.
    static constexpr int kImeKeyData = 1;

    static int CharWidth(char32_t ch, int iKeyData);

    // Accounts for a character typed into row iRow. true when it does not fit: a line
    // break goes in front of it and the character is counted in the next row instead.
    bool OnChar(int iRow, char32_t ch, int iKeyData);
    // An emoticon picked into row iRow counts 2.
    void AddEmoticon(int iRow);
    // Units of row iRow; 0 for rows that are not tracked.
    int Width(int iRow) const;
    // All rows empty again (the input was cleared).
    void Reset();

private:
    void Add(int iRow, int iUnits);

    std::array<uint8_t, kRows> m_widths{};
};
