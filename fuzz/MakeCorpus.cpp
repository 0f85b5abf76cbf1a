// Writes the seed corpora of the media fuzz targets from the reference media:
//   make_fuzz_corpus DIR   ->  DIR/packetdata/*.bin, DIR/parsesps/*.bin
// Run once and commit the result; the seeds stay small.

#include <cstdio>
#include <fstream>
#include <string>

#include "../fuzz/FuzzRecords.h"
#include "MediaStream.h"

using mediakit::Bytes;

namespace {

// The target directories must exist beforehand: ofstream creates the file, or empties an old one,
// but makes no directories.
void Write(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), b.size());
}

// The datagrams of the first access units, up to about maxBytes of records.
Bytes Records(const std::vector<Bytes>& datagrams, int kind, size_t maxBytes, size_t skip = 0)
{
    Bytes out;
    // The limit is tested before each append, so the last record may run past maxBytes but is
    // never cut. Audio gets rate index 0 (48000) and flags byte 0x01, video index 3 (24000) and
    // 0x30.
    for (size_t i = skip; i < datagrams.size() && out.size() < maxBytes; ++i)
        fuzzrec::Append(&out, datagrams[i], kind, kind == 1 ? 0 : 3);
    return out;
}

// Returns the first unit of the first access unit, up to the next four-byte start code. It is the
// SPS only as long as the encoder puts that first.
Bytes FirstSps(const mediakit::VideoOptions& opt, bool withStartCode)
{
    const auto s = mediakit::EncodeVideo(opt);
    if (s.aus.empty())
        return {};
    const Bytes au = mediakit::WithFourByteStartCodes(s.aus[0].data);
    // Starts behind the leading start code, which the search would otherwise find at once.
    size_t end = 4;
    while (end + 4 <= au.size() && !(au[end] == 0 && au[end + 1] == 0 && au[end + 2] == 0 && au[end + 3] == 1))
        ++end;
    return Bytes(au.begin() + (withStartCode ? 0 : 4), au.begin() + long(end));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    mediakit::VideoOptions def;
    def.frames = 12;
    const auto vDefault = mediakit::Packetize(mediakit::EncodeVideo(def), {});
    // Copied from def, so it keeps the 12 frames.
    mediakit::VideoOptions zl = def;
    zl.bZeroLatency = true;
    zl.threads = 4;
    const auto vZero = mediakit::Packetize(mediakit::EncodeVideo(zl), {});
    mediakit::AudioOptions ao;
    ao.frames = 8;
    mediakit::RtpOptions rtp;
    rtp.maxDelayUs = 0;
    const auto audio = mediakit::Packetize(mediakit::EncodeAudio(ao), rtp);

    Write(dir + "/packetdata/video-default-idr.bin", Records(vDefault, 0, 12000));
    // Leaves out the first six datagrams, so this seed begins in mid-stream.
    Write(dir + "/packetdata/video-default-p.bin", Records(vDefault, 0, 8000, 6));
    Write(dir + "/packetdata/video-zerolatency.bin", Records(vZero, 0, 16000));
    Write(dir + "/packetdata/audio.bin", Records(audio, 1, 4000));
    Bytes mixed;
    // Up to six audio and video pairs, with a Reset before the fourth video datagram. Adding 8 to
    // i, rather than subtracting it from the unsigned size, avoids a wrap on short streams: ten
    // video datagrams give two pairs.
    for (size_t i = 0; i < 6 && i < audio.size() && i + 8 < vZero.size(); ++i) {
        fuzzrec::Append(&mixed, audio[i], 1, 0);
        fuzzrec::Append(&mixed, vZero[i + 8], 0, 0, i == 3);
    }
    Write(dir + "/packetdata/mixed.bin", mixed);

    // One options object is changed from seed to seed, so a setting stays until overwritten:
    // "ultrafast" and the single frame apply to all four. One frame is enough, as FirstSps reads
    // only the first access unit.
    mediakit::VideoOptions sps;
    sps.frames = 1;
    sps.preset = "ultrafast";
    Write(dir + "/parsesps/high-320x240.bin", FirstSps(sps, true));
    sps.profile = "baseline";
    Write(dir + "/parsesps/baseline-320x240-no-start-code.bin", FirstSps(sps, false));
    sps.profile = "main";
    sps.width = 1920;
    sps.height = 1080;
    Write(dir + "/parsesps/main-1920x1080.bin", FirstSps(sps, true));
    sps.profile = "high";
    sps.width = 640;
    sps.height = 360;
    sps.x264Params = "cqm=jvt";
    Write(dir + "/parsesps/high-scaling-matrices.bin", FirstSps(sps, true));
    return 0;
}
