/*
 * Holds the process-wide volume in one atomic and scales PCM in place by the gain derived from it.
 * The caller keeps the running gain between chunks, so a ramp cut off by the end of one chunk goes
 * on in the next. The format picks the sample type; unsigned 8-bit has its own loop because its
 * silence is not zero.
 */
#include "player/AudioOutGain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Both in one word, so that a reader never sees a percent and a mute of two settings.
std::atomic<uint32_t> s_volume{100};

// Integers go through double because a float cannot hold every 32-bit sample exactly. There is no
// clamp: gains from AudioGainOf lie between 0 and 1, so the result stays in range.
template <class T> T Scaled(T sample, float gain)
{
    if constexpr (std::is_same_v<T, float>)
        return sample * gain;
    else
        return static_cast<T>(std::lround(double(sample) * gain));
}

// The gain moves once per frame, not per sample, so all channels of a frame are scaled alike.
// std::min and std::max stop it exactly on target, which lets the equality test end the ramp.
template <class T> void Ramp(uint8_t* pData, int64_t nFrames, int nChannels, float* pGain, float target, float step)
{
    float gain = *pGain;
    T* p = reinterpret_cast<T*>(pData);
    for (int64_t f = 0; f < nFrames; ++f) {
        if (gain != target)
            gain = gain < target ? std::min(target, gain + step) : std::max(target, gain - step);
        // At full gain the samples are stepped over and stay bit for bit as they were.
        if (gain == 1.0f) {
            p += nChannels;
            continue;
        }
        for (int c = 0; c < nChannels; ++c, ++p) {
            T sample;
            std::memcpy(&sample, p, sizeof sample); // the PCM need not be aligned
            sample = Scaled(sample, gain);
            std::memcpy(p, &sample, sizeof sample);
        }
    }
    *pGain = gain;
}

// Scales the distance from the midpoint 128: a sample of 200 at gain 0.25 becomes 128 + 18 = 146,
// and gain 0 gives 128, which is silence.
void RampUnsigned8(uint8_t* pData, int64_t nFrames, int nChannels, float* pGain, float target, float step)
{
    float gain = *pGain;
    for (int64_t f = 0; f < nFrames; ++f) {
        if (gain != target)
            gain = gain < target ? std::min(target, gain + step) : std::max(target, gain - step);
        for (int c = 0; c < nChannels; ++c, ++pData)
            *pData = static_cast<uint8_t>(std::clamp(128 + std::lround((*pData - 128) * gain), 0L, 255L));
    }
    *pGain = gain;
}

} // namespace

void SetAudioVolume(AudioVolume volume)
{
    // The percent fits in the low eight bits and the mute flag is the bit above: 50 percent muted
    // is stored as 0x132.
    s_volume = uint32_t(std::clamp(volume.nPercent, 0, 100)) | (volume.bMuted ? 0x100u : 0u);
}

AudioVolume GetAudioVolume()
{
    const uint32_t v = s_volume;
    return AudioVolume{int(v & 0xFF), (v & 0x100) != 0};
}

float AudioGainOf(AudioVolume volume)
{
    if (volume.bMuted)
        return 0;
    // 50 percent gives 0.25.
    const float f = std::clamp(volume.nPercent, 0, 100) / 100.0f;
    return f * f;
}

void ApplyAudioGain(uint8_t* pData, int64_t nBytes, const QAudioFormat& format, float* pGain, float target)
{
    const int nFrameBytes = format.bytesPerFrame();
    const int nChannels = format.channelCount();
    // Only a steady full gain can be skipped. A steady 0 must still run, as each new chunk has to
    // be silenced.
    if (nFrameBytes <= 0 || nChannels <= 0 || format.sampleRate() <= 0 || (*pGain == target && target == 1.0f))
        return;
    const int64_t nFrames = nBytes / nFrameBytes;
    // Gain change per frame: at 48000 Hz it is 1/240, so full to mute takes 240 frames, and 1 down
    // to 0.25 takes 180.
    const float step = 1000.0f / (float(kAudioRampMs) * float(format.sampleRate()));
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: RampUnsigned8(pData, nFrames, nChannels, pGain, target, step); break;
    case QAudioFormat::Int16: Ramp<int16_t>(pData, nFrames, nChannels, pGain, target, step); break;
    case QAudioFormat::Int32: Ramp<int32_t>(pData, nFrames, nChannels, pGain, target, step); break;
    case QAudioFormat::Float: Ramp<float>(pData, nFrames, nChannels, pGain, target, step); break;
    default: break;
    }
}
