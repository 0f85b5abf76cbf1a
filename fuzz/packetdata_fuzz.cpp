// The frame assembler on any datagrams of either kind. One assembler lives across inputs,
// as on the receive thread, so a frame can be half built when an input starts.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzRecords.h"
#include "live/PacketData.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CPacketData* assembler = new CPacketData;
    CPacketData& p = *assembler;
    while (size >= 3) {
        const size_t want = (size_t(data[0]) << 8) | data[1];
        const uint8_t flags = data[2];
        data += 3;
        size -= 3;
        const size_t n = want < size ? want : size;
        // An exact-size copy: any access past the datagram is a heap overflow.
        std::vector<uint8_t> datagram(data, data + n);
        data += n;
        size -= n;

        if (flags & 4)
            p.Reset();
        p.nSampleRate = fuzzrec::kRates[flags >> 4];
        const int kind = flags & 3;
        const int rc = p.PacketData(datagram.empty() ? nullptr : datagram.data(), int(n), kind);

        Check(p.nVideoLen >= 0 && p.nVideoLen <= CPacketData::kBufSize);
        Check(p.nAudioLen >= 0 && p.nAudioLen <= CPacketData::kBufSize);
        Check(rc == 0 || rc == 1);
        if (rc == 1 && kind == 0) {
            // What the receiver hands to the player, every frame the datagram completed:
            // a unit behind a start code.
            do {
                Check(p.nVideoLen >= 5 && p.nVideoLen <= CPacketData::kBufSize &&
                      std::memcmp(p.pVideoBuf.get(), "\0\0\0\1", 4) == 0);
                volatile uint8_t last = p.pVideoBuf[size_t(p.nVideoLen) - 1];
                (void)last;
                p.nVideoLen = 0;
            } while (p.NextFrame());
        }
        if (rc == 1 && kind == 1) {
            Check(p.nAudioLen >= 7 && p.nAudioLen <= int(n) + 7 - 16);
            Check(p.pAudioBuf[0] == 0xFF && p.pAudioBuf[1] == 0xF1);
            p.nAudioLen = 0;
        }
    }
    return 0;
}
