#pragma once
// A small PNG encoder for the pictures the simulated students send: 8-bit palette
// images, the pixel data in stored (uncompressed) deflate blocks (RFC 1950/1951), each
// chunk with its CRC-32. Enough for pictures that fit a course-server message.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PaletteImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> palette; // 0xRRGGBB, at most 256 entries
    std::vector<uint8_t> pixels;   // width * height palette indices, row by row
};

// The PNG file's bytes.
std::string EncodePng(const PaletteImage& image);

// A 32 x 32 flower on a light ground, its petals in petalRgb (about 1.2 kB as PNG).
PaletteImage FlowerPicture(uint32_t petalRgb);

} // namespace sim
