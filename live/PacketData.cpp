#include "live/PacketData.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Log.h"

namespace {

constexpr char kTagPacket[] = "CPacketData::PacketData";
constexpr char kTagFrame[] = "CPacketData::MakeFrame";
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

inline uint16_t ReadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// High-profile family: these SPSs carry chroma_format_idc and the scaling matrices
// (ITU-T H.264 7.3.2.1.1).
bool HasChromaInfo(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 144: case 244:
    case 44: case 83: case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CPacketData::BeginsWithStartCode(const Unit& unit)
{
    if (unit.nPrefix >= 4)
        return std::memcmp(unit.aPrefix, kStartCode, 4) == 0;
    return unit.nPrefix == 0 && unit.nData >= 4 && std::memcmp(unit.pData, kStartCode, 4) == 0;
}

void CPacketData::FreeDeleter::operator()(uint8_t* p) const
{
    std::free(p);
}

namespace {

CPacketData::Buffer ZeroedBuffer()
{
    auto* p = static_cast<uint8_t*>(std::calloc(CPacketData::kBufSize, 1));
    if (!p)
        throw std::bad_alloc();
    return CPacketData::Buffer(p);
}

} // namespace

CPacketData::CPacketData()
    : pVideoBuf(ZeroedBuffer()), pAudioBuf(ZeroedBuffer()),
      m_pUnitBuf(new uint8_t[kMaxUnitSize]()), m_pStash(new uint8_t[kMaxUnitSize + 5]())
{
}

CPacketData::~CPacketData() = default;

void CPacketData::Reset()
{
    nVideoLen = 0;
    nAudioLen = 0;
    nLastTimestamp = 0;
    nLastSeq = 0;
    nWidth = 0;
    nHeight = 0;
    m_bFrameOpen = false;
    m_bCleanEnd = false;
    m_nStash = 0;
}

//  RTP fixed header (RFC 3550 5.1):
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//  |                           timestamp                           |
//  |                             SSRC                              |
//  |                  CSRC list (CC entries) ...                   |
int CPacketData::PacketData(uint8_t* pBuf, int iLen, int iType)
{
    if (pBuf == nullptr || iLen < 1 || (iType != 0 && iType != 1)) {
        THROTTLED_LOGE(m_log, kTagPacket, "ProcessRecvBuf function param is error. pBuf(%ld) iLen(%d) iType(%d)\n",
             long(reinterpret_cast<intptr_t>(pBuf)), iLen, iType);
        return 0;
    }
    if ((pBuf[0] >> 6) != 2)
        return 0;

    const int h = 12 + 4 * (pBuf[0] & 0x0F);

    if (iType == 1) {
        // One AAC frame behind a 4-byte AU header section (RFC 3640, one AU per packet).
        // A datagram too short to hold both has no payload at all.
        if (iLen < h + 4)
            return 0;
        const int n = iLen - h - 4;
        if (n + 7 > kBufSize) {
            THROTTLED_LOGE(m_log, kTagFrame, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", kBufSize, n + 7);
            return 0;
        }
        nAudioLen = MakeAdtsFrame(pBuf + h + 4, n);
        return 1;
    }

    if (h + 1 >= iLen) {
        THROTTLED_LOGE(m_log, kTagPacket, "Nalu header is NULL or the rtp len is too short, drop it");
        return 0;
    }
    const uint16_t s = ReadBe16(pBuf + 2);
    const uint32_t t = ReadBe32(pBuf + 4);
    const int m = pBuf[1] >> 7;
    // A picture that the last datagram completed besides its own, and nobody took.
    if (AdoptStash()) {
        m_bFrameOpen = true;
        m_bCleanEnd = true;
    }
    return VideoPacket(pBuf, iLen, h, s, t, m);
}

int CPacketData::VideoPacket(uint8_t* pBuf, int iLen, int h, uint16_t s, uint32_t t, int m)
{
    const int T = pBuf[h] & 0x1F;
    const bool bNewTimestamp = t != nLastTimestamp;
    m_bUnitEnds = T != 28 || (h + 1 < iLen && (pBuf[h + 1] & 0x40));
    Unit unit;
    int iFlags = kFrameContinue;
    auto single = [&] {
        std::memcpy(unit.aPrefix, kStartCode, 4);
        unit.nPrefix = 4;
        unit.pData = pBuf + h;
        unit.nData = iLen - h;
    };

    switch (T) {
    case 1: // non-IDR slice
    case 5: // IDR slice
    case 6: // SEI
        single();
        iFlags = m + (t != nLastTimestamp ? kFrameStart : 0);
        nLastTimestamp = t;
        break;
    case 7: // sequence parameter set
        single();
        iFlags = (t == nLastTimestamp || m) ? kFrameWhole : kFrameStart;
        nLastTimestamp = t;
        break;
    case 8: // picture parameter set
        single();
        iFlags = m ? kFrameWhole : kFrameContinue;
        if (m)
            nLastTimestamp = t;
        break;
    case 24: // STAP-A
    case 25: // STAP-B: a 16-bit decoding order number follows the NAL header
        if (AggregationUnit(pBuf, iLen, h + (T == 25 ? 3 : 1), &unit) < 0)
            return 0;
        iFlags = m + (t != nLastTimestamp ? kFrameStart : 0);
        nLastTimestamp = t;
        break;
    case 28: // FU-A
        if (h + 2 >= iLen)
            return 0;
        FragmentUnit(pBuf, iLen, h, t, m, &unit, &iFlags);
        break;
    default:
        THROTTLED_LOGE(m_log, kTagPacket, "the nalu type(%d), can not process.\n", T);
        return 0;
    }

    if (unit.Length() > kMaxUnitSize) {
        THROTTLED_LOGE(m_log, kTagFrame, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", kMaxUnitSize,
             unit.Length());
        return 0;
    }

    if (T == 7 && (nWidth == 0 || nHeight == 0))
        ParseSps(unit.pData, unit.nData); // the unit without its start code

    // A picture also ends where a new timestamp follows a unit that ended cleanly: a
    // sender that leaves the marker off (the last fragment of an IDR with E set and no
    // marker) still gets each picture through, one datagram late. The new unit begins
    // the next picture.
    if (bNewTimestamp && m_bFrameOpen && m_bCleanEnd && nVideoLen > 0) {
        m_bFrameOpen = false;
        nLastTimestamp = t;
        if (BeginsWithStartCode(unit))
            Stash(s, unit, m != 0 && m_bUnitEnds);
        return 1;
    }
    return MakeFrame(s, unit, iFlags);
}

// Unpacks an aggregation packet (RFC 6184 5.7.1) into m_pUnitBuf: each aggregated unit
// behind its own start code. -1 when the units do not fit a unit buffer.
//   | STAP-A hdr | size (16) | NAL unit | size (16) | NAL unit | ...
int CPacketData::AggregationUnit(const uint8_t* pBuf, int iLen, int o, Unit* pUnit)
{
    uint8_t* pOut = m_pUnitBuf.get();
    int k = 0;
    while (o + 2 <= iLen) {
        const int z = ReadBe16(pBuf + o);
        if (z == 0 || z > iLen - o - 2)
            break;
        if (k + 4 + z > kMaxUnitSize) {
            THROTTLED_LOGE(m_log, kTagFrame, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", kMaxUnitSize,
                 k + 4 + z);
            return -1;
        }
        std::memcpy(pOut + k, kStartCode, 4);
        std::memcpy(pOut + k + 4, pBuf + o + 2, z);
        k += 4 + z;
        o += 2 + z;
        if (o == iLen)
            break;
    }
    pUnit->nPrefix = 0;
    pUnit->pData = pOut;
    pUnit->nData = k;
    return 0;
}

// Fragmentation unit (RFC 6184 5.8):
//   FU indicator |F|NRI|Type=28|   FU header |S|E|R|Type|
// The first fragment gets its NAL header rebuilt from the indicator's F and NRI bits
// and the header's type; later fragments append their bytes. A frame starts where the
// RTP timestamp changes and ends at the packet with the marker bit, so a picture of
// several fragmented slices stays one access unit. Fragmented parameter sets are
// reassembled like any other unit: they never reach the decoder as type 28.
int CPacketData::FragmentUnit(uint8_t* pBuf, int iLen, int h, uint32_t t, int m, Unit* pUnit,
                              int* pFlags)
{
    const uint8_t indicator = pBuf[h];
    const uint8_t fuHeader = pBuf[h + 1];
    const bool bStart = fuHeader & 0x80;
    const bool bEnd = fuHeader & 0x40;
    const int R = fuHeader & 0x1F;

    pUnit->pData = pBuf + h + 2;
    pUnit->nData = iLen - h - 2;
    if (!bStart) {
        pUnit->nPrefix = 0;
        *pFlags = (bEnd && m) ? kFrameEnd : kFrameContinue;
        if (R == 7 || R == 8)
            nLastTimestamp = t;
        return 0;
    }

    const uint8_t nalHeader = uint8_t((indicator & 0xE0) | R);
    pBuf[h] = nalHeader;
    std::memcpy(pUnit->aPrefix, kStartCode, 4);
    pUnit->aPrefix[4] = nalHeader;
    pUnit->nPrefix = 5;
    if (R == 7)
        *pFlags = kFrameStart;
    else if (R == 8)
        *pFlags = kFrameContinue;
    else
        *pFlags = t != nLastTimestamp ? kFrameStart : kFrameContinue;
    nLastTimestamp = t;
    return 0;
}

int CPacketData::MakeFrame(uint16_t s, const Unit& unit, int iFlags)
{
    const int k = unit.Length();
    if (k < 1)
        return 0;
    if (k > kBufSize) {
        THROTTLED_LOGE(m_log, kTagFrame, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", kBufSize, k);
        return 0;
    }
    auto copyTo = [&](uint8_t* pDst) {
        std::memcpy(pDst, unit.aPrefix, unit.nPrefix);
        std::memcpy(pDst + unit.nPrefix, unit.pData, unit.nData);
    };

    switch (iFlags) {
    case kFrameWhole:
        copyTo(pVideoBuf.get());
        nVideoLen = k;
        m_bFrameOpen = false;
        return 1;
    case kFrameStart:
        copyTo(pVideoBuf.get());
        nVideoLen = k;
        nLastSeq = s;
        m_bFrameOpen = true;
        m_bCleanEnd = m_bUnitEnds;
        return 0;
    case kFrameEnd:
    case kFrameContinue:
        if (nVideoLen + k > kBufSize) {
            THROTTLED_LOGE(m_log, kTagFrame, "HD DataFrame Buffer Overflow %d, date length = %d\r\n", kBufSize,
                 nVideoLen + k);
            return 0;
        }
        // 65535 then 0 is consecutive: the difference is taken modulo 2^16.
        if (uint16_t(s - nLastSeq) != 1) {
            nVideoLen = 0;
            m_bFrameOpen = false;
            return 0;
        }
        // The rest of a unit whose start was handed over already (a repeated or stale
        // sequence number) is no frame: the player would get bytes without a start code.
        if (nVideoLen == 0 && !BeginsWithStartCode(unit))
            return 0;
        copyTo(pVideoBuf.get() + nVideoLen);
        nVideoLen += k;
        if (iFlags == kFrameEnd) {
            m_bFrameOpen = false;
            return 1;
        }
        nLastSeq = s;
        m_bCleanEnd = m_bUnitEnds;
        return 0;
    default:
        return 0;
    }
}

void CPacketData::Stash(uint16_t s, const Unit& unit, bool bWhole)
{
    std::memcpy(m_pStash.get(), unit.aPrefix, unit.nPrefix);
    std::memcpy(m_pStash.get() + unit.nPrefix, unit.pData, unit.nData);
    m_nStash = unit.Length();
    m_nStashSeq = s;
    m_bStashWhole = bWhole;
    m_bStashEnds = m_bUnitEnds;
}

int CPacketData::AdoptStash()
{
    if (m_nStash == 0)
        return 0;
    std::memcpy(pVideoBuf.get(), m_pStash.get(), m_nStash);
    nVideoLen = m_nStash;
    nLastSeq = m_nStashSeq;
    m_nStash = 0;
    m_bFrameOpen = !m_bStashWhole;
    m_bCleanEnd = m_bStashEnds;
    return m_bStashWhole ? 1 : 0;
}

int CPacketData::NextFrame()
{
    return AdoptStash();
}

// ADTS header without CRC (ISO/IEC 13818-7 / 14496-3): AAC LC, two channels.
int CPacketData::MakeAdtsFrame(const uint8_t* pPayload, int n)
{
    const int L = n + 7;
    const int r = nSampleRate / 2;
    uint8_t* p = pAudioBuf.get();
    p[0] = 0xFF;
    p[1] = 0xF1;
    p[2] = uint8_t(0x40 + 4 * GetSampleRateIndex(r));
    p[3] = uint8_t(0x80 + ((L >> 11) & 3));
    p[4] = uint8_t((L >> 3) & 0xFF);
    p[5] = uint8_t(((L & 7) << 5) + 1);
    p[6] = uint8_t(0x8C + ((L / 1024) & 3));
    if (n > 0)
        std::memcpy(p + 7, pPayload, n);
    return L;
}

int CPacketData::GetSampleRateIndex(int r)
{
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                     24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < int(sizeof(kRates) / sizeof(kRates[0])); ++i) {
        if (kRates[i] == r)
            return i;
    }
    return 4;
}

uint32_t CPacketData::BitReader::ReadBits(int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (m_pCur >= m_pEnd) {
            m_bOverrun = true;
            break;
        }
        if (m_nBitsLeft == 8 && m_nZeros >= 2 && *m_pCur == 3) {
            // emulation_prevention_three_byte: not part of the RBSP
            m_nZeros = 0;
            ++m_pCur;
            --i;
            continue;
        }
        --m_nBitsLeft;
        value = (value << 1) | ((*m_pCur >> m_nBitsLeft) & 1);
        if (m_nBitsLeft == 0) {
            m_nZeros = *m_pCur == 0 ? m_nZeros + 1 : 0;
            ++m_pCur;
            m_nBitsLeft = 8;
        }
    }
    return value;
}

uint32_t CPacketData::BitReader::ReadUe()
{
    int nZeros = 0;
    while (nZeros < 32 && !m_bOverrun && ReadBits(1) == 0)
        ++nZeros;
    if (m_bOverrun)
        return 0;
    const uint64_t value = uint64_t(ReadBits(nZeros)) + (uint64_t(1) << nZeros) - 1;
    return uint32_t(value > 0xFFFFFFFEu ? 0xFFFFFFFEu : value);
}

int64_t CPacketData::BitReader::ReadSe()
{
    const uint32_t k = ReadUe();
    return (k & 1) ? int64_t(k / 2) + 1 : -int64_t(k / 2);
}

// scaling_list() of ITU-T H.264 7.3.2.1.1.1, read only to get past it.
void CPacketData::BitReader::SkipScalingList(int nSize)
{
    int64_t lastScale = 8;
    int64_t nextScale = 8;
    for (int j = 0; j < nSize && !m_bOverrun; ++j) {
        if (nextScale != 0) {
            const int64_t delta = ReadSe();
            nextScale = ((lastScale + delta) % 256 + 256) % 256;
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

// seq_parameter_set_data() of ITU-T H.264 7.3.2.1.1 as far as the picture size in
// macroblocks. Returns the parameter-set id, or < 0 when the unit gives no size.
int CPacketData::ParseSps(const uint8_t* pUnit, int iLen)
{
    if (pUnit == nullptr || iLen < 2)
        return -1;
    if (iLen >= 4 && std::memcmp(pUnit, kStartCode, 4) == 0) {
        pUnit += 4;
        iLen -= 4;
    } else if (ReadBe16(pUnit) <= 3) {
        return -1;
    }
    if (iLen < 1)
        return -1;
    if ((pUnit[0] & 0x0F) != 7)
        return -2;

    BitReader br(pUnit + 1, iLen - 1);
    const uint32_t profile = br.ReadBits(8);
    br.ReadBits(3); // constraint_set0..2_flag
    br.ReadBits(5); // constraint_set3..5_flag, reserved_zero_2bits
    br.ReadBits(8); // level_idc
    const uint32_t spsId = br.ReadUe();

    if (HasChromaInfo(profile)) {
        if (br.ReadUe() == 3) // chroma_format_idc
            br.ReadBits(1);   // separate_colour_plane_flag
        br.ReadUe();          // bit_depth_luma_minus8
        br.ReadUe();          // bit_depth_chroma_minus8
        br.ReadBits(1);       // qpprime_y_zero_transform_bypass_flag
        if (br.ReadBits(1)) { // seq_scaling_matrix_present_flag
            for (int i = 0; i < 8; ++i) {
                if (br.ReadBits(1))
                    br.SkipScalingList(i < 6 ? 16 : 64);
            }
        }
    }

    br.ReadUe(); // log2_max_frame_num_minus4
    const uint32_t pocType = br.ReadUe();
    if (pocType == 0) {
        br.ReadUe(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        br.ReadBits(1); // delta_pic_order_always_zero_flag
        br.ReadUe();    // offset_for_non_ref_pic
        br.ReadUe();    // offset_for_top_to_bottom_field
        const uint32_t nCycle = br.ReadUe();
        for (uint32_t i = 0; i < nCycle && i < 256 && !br.Overrun(); ++i)
            br.ReadUe(); // offset_for_ref_frame[i]
    } else if (pocType > 2) {
        return -1;
    }

    br.ReadUe();    // max_num_ref_frames
    br.ReadBits(1); // gaps_in_frame_num_value_allowed_flag
    const uint64_t w = br.ReadUe(); // pic_width_in_mbs_minus1
    const uint64_t v = br.ReadUe(); // pic_height_in_map_units_minus1
    // A truncated SPS gives no size, nor does one no real picture can have.
    constexpr uint64_t kMaxMbs = 4096;
    if (br.Overrun() || w >= kMaxMbs || v >= kMaxMbs)
        return -1;
    nWidth = int((w + 1) * 16);
    nHeight = int((v + 1) * 16);
    return int(spsId & 0x7FFFFFFF);
}
