/*
 * Hands out packets filled with a copy of the caller's bytes, reusing buffers that Give took back.
 * m_lock covers just the list and the counter; copying and allocating happen outside it, so
 * threads do not wait for each other's copies.
 */
#include "player/PacketPool.h"

#include <cstring>

AvPacketPtr CPacketPool::Take(const uint8_t* pData, int iLen)
{
    if (iLen < 0)
        return nullptr;
    AvPacketPtr packet;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_free.empty()) {
            packet = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!packet) {
        packet = MakePacket(pData, iLen);
        if (packet)
            Counted();
        return packet;
    }
    // Keep the buffer, reset the rest (timestamps, flags, side data).
    AVBufferRef* pBuf = packet->buf;
    // Detached first, or av_packet_unref would drop this reference to the buffer too.
    packet->buf = nullptr;
    av_packet_unref(packet.get());
    const size_t need = size_t(iLen) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (pBuf->size < need) {
        if (av_buffer_realloc(&pBuf, need) < 0) {
            // A failed realloc leaves the old buffer alive, and by now pBuf is its owner here.
            av_buffer_unref(&pBuf);
            return nullptr;
        }
        Counted();
    }
    packet->buf = pBuf;
    packet->data = pBuf->data;
    packet->size = iLen;
    if (iLen > 0)
        std::memcpy(packet->data, pData, size_t(iLen));
    // A reused buffer may hold an older unit's bytes here, and decoders can read into the padding.
    std::memset(packet->data + iLen, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return packet;
}

void CPacketPool::Give(AvPacketPtr packet)
{
    // A buffer the decoder still holds a reference to is not ours to write again.
    if (!packet || !packet->buf || !av_buffer_is_writable(packet->buf))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_free.size() < kMaxKept)
        m_free.push_back(std::move(packet));
}

// Takes m_lock itself, so callers must not hold it.
void CPacketPool::Counted()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_nAllocations;
}

int64_t CPacketPool::Allocations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nAllocations;
}
