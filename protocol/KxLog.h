// The exchange log: time-stamped records of the protocol traffic in
// "kxserver.log" on the USB disk ("/media/usb1/", under the device root).
//
// Nothing is written until a process switches the log on with KxLog_Init.
// Records are written only while a disk is mounted at "/media/usb1", so the
// log never fills the terminal's own storage: the folder counts as mounted
// when it lies on another file system than its parent folder (st_dev differs),
// or when /proc/self/mountinfo names it as a mount point.  A record asks again
// only when the folder is another one than at the last check (a disk put in
// or taken out changes its device or inode) or that check is a second old.
// A test root can declare a folder mounted with the environment setting
// KKT_MOUNTED, a list of
// fixed places separated by ':' (for example "/media/usb1"); it is honoured
// only when a device root (KKT_ROOT) is set, never on the real device.
//
// The file is created with mode 0600 and opened without following symbolic
// links.  Frames are written with their transfer password masked ("****").
//
// Record types of KxLog_Add2Log:
//   1  a frame of len bytes, STX shown as '<', ETX as '>', FS as '#'
//   2  a real-time request or short answer ("DLE c", "NAK", ...)
//   10 a terminated text (len unused), between line ends
//   11 the path of a file whose contents are copied (len unused)
//   20 len bytes as a hex dump, 16 bytes a line
//   30 len bytes of text as they are
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define KXLOG_FRAME 1
#define KXLOG_SHORT 2
#define KXLOG_TEXT 10
#define KXLOG_FILE 11
#define KXLOG_HEX 20
#define KXLOG_RAW 30

int KxLog_Init(void);
void KxLog_CreateLogFile(void);
void KxLog_Add2Log(const char* data, int len, unsigned type);
int KxLog_DeleteLogFile(void);
int KxLog_Get_isLog(void);
const char* KxLog_Get_mounted_name(void);
void KxLog_Done(void);
void BreakWriteLog(void);

// 1 when a disk is mounted at the fixed place (under the device root), else 0.
int KxLog_IsMounted(const char* fixed);

// Formatters of the records.  ConversLong writes exactly len bytes, no
// terminator.  ConversShort writes a terminated CP1251 text (at most 32
// bytes).  ConversHex writes 71 characters for every 16 bytes and a
// terminator: out must hold 71 * ((len + 15) / 16) + 1 bytes.
void ConversLong(const char* data, char* out, unsigned len);
void ConversShort(const char* data, char* out, unsigned len);
void ConversHex(const char* data, char* out, unsigned len);

#ifdef __cplusplus
}
#endif
