#pragma once
// The input form of the datagram fuzz targets: a series of records
//   | length (16, big-endian) | flags (8) | length bytes |
// flags bits 0-1: kind (0 video, 1 audio, 2-3 invalid), bit 2: Reset before,
// bits 4-7: the sample rate to set (an index into a table of rates).

#include <cstdint>
#include <vector>

namespace fuzzrec {

constexpr int kRates[16] = {48000, 44100, 32000, 24000, 22050, 16000, 96000, 8000,
                            0,     -1,    11025, 12000, 64000, 88200, 7350,  1};

inline void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& datagram, int kind, int rateIndex = 0,
                   bool reset = false)
{
    out->push_back(uint8_t(datagram.size() >> 8));
    out->push_back(uint8_t(datagram.size()));
    out->push_back(uint8_t((kind & 3) | (reset ? 4 : 0) | (rateIndex << 4)));
    out->insert(out->end(), datagram.begin(), datagram.end());
}

} // namespace fuzzrec
