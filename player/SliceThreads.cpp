#include "player/SliceThreads.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
}

#if defined(__SANITIZE_THREAD__)
#define LUMADESK_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMADESK_THREAD_CHECKER 1
#endif
#endif

#if LUMADESK_THREAD_CHECKER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {

// Key frames of a live stream decode in about three times a P picture's time on one
// thread; four slice threads bring that near a P picture's, and more add CPU for little.
constexpr int kMaxThreads = 4;
// A unit this many times the usual size is treated as a key frame (an encoder's
// scene cut without IDR, an intra-refresh stream's odd large picture).
constexpr double kLargeFactor = 3.0;
// Weight of each unit in the moving mean of the sizes.
constexpr double kMeanWeight = 1.0 / 16;

} // namespace

int CSliceThreads::DefaultThreads()
{
    // The cores this process may run on (its affinity), not all the machine has.
    return std::clamp(av_cpu_count(), 1, kMaxThreads);
}

void CSliceThreads::Configure(AVCodecContext* pCtx, int nThreads)
{
    pCtx->thread_type = FF_THREAD_SLICE;
    pCtx->thread_count = std::max(nThreads, 1);
}

void CSliceThreads::Attach(AVCodecContext* pCtx, void* pOwner)
{
    m_pOwner = pOwner;
    pCtx->opaque = this;
    if (pCtx->thread_count <= 1 || !(pCtx->active_thread_type & FF_THREAD_SLICE))
        return; // one thread: libavcodec's execute already runs the slices in turn
    m_threaded = pCtx->execute;
    pCtx->execute = &CSliceThreads::Execute;
}

void* CSliceThreads::Owner(const AVCodecContext* pCtx)
{
    return pCtx->opaque ? static_cast<const CSliceThreads*>(pCtx->opaque)->m_pOwner : nullptr;
}

void CSliceThreads::Choose(const AVPacket* pPacket)
{
    const double size = pPacket ? double(pPacket->size) : 0;
    const bool bKey = pPacket && (pPacket->flags & AV_PKT_FLAG_KEY);
    m_bParallel = m_threaded && (bKey || (m_meanSize > 0 && size > kLargeFactor * m_meanSize));
    if (pPacket && !bKey)
        m_meanSize = m_meanSize == 0 ? size : m_meanSize + kMeanWeight * (size - m_meanSize);
}

int CSliceThreads::Execute(AVCodecContext* pCtx, JobFn func, void* pArg, int* pRet, int nCount, int nSize)
{
    auto* self = static_cast<CSliceThreads*>(pCtx->opaque);
    if (!self->m_bParallel)
        return avcodec_default_execute(pCtx, func, pArg, pRet, nCount, nSize);
#if LUMADESK_THREAD_CHECKER
    // libavutil's slice threads hand a finished job back to this caller through atomics
    // of their own, which the thread checker does not see (the library is not
    // instrumented): what a job wrote or read (the draw_horiz_band bands) came out as
    // racing with the decode thread's next unit. Each job's end is made known to it, as
    // execute's return orders it after every job.
    self->m_job = func;
    const int rc = self->m_threaded(pCtx, &CSliceThreads::CheckedJob, pArg, pRet, nCount, nSize);
    __tsan_acquire(self);
    return rc;
#else
    return self->m_threaded(pCtx, func, pArg, pRet, nCount, nSize);
#endif
}

int CSliceThreads::CheckedJob(AVCodecContext* pCtx, void* pArg)
{
    auto* self = static_cast<CSliceThreads*>(pCtx->opaque);
    const int rc = self->m_job(pCtx, pArg);
#if LUMADESK_THREAD_CHECKER
    __tsan_release(self);
#endif
    return rc;
}
