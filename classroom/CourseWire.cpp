/*
 * Packs and unpacks the fixed-size records of the course-server protocol byte by byte, so the
 * host's byte order does not matter. The functions share no state. BoundedLen limits ID fields in
 * both directions to 32 bytes.
 */
#include "classroom/CourseWire.h"

#include <cstring>

namespace course {

namespace {

void CopyPadded(uint8_t* pDst, const char* szSrc)
{
    // Clearing first supplies the padding, and a null ID leaves the field all zero.
    std::memset(pDst, 0, kUserIdSize);
    if (szSrc)
        std::memcpy(pDst, szSrc, static_cast<size_t>(BoundedLen(szSrc, kUserIdSize)));
}

} // namespace

void BuildLoginRecord(const char* szMasterId, const char* szLiveId, uint8_t out[kLoginRecordSize])
{
    out[0] = 1;
    CopyPadded(out + 1, szMasterId);
    CopyPadded(out + 1 + kUserIdSize, szLiveId);
}

void EncodeOutHeader(int iLen, uint8_t nType, uint8_t out[kOutHeaderSize])
{
    out[0] = static_cast<uint8_t>((iLen >> 8) & 0xFF);
    out[1] = static_cast<uint8_t>(iLen & 0xFF);
    out[2] = nType;
    out[3] = 0;
}

InHeader DecodeInHeader(const uint8_t in[kInHeaderSize])
{
    InHeader head;
    head.nType = in[0];
    // Bytes 05 78 give 1400; in[1] is ignored.
    head.iLen = (in[2] << 8) | in[3];
    const char* pId = reinterpret_cast<const char*>(in + 4);
    // The 33-byte target starts zeroed, so even a full 32-byte ID ends in a NUL.
    std::memcpy(head.szUserId, pId, static_cast<size_t>(BoundedLen(pId, kUserIdSize)));
    return head;
}

int DecodeLoginReply(const uint8_t* pBuf, int iLen)
{
    if (!pBuf || iLen < 2)
        return -1;
    return (pBuf[0] << 8) | pBuf[1];
}

int BoundedLen(const char* pText, int iMax)
{
    const void* pNul = std::memchr(pText, 0, static_cast<size_t>(iMax));
    return pNul ? static_cast<int>(static_cast<const char*>(pNul) - pText) : iMax;
}

} // namespace course
