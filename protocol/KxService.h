// The service queue: message layout, message types and kinds, and the two
// fixed records that travel on it (the printer answer and the print
// parameters).  Both sides include this header: the client library
// (KxInterface) and the fiscal service's server process.
//
// Byte layouts are those of the terminal (little-endian, packed); only the
// message type word has the native width that msgsnd/msgrcv require.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include "KxFrame.h"
#endif

// ---- message types ---------------------------------------------------------
#define KX_MSG_REQUEST 1     // client -> server: kind byte + data
#define KX_MSG_ANSWER 2      // server -> client: kind byte (as the request) + data
#define KX_MSG_BYPASS_IN 3   // client -> server: raw bytes for the core's host line
#define KX_MSG_BYPASS_OUT 4  // server -> client: raw output of the core
#define KX_MSG_PRINT 5       // client -> server: print request, kind byte + data

// ---- kinds of type-1 requests and of their type-2 answers -------------------
#define KX_KIND_PING 0     // answer: five bytes, the first four a 32-bit zero
#define KX_KIND_CMD 1      // a command frame or a real-time request (NAK, DLE c)
#define KX_KIND_INFO 2     // answer: build date of the service, 11 characters
#define KX_KIND_PRN 3      // answer: KX_PRN_ANSWER (also the answer of every print request)
#define KX_KIND_VER 4      // answer: four int32 words 2, 5, 2, 2008

// ---- kinds of type-5 print requests ------------------------------------------
#define KX_PRN_STREAM 0      // print-stream bytes
#define KX_PRN_BMP 1         // mode byte, BMP path
#define KX_PRN_TEXTFILE 2    // path of a print-stream text file with its NUL
#define KX_PRN_PARAMS 3      // KX_PRN_PARAM, 5 bytes
#define KX_PRN_BMP_AT 4      // mode byte, x (16 bits, low byte first), BMP path with its NUL
#define KX_PRN_CHEQUE_MODE 5 // mode byte and four bytes of no meaning

// ---- sizes -----------------------------------------------------------------
#define KX_MSG_TEXT_MAX 4096  // the longest message text on the queue (receives ask for this)
#define KX_MSG_DATA_MAX 4095  // data after the kind byte (types 1, 2, 5)

// Version words of the service and of this library.
#define KX_VERSION_1 2
#define KX_VERSION_2 5
#define KX_VERSION_3 2
#define KX_VERSION_4 2008

// Control bytes of the fiscal command protocol (KxFrame.h).
#define KX_STX (kx::STX)
#define KX_ETX (kx::ETX)
#define KX_FS (kx::FS)
#define KX_DLE (kx::DLE)
#define KX_NAK (kx::NAK)

// One message of the service queue.  For types 1, 2 and 5 the text is the
// kind byte and up to 4095 data bytes; for the bypass types 3 and 4 the whole
// text (up to 4096 bytes, starting at `kind`) is data: use kx_msg_text().
// The size given to msgsnd/msgrcv is the length of the text only.
struct KX_SERVICE_MSG {
  long type;  // native long: what msgsnd/msgrcv read and write
  unsigned char kind;
  unsigned char data[KX_MSG_DATA_MAX];
};

#ifdef __cplusplus
static_assert(offsetof(KX_SERVICE_MSG, kind) == sizeof(long), "text follows the type word");
static_assert(offsetof(KX_SERVICE_MSG, data) == sizeof(long) + 1, "data follows the kind byte");
static_assert(sizeof(KX_SERVICE_MSG) == sizeof(long) + KX_MSG_TEXT_MAX, "4096-byte text");
static_assert(alignof(KX_SERVICE_MSG) == alignof(long), "no padding before or after the text");
#if defined(__arm__)
static_assert(sizeof(long) == 4 && sizeof(KX_SERVICE_MSG) == 4100, "the terminal's 32-bit type word");
#endif

// The message text as raw bytes (bypass messages have no kind byte).
inline unsigned char* kx_msg_text(KX_SERVICE_MSG* m) { return reinterpret_cast<unsigned char*>(m) + sizeof(long); }
inline const unsigned char* kx_msg_text(const KX_SERVICE_MSG* m) {
  return reinterpret_cast<const unsigned char*>(m) + sizeof(long);
}
#endif

// The service's 16-byte printer answer.
//   status:  for a printer-state request the printer state (0 ready, 1 busy,
//            2 paper out, 3 not ready, -1 printer not open, -4 fault); in the
//            answer to a print request the failure detail when the result is
//            -6 or -7, else 0
//   result:  result of the last print job, 0 or an error of the raster engine
//   detail:  detail value of the last print error
//   done:    1 once the last print job has ended
//   printed: 1 once the server has printed a document since the last DLE '7'
struct KX_PRN_ANSWER {
  int32_t status;
  int32_t result;
  int32_t detail;
  uint8_t done;
  uint8_t printed;
  uint8_t reserved[2];
};

// Five print parameters for the service's raster engine (print request kind 3).
//   linefeed:         default line spacing, 0 gives 2 dot rows, n gives n - 1
//   density:          print density (0 is taken as 1)
//   qrpixelwidth:     module size in dots of <QR> codes, 0 automatic
//   notusefiscalmark: accepted by the service and not used
//   feed:             1 makes a document that requested a cut end with 100 blank rows
struct KX_PRN_PARAM {
  uint8_t linefeed;
  uint8_t density;
  uint8_t qrpixelwidth;
  uint8_t notusefiscalmark;
  uint8_t feed;
};

#ifdef __cplusplus
static_assert(sizeof(KX_PRN_ANSWER) == 16, "printer answer is 16 bytes");
static_assert(offsetof(KX_PRN_ANSWER, done) == 12 && offsetof(KX_PRN_ANSWER, printed) == 13, "flag bytes");
static_assert(sizeof(KX_PRN_PARAM) == 5, "print parameters are 5 bytes");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The transfer password of the protocol: the setting KKT_TRANSFER_PASSWORD
// (environment) when it holds exactly four printable ASCII characters, else
// the default "QJXW".  Read once; the text lives for the whole process.  The
// client puts it in front of every frame; the core starts with it as its
// default.  Never log it.
const char* KxTransferPassword(void);

#ifdef __cplusplus
}
#endif
