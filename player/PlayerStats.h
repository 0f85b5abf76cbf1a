#pragma once
// What a player has done so far, for diagnostics and tests (beside the six Smart_*).

#include <cstdint>

struct SmartPlayerStats {
    int64_t nVideoQueued = 0;      // access units taken into the queue
    int64_t nVideoDropped = 0;     // access units dropped: the queue was full, or behind the live edge
    int64_t nVideoRejected = 0;    // access units the decoder refused
    int64_t nPicturesDecoded = 0;
    int64_t nPicturesPresented = 0;
    int64_t nAudioQueued = 0;
    int64_t nAudioDropped = 0;
    int64_t nAudioFramesDecoded = 0;
    int64_t nAudioBytesPlayed = 0; // PCM handed to the audio sink
    int64_t nPacketAllocations = 0; // unit buffers allocated or grown (reused otherwise)
    int nAudioState = 0;           // 0 nothing yet, 1 playing, -1 no audio output
};

// 0, or -1 for an unknown handle.
int Smart_GetStats(int hPlayer, SmartPlayerStats* pStats);
// Waits until everything queued so far has been decoded; 0, or -1 on time-out or an
// unknown handle.
int Smart_WaitIdle(int hPlayer, int iTimeoutMs);
// Tests: the clock (milliseconds) by which queued video is judged too old; null for
// the steady clock. 0, or -1 for an unknown handle.
int Smart_SetClock(int hPlayer, int64_t (*pClock)());
