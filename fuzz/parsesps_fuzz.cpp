// The SPS reader on any unit, with or without a start code.

#include <cstdlib>
#include <vector>

#include "PacketDataProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CPacketData* assembler = new CPacketData;
    CPacketData& p = *assembler;
    p.nWidth = 0;
    p.nHeight = 0;
    std::vector<uint8_t> unit(data, data + size); // exact size: reads past it are caught
    const int rc = CPacketDataTest::ParseSps(p, unit.empty() ? nullptr : unit.data(), int(unit.size()));
    if (rc >= 0) {
        if (p.nWidth < 16 || p.nHeight < 16 || p.nWidth % 16 || p.nHeight % 16 || p.nWidth > 65536 ||
            p.nHeight > 65536)
            abort();
    } else if (p.nWidth != 0 || p.nHeight != 0) {
        abort();
    }
    return 0;
}
