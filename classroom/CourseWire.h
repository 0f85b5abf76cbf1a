#pragma once
// Wire forms of the course-server protocol. Multi-byte header fields are big-endian;
// the roll-call body is the one little-endian field.
//
// Console to server, 4-byte header:      Server to console, 36-byte header:
//   0      2     3     4                   0     1     2      4               36
//   +------+-----+-----+---- body          +-----+-----+------+---------------+---- body
//   | len  |type | 0   |                   |type | --  | len  | sender user ID|
//   +------+-----+-----+                   +-----+-----+------+---------------+

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace course {

constexpr int kLoginPort = 10000;
constexpr int kLoginRecordSize = 65;
// The login reply begins with the result, unsigned big-endian; what follows is not read.
constexpr int kLoginResultSize = 2;
constexpr int kOutHeaderSize = 4;
constexpr int kInHeaderSize = 36;
constexpr int kUserIdSize = 32;
// Size of the receive buffer; a longer body is read through and cut to it.
constexpr int kMaxInBody = 1400;
// A student list is the one body read whole, as long as its length field allows
// (65535 bytes, 2047 IDs): the window takes a list as the full set of students, and a
// list cut to the receive buffer would drop everyone after the 43rd.
constexpr int kMaxStudListBody = 65535;
// The 16-bit length field's limit on an outgoing body.
constexpr int kMaxOutBody = 65535;
// Login replies below this are refusal codes; from it on they are the session port.
constexpr int kFirstSessionPort = 100;

// The largest picture body: a picture goes on as the receivers read it, whole only
// within their receive buffer (the console's own is kMaxInBody).
constexpr int kMaxPictureBody = kMaxInBody;

// Types from the console.
enum OutType : uint8_t {
    OUT_LOGIN = 1,
    OUT_PIC = 3, // the picture's file bytes (JPEG or PNG), as a student's picture arrives
    OUT_CHAT = 6,
    OUT_AC_INVALID = 8,
    OUT_PALCARD = 9,
    OUT_HOMEWORK = 10,
    OUT_NAMED = 11,
    OUT_CLOSE_COURSE = 15,
    OUT_HEART = 100,
};

// Types from the server.
enum InType : uint8_t {
    IN_STUD_LIST = 1,
    IN_PIC = 3,
    IN_PHIZ = 4,
    IN_ASES = 5,
    IN_CHAT = 6,
    IN_ADD_USER = 14,
    IN_DEL_USER = 15,
    IN_HEART = 100,
};

// The login record sent on both connections of the login: the value 1, then the
// master ID and the live ID, each NUL-padded to 32 bytes (no terminator when full).
void BuildLoginRecord(const char* szMasterId, const char* szLiveId, uint8_t out[kLoginRecordSize]);

// The outgoing header for a body of iLen bytes (0..kMaxOutBody).
void EncodeOutHeader(int iLen, uint8_t nType, uint8_t out[kOutHeaderSize]);

struct InHeader {
    uint8_t nType = 0;
    int iLen = 0;
    char szUserId[kUserIdSize + 1] = {}; // always terminated
};
InHeader DecodeInHeader(const uint8_t in[kInHeaderSize]);

// The user ID in one kUserIdSize-byte field (NUL-padded, no terminator when full), as
// headers and the student lists handed to the window carry them.
inline std::string UserIdOfField(const char* pField)
{
    return std::string(pField, strnlen(pField, kUserIdSize));
}

// The result of a login reply (bytes 0-1, big-endian), or -1 when fewer than two
// bytes came.
int DecodeLoginReply(const uint8_t* pBuf, int iLen);

// Length of a text that ends at its first NUL or after iMax bytes.
int BoundedLen(const char* pText, int iMax);

} // namespace course
