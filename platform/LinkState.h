#pragma once
// What the console knows about each of its links, for the window to show.
//
// The owner of a link (the course client, the live session, the room-control requests)
// posts WM_LINK_STATE to the main window on every change of phase; nothing is
// allocated, so an undelivered post leaks nothing. The video's figures change with
// every datagram and are read by the GUI thread when it wants them instead
// (CDisplayManager::GetVideoFigures), a few times a second at most.

#include <cstdint>

#include "platform/WindowMessage.h"

enum class LinkId : uint8_t {
    Course = 0,      // the course-server session ("课堂")
    Live = 1,        // the live server's control link and its media ("视频")
    RoomControl = 2, // the room-control requests ("中控")
};

enum class LinkPhase : uint8_t {
    Idle = 0,         // never started, or stopped by the stop sequence
    Connecting = 1,   // first connect in progress
    Up = 2,
    Lost = 3,         // broken, and no further attempt will be made
    Reconnecting = 4, // broken; the next attempt is due after the delay in lParam
};

// WM_LINK_STATE: wParam = LinkStateParam(link, phase, attempt) where attempt counts the
// reconnection attempts since the link was last up: with Reconnecting those made before
// the wait (0 for the first wait), with Connecting the one in progress (0 for the first
// connect of a lesson); lParam =
// the delay in milliseconds before the next attempt (Reconnecting), otherwise 0.
constexpr unsigned WM_LINK_STATE = 1340;

constexpr WPARAM LinkStateParam(LinkId link, LinkPhase phase, int attempt)
{
    return static_cast<WPARAM>(static_cast<uint8_t>(link)) | (static_cast<WPARAM>(static_cast<uint8_t>(phase)) << 8) |
           (static_cast<WPARAM>(attempt < 0 ? 0 : attempt) << 16);
}
constexpr LinkId LinkOf(WPARAM w) { return static_cast<LinkId>(w & 0xFF); }
constexpr LinkPhase PhaseOf(WPARAM w) { return static_cast<LinkPhase>((w >> 8) & 0xFF); }
constexpr int AttemptOf(WPARAM w) { return static_cast<int>((w >> 16) & 0xFFFF); }

// The classroom's sound as the player and the speaker button have it.
enum class SoundState : uint8_t {
    None = 0,     // no sound has come yet
    Playing = 1,
    Muted = 2,    // muted, or the volume at 0
    NoDevice = 3, // no audio output: the video plays silently
};

// The live video as the receiver and the player see it, over the last second or so.
struct VideoFigures {
    double dPicturesPerSec = 0;   // pictures presented
    double dKbitPerSec = 0;       // RTP payload received (audio and video)
    int64_t nDatagramsLost = 0;   // since the session started: given up and never came
    int64_t nDatagramsLate = 0;   // came after their gap had been given up
    double dJitterMs = 0;         // the video's interarrival jitter (RFC 3550)
    int64_t nDatagramsReordered = 0; // arrived out of order and put back in sequence
    int64_t nLastPictureAgeMs = -1;  // since the last picture was presented; -1 none yet
    SoundState sound = SoundState::None;
};
