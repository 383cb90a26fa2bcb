// The electronic journal: a copy of every printed line as typed records in a
// ring of 256-byte blocks in "/home/user0/kx/skl.txt".
//
// Layout of the file: block n at byte n * 256; segments of 16 blocks
// (segment s = blocks 16 s .. 16 s + 15).  Block 0 holds a copy of the
// usable-segment table, block 1 the commit record (which bytes written since
// the last flush to disk are whole, see journal_commit.cpp; a file without
// one is read as before), blocks 2..15 are never used, blocks 16..32766 are
// the ring (segments 1..2047, the last one 15 blocks long); after block 32766
// the ring goes on at block 16.  Unwritten bytes are 0xFF.
//
// A record is 0x00, a kind byte and the kind's content:
//   1 document start   number (16), time word (16), date word (16)
//   2 document end     -
//   3 shift end        closed-shift counter after the close (16)
//   4, 5, 14 part of a line, 6 line, 7 right-aligned line, 8 label and value,
//   9 wrapped line, 10 amount line: message index (8), text
//   11 message line    message index (8)
//   12 barcode         the five barcode parameters, then the data as text
// Texts are CP866 without a terminator: they end at the 0x00 of the next
// record or at 0xFF 0xFF, which marks the end of the written data.  Records
// are always walked by their kind and length, never by looking for a 0x00
// (binary fields such as the barcode parameters may hold 0x00 bytes).
//
// Bookkeeping (write position, flushed block, segment table, a cache of four
// blocks, the shift index) lives in the CMOS image.  Every flush also writes
// the block being filled into the file, so that a process killed between two
// saves of the image loses no flushed record: JournalStartup rolls the
// position forward over the records the file holds beyond the saved one, as
// far as the commit record vouches for them (after a power cut, the blocks
// written since the last flush to disk may have reached it in any order).
//
// Only the fiscal core thread uses the journal; there is no lock.
#pragma once

#include <stdint.h>

#include <string>

#include "cmos.h"

// The journal's fields in the CMOS image (the core's map; 16- and 32-bit
// values little-endian).
namespace ej {
constexpr unsigned kWriteOffset = cmos::kJournalWriteOffset;  // next free byte in the write block, 0..255
constexpr unsigned kFlushedBlock = cmos::kJournalFlushed;     // next block to copy from the cache into the file
constexpr unsigned kWriteBlock = cmos::kJournalWrite;         // block being filled
constexpr unsigned kSegmentTable = cmos::kSegmentTable;       // 256 bytes: bit (s % 8) of byte s / 8 set = usable
constexpr unsigned kCache = cmos::kJournalCache;              // 4 x 256: slot n % 4 holds block n
constexpr unsigned kDocCycle = cmos::kDocNumberWraps;         // restarts of the document number since JournalInit
constexpr unsigned kIndexBase = cmos::kJournalIndexBase;      // closed shifts when the index was started
constexpr unsigned kIndexSegment = cmos::kJournalIndexSegment;    // + 2 k
constexpr unsigned kIndexDocument = cmos::kJournalIndexDocument;  // + 2 k
constexpr unsigned kIndexTime = cmos::kJournalIndexTime;          // + 4 k: date word * 65536 + minutes
constexpr unsigned kBadSegments = cmos::kBadSegments;         // segments marked unusable since the last reset
constexpr unsigned kStorageFault = cmos::kFatalReg8;          // fatal register of kind 8 (storage faults)
constexpr unsigned kClosedShifts = cmos::kZReportCount;       // closed-shift counter
constexpr unsigned kLastDocNumber = cmos::kLastDocNumber;     // number of the last document
constexpr unsigned kLastDocWork = cmos::kLastDocNumber - cmos::kRegShift;  // its copy in the backup register area
static_assert(kWriteOffset == 31140 && kCache == 31404 && kIndexTime == 33712 && kLastDocWork == 3656);

constexpr int kBlockSize = 256;
constexpr int kCommitBlock = 1;  // the commit record
constexpr int kSegmentBlocks = 16;
constexpr int kFirstBlock = 16;
constexpr int kLastBlock = 32766;
constexpr int kSegments = 2048;  // 0..2047; 0 is never usable
constexpr int kIndexEntries = 256;
constexpr uint16_t kNearFullBlock = 29818;

// Record kinds.
enum : uint8_t {
  kDocStart = 1,
  kDocEnd = 2,
  kShiftEnd = 3,
  kLinePart = 4,
  kLinePart5 = 5,
  kLine = 6,
  kLineRight = 7,
  kLabelValue = 8,
  kWrapped = 9,
  kAmount = 10,
  kMessage = 11,
  kBarcode = 12,
  kTextPart = 14,
};
// true for the kinds a record may have.
bool ValidKind(uint8_t kind);
}  // namespace ej

// ---- buffers of the journal (core thread) ----
namespace journal {
extern uint8_t Comment[256];   // the record(s) being assembled
extern uint16_t LenComment;    // bytes used in Comment
extern int32_t RealComment;    // current print column 0..40 (shared with the text layout)
extern uint16_t iBlock;        // next block to load into WBuff
extern uint16_t OffBlock;      // read offset in WBuff (bytes 1..256 hold the block)
extern uint16_t endBlock;      // valid bytes in WBuff (256, or the write offset)
extern uint8_t TempBuff[256];  // fields and texts of the record being read, NUL-ended
extern uint8_t tempBuff[256];  // copy buffer of a relocation
extern uint16_t NumBlock, NumOff;  // position after the kind byte of the last document start met
extern uint8_t IsDoubleClose;  // pending confirmation of the journal erase
extern uint16_t nShift;        // the shift a search looks for
}  // namespace journal
// The buffers above back to their values at the program's start (the
// journal's own state outside the image; its fixtures call it).
void JournalResetState();

// ---- writing ----
// Kinds 4..10 and 14: appends 0x00, kind, index and text (len bytes, or up to
// its NUL when len < 0).  Kind 11: 0x00, 11, index.  Kind 12: 0x00, 12, the
// five parameter bytes at the front of text, then the data (text + 5 up to
// its NUL when len < 0).  Kinds 4, 5 and 14 stay pending and return true;
// kinds 6..12 flush and return the flush's result.  Kinds 1..3: the caller
// has put the content into Comment from byte 2 on and set LenComment (8, 2,
// 4); the record is completed and flushed.  Other kinds: false.
bool JournalAdd(uint8_t kind, uint8_t index, const char* text, int len = -1);
// Writes the pending bytes of Comment into the journal.  false when a block
// could not be committed to the file.
bool JournalFlush();
// Empties the journal (erase: erase the first segment too).
bool JournalInit(bool erase);
// The record of a shift end: kind 3 with the closed-shift counter.
bool WriteJournalShiftEnd();
// The shift index entry of a shift close: the closed-shift counter has just
// become base + i; entry i (or, from 256 on, entry 255 after the index moved
// down by one) takes the write segment, the last document number and the
// given date word and minutes.  false when the counter is not above the base.
bool JournalIndexShiftClose(uint16_t date, uint16_t minutes);
// Sets the storage fault register to 0 (once at every start of the server).
void ClearStorageError();
// Detail of the storage fault: the journal's file cannot be had at its size.
constexpr uint16_t kStorageFaultNoFile = 4;
// Detail of the storage fault: the journal's file was found damaged at the
// start (cut, or a link in its place) and kept as "skl.txt.damaged".
constexpr uint16_t kStorageFaultDamaged = 8;
// Makes sure the journal's file is there at its size (made when missing; one
// of a wrong size or a link is first kept under another name, the storage
// fault recorded).  When it cannot be (a disk too small), the storage fault is
// recorded (fatal kind 8), the reason logged, and every line is refused
// (JournalFlush false) until a later check succeeds.
bool JournalCheckFile();
// The part of that check that needs no image, run by the server before it
// reports its start: a damaged journal is set aside at once (kept under
// another name) and the reason returned ("" when the file was sound or
// missing); the next JournalCheckFile records the storage fault and logs it.
std::string JournalStartCheck();

// ---- start-up ----
// The journal's part of the core: the core empties the journal on a factory
// reset and writes the shift end through these (called by the start-up).
void RegisterJournalHandlers();
// Checks the bookkeeping of the image against the file and rolls the write
// position forward over whole records the file holds beyond it (flushed
// after the image was last saved).  A position that cannot be valid is
// rebuilt from the file.  Also finds the newest document start for the
// replays.  Returns false when the journal had to be rebuilt or is unusable.
bool JournalStartup();

// ---- block arithmetic ----
bool IsSegmentUsable(int s);
// n + 1 with the wrap after block 32766 and over unusable segments; true
// when n now begins a new segment.
bool JournalNextBlock(uint16_t* n);
uint16_t JournalPrevBlock(uint16_t n);
// n moved by whole segments (same place in the segment) to the next usable
// segment.
void JournalSkipSegment(uint16_t* n);
void JournalMarkSegmentBad(int s);

// ---- reading ----
bool JournalLoadBlock();
uint8_t JournalReadByte();
void JournalReadBytes(int n);
void JournalReadText();
void JournalStepBack();
uint32_t JournalRecordTime();
int32_t JournalCheckTime(uint32_t t);
int32_t JournalCheckNumber(uint16_t n);
// From the loaded block: the shift end of nShift (fiscal: its counter equals
// nShift; not fiscal: the nShift-th shift end met).  At the end of the data:
// false when another shift end was met, else the start block is loaded again
// and the result is true (the shift is still open).
bool JournalFindShiftEnd();
// The next document start; positioned just after its kind byte.
bool JournalFindDocStart();
// Rebuilds position, cache and index by walking the file from block iBlock
// (the first data block after JournalInit (false)).
bool JournalRebuild();
// JournalInit (false), then JournalRebuild from the first data block.
bool JournalRebuildFromFile();

// ---- the shift index ----
// Index entry k at which shift `shift` began (entry 0: the journal's start),
// or -1 when the index holds no valid entry for it (before the index, not yet
// begun, dropped from the index, or its segment overwritten by the ring).
int JournalShiftEntry(uint16_t shift);
// First block of the segment where shift `shift` began (raised to the first
// usable segment), or -1.
int JournalShiftStartBlock(uint16_t shift);
uint16_t JournalIndexSegment(int k);
uint16_t JournalIndexDocument(int k);
uint32_t JournalIndexTime(int k);

// ---- record reading (whole records) ----
struct JournalRecord {
  uint8_t kind;
  uint8_t index;        // message index (kinds 4..11)
  uint8_t fields[6];    // kind 1: 6 bytes, kind 3: 2 bytes, kind 12: 5 parameters
  uint16_t text_len;
  uint8_t text[256];    // text or barcode data, NUL-ended
  uint16_t block, offset;  // where its 0x00 lies
};
// Reads the record at the read position (iBlock/OffBlock/WBuff).  1: a
// record, 0: end of the data, -1: bytes that are not a record.
int JournalReadRecord(JournalRecord* r);
// Positions the reader on the first record boundary of the loaded block (at
// a block where an older record may end).  false when the data end first.
bool JournalSyncRecord();
// Loads block b for reading.
bool JournalSeek(uint16_t b, uint16_t offset);

// ---- storage boundary (tests replace it) ----
struct JournalStorage {
  int (*write_block)(int block, const uint8_t* data);  // 1 or 0
  int (*read_block)(int block, uint8_t* data);         // 1 or 0
  int (*erase_segment)(int segment);                   // 1 or 0
};
// nullptr restores the file-backed storage.
void JournalSetStorage(const JournalStorage* s);
const JournalStorage* JournalFileStorage();
