#pragma once
// The player behind six plain functions: H.264 and AAC in, pictures on a video surface
// and sound on the default audio output.

#include <cstdint>

class VideoSurface;
using HWND = VideoSurface*;

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

int Smart_SysInit();
// A handle > 0.
int Smart_Init();
// window may be null; an all-zero rectangle means the whole surface.
int Smart_SetShowRect(int hPlayer, HWND window, RECT rect);
// One Annex-B access unit. Done with the buffer when it returns.
int Smart_SetVideoData(int hPlayer, const uint8_t* pData, int iLen, int iWidth, int iHeight);
// One ADTS frame. Done with the buffer when it returns.
int Smart_SetAudioData(int hPlayer, const uint8_t* pData, int iLen, int iSampleRate);
// Only after the data calls for this handle have stopped.
int Smart_UnInit(int hPlayer);
