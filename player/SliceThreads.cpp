#include "player/SliceThreads.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
}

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

int CSliceThreads::Execute(AVCodecContext* pCtx, int (*func)(AVCodecContext*, void*), void* pArg, int* pRet,
                           int nCount, int nSize)
{
    const auto* self = static_cast<const CSliceThreads*>(pCtx->opaque);
    if (self->m_bParallel)
        return self->m_threaded(pCtx, func, pArg, pRet, nCount, nSize);
    return avcodec_default_execute(pCtx, func, pArg, pRet, nCount, nSize);
}
