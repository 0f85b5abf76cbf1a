#pragma once
// Reaches the assembler's private helpers for unit tests and fuzz targets.

#include "live/PacketData.h"

class CPacketDataTest
{
public:
    static int ParseSps(CPacketData& p, const uint8_t* pUnit, int iLen) { return p.ParseSps(pUnit, iLen); }
    static int GetSampleRateIndex(int r) { return CPacketData::GetSampleRateIndex(r); }
};
