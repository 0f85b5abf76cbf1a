#pragma once
// The classroom sound's volume: one for the whole process (every player's output, now
// and later), set by the teacher's speaker button and applied to the PCM just before it
// goes to the sink. A change of gain is ramped over a few milliseconds, so that muting
// or moving the slider never clicks.

#include <QAudioFormat>

#include <cstdint>

struct AudioVolume {
    int nPercent = 100; // 0 to 100
    bool bMuted = false;
};

// Any thread.
void SetAudioVolume(AudioVolume volume);
AudioVolume GetAudioVolume();
// The amplitude factor a volume stands for: the slider's square, closer to how loud
// it sounds than a straight line; 0 when muted.
float AudioGainOf(AudioVolume volume);

// Scales whole frames of PCM in format from *pGain towards target, moving at most one
// full-scale step per kAudioRampMs; *pGain is where it ended. Formats other than
// UInt8, Int16, Int32 and Float are left as they are.
constexpr int kAudioRampMs = 5;
void ApplyAudioGain(uint8_t* pData, int64_t nBytes, const QAudioFormat& format, float* pGain, float target);
