#pragma once
// Slice threads for the units that need them. A key frame carries several times the
// bits of the pictures between, so on one thread its picture comes tens of milliseconds
// late; slice threads shorten it, but spread over every unit they cost about a fifth
// more CPU (a wake-up per batch of slices, each picture split over other cores' caches).
// So the decoder is opened with slice threads and its `execute` taken over: a key frame,
// or a unit far larger than the stream's usual, runs its slices on libavcodec's threads;
// every other unit runs them one after the other on the calling thread, which costs what
// a one-thread decoder costs. Frame threads are never used: each would add a picture of
// delay.

#include "player/FfmpegHandles.h"

class CSliceThreads
{
public:
    CSliceThreads() = default;
    CSliceThreads(const CSliceThreads&) = delete;
    CSliceThreads& operator=(const CSliceThreads&) = delete;

    // As many threads as pay for a key frame on this machine.
    static int DefaultThreads();
    // Before avcodec_open2: slice threads, nThreads of them (1: decode on one thread).
    static void Configure(AVCodecContext* pCtx, int nThreads = DefaultThreads());
    // After a successful avcodec_open2: this object chooses for each unit from now on.
    // Takes pCtx->opaque (Owner() gives pOwner back to the decoder's other callbacks);
    // must outlive the decoder's use of pCtx.
    void Attach(AVCodecContext* pCtx, void* pOwner = nullptr);
    static void* Owner(const AVCodecContext* pCtx);
    // Before each avcodec_send_packet: whether this unit's slices run in parallel.
    void Choose(const AVPacket* pPacket);

    bool LastWasParallel() const { return m_bParallel; }

private:
    using ExecuteFn = int (*)(AVCodecContext*, int (*)(AVCodecContext*, void*), void*, int*, int, int);
    using JobFn = int (*)(AVCodecContext*, void*);
    static int Execute(AVCodecContext* pCtx, JobFn func, void* pArg, int* pRet, int nCount, int nSize);
    static int CheckedJob(AVCodecContext* pCtx, void* pArg);

    ExecuteFn m_threaded = nullptr; // libavcodec's own; null when it has no threads
    JobFn m_job = nullptr;          // the thread checker's build: the job CheckedJob runs
    void* m_pOwner = nullptr;
    bool m_bParallel = false;
    double m_meanSize = 0; // of the units that were not key frames, moving
};
