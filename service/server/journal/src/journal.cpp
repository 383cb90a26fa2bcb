// The electronic journal on "skl.txt": writer, block arithmetic, readers,
// relocation, initialisation, rebuild, start-up roll-forward and the shift
// index.  See journal.h for the layout.
#include "journal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "storage.h"

using namespace core;

namespace journal {
uint8_t Comment[256];
uint16_t LenComment;
int32_t RealComment;
uint16_t iBlock;
uint16_t OffBlock;
uint16_t endBlock = 256;
uint8_t TempBuff[256];
uint8_t tempBuff[256];
uint16_t NumBlock, NumOff;
uint8_t IsDoubleClose;
uint16_t nShift;
}  // namespace journal

using namespace journal;

namespace {

using namespace ej;

// ---- storage boundary ----
int FileWriteBlock(int block, const uint8_t* data) { return StorageWriteBlock(kStorageJournal, block, data); }
int FileReadBlock(int block, uint8_t* data) {
  return StorageRead(kStorageJournal, block * kBlockSize, data, kBlockSize);
}
int FileEraseSegment(int segment) { return StorageEraseSegment(kStorageJournal, segment); }
const JournalStorage kFileStorage = {FileWriteBlock, FileReadBlock, FileEraseSegment};
const JournalStorage* g_storage = &kFileStorage;

bool g_no_room = false;       // no usable segment is left
bool g_no_file = false;       // the journal's file cannot be had at its size
bool g_read_file_only = false;  // the start-up walk reads the write block from the file
uint16_t g_loaded = 0;        // block held in WBuff

// ---- CMOS fields ----
uint16_t W() { return CmosW(kWriteBlock); }
uint16_t F() { return CmosW(kFlushedBlock); }
uint16_t Off() { return CmosW(kWriteOffset); }
void SetW(uint16_t v) { CmosSetW(kWriteBlock, v); }
void SetF(uint16_t v) { CmosSetW(kFlushedBlock, v); }
void SetOff(uint16_t v) { CmosSetW(kWriteOffset, v); }
uint8_t* Slot(uint16_t block) { return CMOS + kCache + (block % 4) * kBlockSize; }

void SetIndex(int k, uint16_t seg, uint16_t doc, uint32_t time) {
  CmosSetW(kIndexSegment + 2 * k, seg);
  CmosSetW(kIndexDocument + 2 * k, doc);
  CmosSetDW(kIndexTime + 4 * k, time);
}

void MoveIndexDown() {
  memmove(CMOS + kIndexSegment, CMOS + kIndexSegment + 2, 2 * (kIndexEntries - 1));
  memmove(CMOS + kIndexDocument, CMOS + kIndexDocument + 2, 2 * (kIndexEntries - 1));
  memmove(CMOS + kIndexTime, CMOS + kIndexTime + 4, 4 * (kIndexEntries - 1));
  SetIndex(kIndexEntries - 1, 0, 0, 0);
}

// The writer has come back to segment s: entries that point there describe
// data that are being overwritten.
void ForgetIndexSegment(uint16_t s) {
  for (int k = 0; k < kIndexEntries; ++k)
    if (CmosW(kIndexSegment + 2 * k) == s) SetIndex(k, 0, 0, 0);
}

uint32_t ClockStamp() {
  char d[2], t[2];
  ReadClock(d, t);
  uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t mins = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  return (uint32_t)date << 16 | mins;
}

bool AnyUsable() {
  for (int s = 1; s < kSegments; ++s)
    if (IsSegmentUsable(s)) return true;
  return false;
}

// Number of JournalNextBlock steps from a to b (at most limit; limit + 1 when farther).
int Steps(uint16_t a, uint16_t b, int limit) {
  int n = 0;
  while (a != b && n <= limit) {
    JournalNextBlock(&a);
    ++n;
  }
  return n;
}

// Blocks between the flushed block and the write block are still only in the cache.
bool InCacheOnly(uint16_t b) {
  uint16_t f = F(), w = W();
  for (int i = 0; i < 4 && f != w; ++i) {
    if (f == b) return true;
    JournalNextBlock(&f);
  }
  return false;
}

void ClearBlock(uint16_t block) {
  uint8_t ff[kBlockSize];
  memset(ff, 0xFF, sizeof ff);
  g_storage->write_block(block, ff);
}

// The file copy of the write block follows its cache slot (written unverified
// after every flush, so a killed process leaves every flushed record in the file).
// With one byte left free, the data in the file end in a single 0xFF at the
// block's end: the block after it is cleared first, so that a walk over the
// file meets 0xFF 0xFF there and not what an interrupted crossing or an
// earlier round of the ring left in that block.
void WriteThrough(uint16_t block) {
  if (block == W() && Off() == kBlockSize - 1) {
    uint16_t next = block;
    JournalNextBlock(&next);
    ClearBlock(next);
  }
  g_storage->write_block(block, Slot(block));
}

// Puts the write position at (block, off), taking the block's data before off
// from the file and treating the rest of it as free.
void PlaceWriteEnd(uint16_t block, uint16_t off) {
  uint8_t blk[kBlockSize];
  if (!g_storage->read_block(block, blk)) memset(blk, 0xFF, sizeof blk);
  memset(blk + off, 0xFF, (size_t)(kBlockSize - off));
  memcpy(Slot(block), blk, kBlockSize);
  SetW(block);
  SetF(block);
  SetOff(off);
}

// Erases the segment that block n begins; a segment that cannot be erased is
// marked unusable and n moves on to the next usable one.
bool EraseAt(uint16_t* n) {
  for (int guard = 0; guard < kSegments; ++guard) {
    if (g_storage->erase_segment(*n / kSegmentBlocks)) {
      ForgetIndexSegment(*n / kSegmentBlocks);
      return true;
    }
    JournalMarkSegmentBad(*n / kSegmentBlocks);
    if (!AnyUsable()) break;
    JournalSkipSegment(n);
  }
  g_no_room = true;
  return false;
}

bool WriteVerified(uint16_t block, const uint8_t* data) {
  if (!g_storage->write_block(block, data)) return false;
  uint8_t back[kBlockSize];
  if (!g_storage->read_block(block, back)) return false;
  return memcmp(back, data, kBlockSize) == 0;
}

// Copies block from to block to through the file (JournalCopyBlock).
bool JournalCopyBlock(uint16_t from, uint16_t to) {
  // Not through WBuff: a reader's block stays loaded.
  if (!g_storage->read_block(from, tempBuff)) return false;
  return WriteVerified(to, tempBuff);
}

// Relocation: block F could not be written.  Its segment is marked unusable;
// the blocks of the segment before it are copied, in order, to the start of
// the next usable segment, and F and the blocks still in the cache (up to
// the write block) move behind them.
bool Relocate() {
  uint16_t old = F(), w = W();
  int pending = Steps(old, w, 4);
  if (pending > 3) return false;
  uint8_t saved[4][kBlockSize];
  {
    uint16_t b = old;
    for (int i = 0; i <= pending; ++i) {
      memcpy(saved[i], Slot(b), kBlockSize);
      JournalNextBlock(&b);
    }
  }
  int s = old / kSegmentBlocks, o = old % kSegmentBlocks;
  RecordFatalError(8, 1);
  JournalMarkSegmentBad(s);
  if (!AnyUsable()) {
    g_no_room = true;
    return false;
  }
  // Next usable segment with room for the o blocks before old and old itself
  // (the last segment has 15 blocks).
  uint16_t to = 0;
  for (int guard = 0; guard < kSegments; ++guard) {
    s = s + 1 > kSegments - 1 ? 1 : s + 1;
    if (!IsSegmentUsable(s)) continue;
    if (s == kSegments - 1 && o == kSegmentBlocks - 1) continue;
    to = (uint16_t)(s * kSegmentBlocks);
    if (!EraseAt(&to)) return false;
    break;
  }
  if (to == 0) return false;
  int from_seg = old / kSegmentBlocks;
  for (int i = 0; i < o; ++i) {
    if (!JournalCopyBlock((uint16_t)(from_seg * kSegmentBlocks + i), to)) return false;
    ++to;
  }
  // old goes to `to`; the cached blocks after it follow.
  SetF(to);
  uint16_t b = to;
  for (int i = 0; i <= pending; ++i) {
    memcpy(Slot(b), saved[i], kBlockSize);
    if (i == pending) break;
    if (JournalNextBlock(&b) && !EraseAt(&b)) return false;
  }
  SetW(b);
  WriteThrough(b);
  // The fault is handled: the storage fault bits of the status bytes go.
  CMOS[cmos::kFatalFlags] &= (uint8_t)~0x08;
  CMOS[cmos::kCoreStatus] &= (uint8_t)~0x10;
  return true;
}

// Every block between the flushed block and the write block goes to the
// file, verified; a block that does not read back is relocated.
bool CommitPending() {
  int relocations = 0;
  while (F() != W()) {
    uint16_t f = F();
    if (WriteVerified(f, Slot(f))) {
      JournalNextBlock(&f);
      SetF(f);
      continue;
    }
    if (++relocations > 8 || !Relocate()) {
      RecordFatalError(8, 2);  // the journal cannot be written: the fault stays
      return false;
    }
  }
  return true;
}

// The write block is full: the next block becomes the write block (its slot
// already prepared by the caller) and the full block goes to the file.
// head_only: only the first byte (the 0x00) of the record that crosses into
// the new block lies in the full block.
bool JournalCommitBlocks(bool head_only) {
  uint16_t w = W();
  if (JournalNextBlock(&w) && !EraseAt(&w)) return false;
  SetW(w);
  if (head_only) {
    // The rest of the record must not reach the file while the full block's
    // copy there still ends in a single 0xFF (it would read as two text
    // bytes): the new block is cleared, the full block goes first, then the
    // new one.  A kill in between leaves a 0x00 followed by 0xFF, no record.
    ClearBlock(w);
    if (!CommitPending()) return false;
    WriteThrough(W());
    return true;
  }
  // The new write block reaches the file before the full one does: a walk
  // over the file never goes on from a full block into what an earlier round
  // of the ring left in the next one.
  WriteThrough(w);
  return CommitPending();
}

// Journalled text: a 0x00 would end the text early and two 0xFF in a row
// (or a last 0xFF before unwritten space) would read as the end of the data,
// so such bytes are stored as spaces.
void CleanText(uint8_t* t, int n) {
  for (int i = 0; i < n; ++i) {
    if (t[i] == 0x00) t[i] = ' ';
    else if (t[i] == 0xFF && (i + 1 == n || t[i + 1] == 0xFF)) t[i] = ' ';
  }
}

bool FlushPending(bool keep_column) {
  int32_t col = RealComment;
  bool ok = JournalFlush();
  if (keep_column) RealComment = col;
  return ok;
}

bool IsTextKind(uint8_t k) { return (k >= 4 && k <= 10) || k == 14; }

// Content bytes after the kind byte that come before the text.
int FixedLen(uint8_t k) {
  switch (k) {
    case 1: return 6;
    case 3: return 2;
    case 12: return 5;
    case 11: return 1;
    case 2: return 0;
    default: return IsTextKind(k) ? 1 : -1;
  }
}
bool HasText(uint8_t k) { return IsTextKind(k) || k == 12; }

// ---- raw reading ----
// Next byte of the data, or -1 at the end of the written data.
int ReadRaw() {
  if (OffBlock >= endBlock) {
    if (endBlock < kBlockSize) return -1;
    if (!JournalLoadBlock()) return -1;
    if (OffBlock >= endBlock) return -1;
  }
  return WBuff[1 + OffBlock++];
}
void BackOne() {
  if (OffBlock > 0) --OffBlock;
}

// Where the next byte lies.
void CurPos(uint16_t* block, uint16_t* off) {
  if (OffBlock < kBlockSize) {
    *block = g_loaded;
    *off = OffBlock;
  } else {
    *block = iBlock;
    *off = 0;
  }
}

// Reads a text up to the next record or the end of the data.
int ReadTextInto(uint8_t* out, int max) {
  int n = 0;
  for (;;) {
    uint16_t fb, fo;  // where this byte lies
    CurPos(&fb, &fo);
    int b = ReadRaw();
    if (b < 0) break;
    if (b == 0x00) {
      BackOne();
      break;
    }
    if (b == 0xFF) {
      int b2 = ReadRaw();
      if (b2 < 0) break;
      if (b2 == 0xFF) {
        // The end of the data lies at the first 0xFF, which may be the last
        // byte of the block before: the read position goes back there.
        if (g_loaded == fb) {
          BackOne();
          BackOne();
        } else {
          JournalSeek(fb, fo);
        }
        break;
      }
      if (n < max) out[n++] = 0xFF;
      if (b2 == 0x00) {
        BackOne();
        break;
      }
      if (n < max) out[n++] = (uint8_t)b2;
      continue;
    }
    if (n < max) out[n++] = (uint8_t)b;
  }
  out[n] = 0;
  return n;
}

// The 0x00 and kind byte of the next record.  1 with *kind, 0 at the end of
// the data, -1 for bytes that are not a record.
int ReadHeader(uint8_t* kind) {
  int b = ReadRaw();
  if (b < 0) return 0;
  if (b == 0xFF) {
    int b2 = ReadRaw();
    if (b2 < 0 || b2 == 0xFF) return 0;
    return -1;
  }
  if (b != 0x00) return -1;
  int k = ReadRaw();
  if (k < 0 || !ValidKind((uint8_t)k)) return -1;
  *kind = (uint8_t)k;
  return 1;
}

// The content of a record of kind k (after its kind byte).
bool ReadContent(uint8_t k, JournalRecord* r) {
  int fixed = FixedLen(k);
  if (fixed < 0) return false;
  uint8_t buf[6];
  for (int i = 0; i < fixed; ++i) {
    int b = ReadRaw();
    if (b < 0) return false;
    buf[i] = (uint8_t)b;
  }
  if ((IsTextKind(k) || k == 11) && buf[0] == 0xFF) return false;  // 0xFF is never an index
  if (r) {
    r->kind = k;
    r->index = (IsTextKind(k) || k == 11) ? buf[0] : 0;
    memset(r->fields, 0, sizeof r->fields);
    if (k == 1 || k == 3 || k == 12) memcpy(r->fields, buf, (size_t)fixed);
    r->text_len = 0;
    r->text[0] = 0;
  }
  if (HasText(k)) {
    uint8_t tmp[256];
    int n = ReadTextInto(r ? r->text : tmp, 255);
    if (r) r->text_len = (uint16_t)n;
  }
  return true;
}

// Whether a chain of whole records can begin at p of the block in WBuff
// (bytes 0..end-1): every record well formed up to the block's end or the
// end of the data.
bool ChainValid(int p, int end) {
  const uint8_t* B = WBuff + 1;
  int q = p;
  while (q < end) {
    uint8_t c = B[q];
    if (c == 0xFF) return q + 1 >= end || B[q + 1] == 0xFF;
    if (c != 0x00) return false;
    if (q + 1 >= end) return true;
    uint8_t k = B[q + 1];
    if (!ValidKind(k)) return false;
    q += 2;
    int fixed = FixedLen(k);
    if ((IsTextKind(k) || k == 11) && q < end && B[q] == 0xFF) return false;
    q += fixed;
    if (q >= end) return true;
    if (HasText(k)) {
      while (q < end) {
        if (B[q] == 0x00) break;
        if (B[q] == 0xFF && q + 1 < end && B[q + 1] == 0xFF) break;
        ++q;
      }
    }
  }
  return true;
}

}  // namespace

bool ej::ValidKind(uint8_t kind) { return kind >= 1 && kind <= 14 && kind != 13; }

// ---- block arithmetic ----

bool IsSegmentUsable(int s) {
  if (s <= 0 || s >= kSegments) return false;
  return (CMOS[kSegmentTable + s / 8] >> (s % 8)) & 1;
}

bool JournalNextBlock(uint16_t* n) {
  uint32_t v = (uint32_t)*n + 1;
  if (v > kLastBlock) v = kFirstBlock;
  for (int guard = 0; (v % kSegmentBlocks) == 0 && !IsSegmentUsable((int)(v / kSegmentBlocks)); ++guard) {
    if (guard > kSegments) {
      g_no_room = true;
      break;
    }
    v += kSegmentBlocks;
    if (v > kLastBlock) v = kFirstBlock;
  }
  *n = (uint16_t)v;
  return (v % kSegmentBlocks) == 0;
}

uint16_t JournalPrevBlock(uint16_t n) {
  endBlock = kBlockSize;
  if (n == 0) return kLastBlock;
  if (n % kSegmentBlocks) return (uint16_t)(n - 1);
  int s = n / kSegmentBlocks;
  for (int guard = 0; guard <= kSegments; ++guard) {
    s -= 1;
    if (s <= 0) s = kSegments - 1;
    if (IsSegmentUsable(s)) return s == kSegments - 1 ? (uint16_t)kLastBlock : (uint16_t)(s * kSegmentBlocks + 15);
  }
  return (uint16_t)(n - 1);
}

void JournalSkipSegment(uint16_t* n) {
  int s = *n / kSegmentBlocks, o = *n % kSegmentBlocks;
  for (int guard = 0; guard <= kSegments; ++guard) {
    s = s + 1 > kSegments - 1 ? 1 : s + 1;
    if (IsSegmentUsable(s)) break;
  }
  int v = s * kSegmentBlocks + o;
  if (v > kLastBlock) v = kLastBlock;
  *n = (uint16_t)v;
}

void JournalMarkSegmentBad(int s) {
  if (s <= 0 || s >= kSegments) return;
  CMOS[kSegmentTable + s / 8] &= (uint8_t)~(1u << (s % 8));
  if (CMOS[kBadSegments] < 255) ++CMOS[kBadSegments];
  g_storage->erase_segment(0);
  g_storage->write_block(0, CMOS + kSegmentTable);
}

// ---- writing ----

bool JournalFlush() {
  uint16_t before = W();
  bool ok = true;
  uint16_t n = LenComment > 256 ? 256 : LenComment;
  if (n > 0) {
    uint16_t off = Off();
    int room = kBlockSize - off;
    int pending = Steps(F(), W(), 4);
    if (g_no_room || g_no_file || pending > 2 || W() < kFirstBlock || W() > kLastBlock || off >= kBlockSize) {
      ok = false;  // no place to write: the line is refused
    } else if (n > room) {
      uint16_t next = W();
      JournalNextBlock(&next);
      memcpy(Slot(W()) + off, Comment, (size_t)room);
      memset(Slot(next), 0xFF, kBlockSize);
      memcpy(Slot(next), Comment + room, (size_t)(n - room));
      SetOff((uint16_t)(n - room));
      ok = JournalCommitBlocks(room == 1);
    } else {
      memcpy(Slot(W()) + off, Comment, n);
      off = (uint16_t)(off + n);
      if (off == kBlockSize) {
        uint16_t next = W();
        JournalNextBlock(&next);
        memset(Slot(next), 0xFF, kBlockSize);
        SetOff(0);
        ok = JournalCommitBlocks(false);
      } else {
        SetOff(off);
        WriteThrough(W());
      }
    }
  }
  RealComment = 0;
  IsDoubleClose = 0;
  LenComment = 0;
  if (W() >= kNearFullBlock) SetStateWord(kStJournalNearFull);
  if (W() < before) SetStateWord(kStJournalFull);
  return ok;
}

bool JournalAdd(uint8_t kind, uint8_t index, const char* text, int len) {
  if (kind >= 1 && kind <= 3) {
    if (LenComment > 256) LenComment = 256;
    Comment[0] = 0x00;
    Comment[1] = kind;
    if (kind == kDocStart) {
      iBlock = W();
      OffBlock = Off();
    }
    return JournalFlush();
  }
  if (!ValidKind(kind)) return false;
  uint8_t head[7];
  int hlen = 0;
  head[hlen++] = 0x00;
  head[hlen++] = kind;
  const uint8_t* t = (const uint8_t*)text;
  int tlen = 0;
  if (kind == kBarcode) {
    uint8_t params[5] = {0, 0, 0, 0, 0};
    if (t) {
      memcpy(params, t, 5);
      t += 5;
      tlen = len >= 0 ? (len > 5 ? len - 5 : 0) : (int)strlen((const char*)t);
    }
    memcpy(head + hlen, params, 5);
    hlen += 5;
  } else {
    head[hlen++] = index == 0xFF ? 0 : index;  // 0xFF reads as the end of the data
    if (kind != kMessage && t) tlen = len >= 0 ? len : (int)strlen((const char*)t);
  }
  if (kind == kMessage) t = nullptr, tlen = 0;
  int full_len = tlen;
  if (LenComment + hlen + tlen > 256 && LenComment > 0) {
    // The pending part of the line goes first; the print column stays.
    if (!FlushPending(true)) return false;
  }
  if (hlen + tlen > 256) tlen = 256 - hlen;
  memcpy(Comment + LenComment, head, (size_t)hlen);
  if (tlen > 0) {
    memcpy(Comment + LenComment + hlen, t, (size_t)tlen);
    CleanText(Comment + LenComment + hlen, tlen);
  }
  LenComment = (uint16_t)(LenComment + hlen + tlen);
  if (IsTextKind(kind)) {
    RealComment += full_len;
    if (index != 0 && index != 0xFF && arrAdress[index]) RealComment += (int32_t)strlen(arrAdress[index]);
  }
  if (kind == kLinePart || kind == kLinePart5 || kind == kTextPart) return true;
  return JournalFlush();
}

bool WriteJournalShiftEnd() {
  Comment[2] = CMOS[kClosedShifts];
  Comment[3] = CMOS[kClosedShifts + 1];
  LenComment = 4;
  return JournalAdd(kShiftEnd, 0, nullptr);
}

bool JournalIndexShiftClose(uint16_t date, uint16_t minutes) {
  uint16_t z = CmosW(kClosedShifts), base = CmosW(kIndexBase);
  if (z <= base) return false;
  int i = z - base;
  if (i >= kIndexEntries) {
    MoveIndexDown();
    i = kIndexEntries - 1;
  }
  SetIndex(i, (uint16_t)(W() / kSegmentBlocks), CmosW(kLastDocNumber), (uint32_t)date << 16 | minutes);
  return true;
}

void ClearStorageError() { CmosSetW(kStorageFault, 0); }

bool JournalCheckFile() {
  g_no_file = false;
  if (g_storage != &kFileStorage) return true;
  char recreated = 0;
  int fd = StorageOpen(kStorageJournal, O_RDWR, &recreated);
  struct stat st;
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && st.st_size == (off_t)kJournalFileSize;
  if (fd >= 0) close(fd);
  if (!ok) {
    g_no_file = true;
    RecordFatalError(8, kStorageFaultNoFile);
    fprintf(stderr, "kkt: the journal %s cannot be made at its size (%d bytes): it is out of service\n",
            StoragePath(kStorageJournal).c_str(), kJournalFileSize);
  }
  return ok;
}

bool JournalInit(bool erase) {
  ClearStateWord(kStJournalNearFull | kStJournalFull);
  SetW(0);
  SetOff(0);
  SetF(0);
  memset(CMOS + kIndexSegment, 0, 2 * kIndexEntries);
  memset(CMOS + kIndexDocument, 0, 2 * kIndexEntries);
  memset(CMOS + kIndexTime, 0, 4 * kIndexEntries);
  g_no_room = false;
  uint16_t w = 15;
  IsDoubleClose = 0;
  CMOS[kDocCycle] = 0;
  if (!AnyUsable()) {
    g_no_room = true;
    return false;
  }
  JournalNextBlock(&w);
  if (erase && !g_storage->erase_segment(w / kSegmentBlocks)) return false;
  memset(CMOS + kCache, 0xFF, 4 * kBlockSize);
  endBlock = kBlockSize;
  SetW(w);
  SetF(w);
  CmosSetW(kIndexBase, CmosW(kClosedShifts));
  uint32_t now = ClockStamp();
  SetIndex(0, (uint16_t)(w / kSegmentBlocks), CmosW(kLastDocNumber), now);
  iBlock = w;
  OffBlock = 0;
  // Erased: no older record of the file stays readable at the write
  // position (a restart rolls forward over what the file holds there).  Not
  // erased: the file is kept for a rebuild of the position from it.
  if (erase) WriteThrough(w);
  return true;
}

// ---- reading ----

bool JournalLoadBlock() {
  uint16_t w = W();
  if (endBlock < kBlockSize && iBlock != w) return false;
  if (iBlock == w && !g_read_file_only) {
    memcpy(WBuff + 1, Slot(w), kBlockSize);
    endBlock = Off();
  } else if (InCacheOnly(iBlock) && !g_read_file_only) {
    memcpy(WBuff + 1, Slot(iBlock), kBlockSize);
    endBlock = kBlockSize;
  } else {
    if (iBlock > kLastBlock || !g_storage->read_block(iBlock, WBuff + 1)) return false;
    endBlock = kBlockSize;
  }
  g_loaded = iBlock;
  JournalNextBlock(&iBlock);
  OffBlock = 0;
  return true;
}

bool JournalSeek(uint16_t b, uint16_t offset) {
  iBlock = b;
  endBlock = kBlockSize;
  if (!JournalLoadBlock()) return false;
  OffBlock = offset;
  return true;
}

uint8_t JournalReadByte() {
  int b = ReadRaw();
  return b < 0 ? 0xFF : (uint8_t)b;
}

void JournalReadBytes(int n) {
  if (n > 255) n = 255;
  for (int i = 0; i < n; ++i) TempBuff[i] = JournalReadByte();
  TempBuff[n < 0 ? 0 : n] = 0;
}

void JournalReadText() { ReadTextInto(TempBuff, 255); }

namespace {
void StepBackN(int n) {
  if (OffBlock >= n) {
    OffBlock = (uint16_t)(OffBlock - n);
    return;
  }
  int rem = n - OffBlock;
  iBlock = JournalPrevBlock(JournalPrevBlock(iBlock));
  endBlock = kBlockSize;
  if (JournalLoadBlock()) OffBlock = (uint16_t)(kBlockSize - rem);
}
}  // namespace

void JournalStepBack() { StepBackN(2); }

uint32_t JournalRecordTime() {
  uint16_t mins = (uint16_t)(TempBuff[2] | (TempBuff[3] << 8));
  uint16_t date = (uint16_t)(TempBuff[4] | (TempBuff[5] << 8));
  return (uint32_t)date << 16 | mins;
}

int32_t JournalCheckTime(uint32_t t) {
  JournalReadBytes(6);
  int64_t r = (int64_t)t - (int64_t)JournalRecordTime();
  if (r <= 0) StepBackN(8);
  if (r > INT32_MAX) r = INT32_MAX;
  if (r < INT32_MIN) r = INT32_MIN;
  return (int32_t)r;
}

int32_t JournalCheckNumber(uint16_t n) {
  JournalReadBytes(2);
  int32_t r = (int32_t)n - (int32_t)(TempBuff[0] | (TempBuff[1] << 8));
  if (r < -40000) return 1;
  if (r <= 0) StepBackN(4);
  return r;
}

int JournalReadRecord(JournalRecord* r) {
  uint16_t b, o;
  CurPos(&b, &o);
  uint8_t k = 0;
  int h = ReadHeader(&k);
  if (h <= 0) return h;
  if (r) {
    r->block = b;
    r->offset = o;
  }
  return ReadContent(k, r) ? 1 : -1;
}

bool JournalSyncRecord() {
  for (int tries = 0; tries < 3; ++tries) {
    int end = endBlock;
    // A record boundary first; the end of the data only when there is none.
    for (int p = OffBlock; p < end; ++p)
      if (WBuff[1 + p] == 0x00 && ChainValid(p, end)) {
        OffBlock = (uint16_t)p;
        return true;
      }
    for (int p = OffBlock; p + 1 < end; ++p)
      if (WBuff[1 + p] == 0xFF && WBuff[2 + p] == 0xFF) {
        OffBlock = (uint16_t)p;
        return false;
      }
    if (end < kBlockSize) return false;
    if (!JournalLoadBlock()) return false;
  }
  return false;
}

namespace {
// The document start last found: its callers read some of its six bytes
// (the number only, say); the next search steps over the rest.
bool g_doc_found = false;
uint16_t g_doc_b, g_doc_o;

void PosAdvance(uint16_t* b, uint16_t* o, int n) {
  int v = *o + n;
  if (v >= kBlockSize) {
    JournalNextBlock(b);
    v -= kBlockSize;
  }
  *o = (uint16_t)v;
}

void SkipRestOfFoundDoc() {
  if (!g_doc_found) return;
  g_doc_found = false;
  uint16_t cb, co;
  CurPos(&cb, &co);
  uint16_t b = g_doc_b, o = g_doc_o;
  for (int c = 0; c < 6; ++c) {
    if (b == cb && o == co) {
      for (int i = c; i < 6; ++i) ReadRaw();
      return;
    }
    PosAdvance(&b, &o, 1);
  }
}
}  // namespace

bool JournalFindDocStart() {
  SkipRestOfFoundDoc();
  for (;;) {
    uint8_t k = 0;
    if (ReadHeader(&k) <= 0) return false;
    if (k == kDocStart) {
      g_doc_found = true;
      CurPos(&g_doc_b, &g_doc_o);
      return true;
    }
    if (!ReadContent(k, nullptr)) return false;
  }
}

bool JournalFindShiftEnd() {
  uint16_t start = g_loaded;
  int i = 1;
  bool met = false;
  bool fiscal = !(FlashState & 0x04);
  if (OffBlock == 0 && !JournalSyncRecord()) {
    // nothing readable from here
  } else {
    for (;;) {
      uint8_t k = 0;
      if (ReadHeader(&k) <= 0) break;
      if (k == kDocStart) {
        NumBlock = iBlock;
        NumOff = OffBlock;
        if (!ReadContent(k, nullptr)) break;
        continue;
      }
      if (k == kShiftEnd) {
        JournalReadBytes(2);
        uint16_t num = (uint16_t)(TempBuff[0] | (TempBuff[1] << 8));
        if (fiscal ? num == nShift : i >= nShift) return true;
        ++i;
        met = true;
        continue;
      }
      if (!ReadContent(k, nullptr)) break;
    }
  }
  if (met) return false;
  iBlock = start;
  endBlock = kBlockSize;
  return JournalLoadBlock();
}

// ---- rebuild ----

bool JournalRebuild() {
  endBlock = kBlockSize;
  uint16_t first = iBlock;
  // Every block comes from the file: the position in the image is what is rebuilt.
  g_read_file_only = true;
  bool loaded = JournalLoadBlock();
  if (!loaded) {
    g_read_file_only = false;
    return false;
  }
  CmosSetW(kIndexBase, 0);
  CmosSetDW(kIndexTime, 0);
  uint16_t e = 0, g = 0, f = 0;
  int shifts = 0;
  uint16_t last_shift = 0;
  bool have_time0 = false;
  bool wrapped = false;
  uint16_t newest_b = first, newest_o = 0;
  uint16_t end_b = first, end_o = 0;
  bool synced = JournalSyncRecord();
  if (synced) {
    uint16_t last_loaded = g_loaded;
    for (int guard = 0; guard < 2000000; ++guard) {
      uint16_t b, o;
      CurPos(&b, &o);
      end_b = b;
      end_o = o;
      JournalRecord r;
      int h = JournalReadRecord(&r);
      if (g_loaded < last_loaded) wrapped = true;
      last_loaded = g_loaded;
      if (h <= 0) break;
      if (r.kind == kDocStart) {
        uint16_t num = (uint16_t)(r.fields[0] | (r.fields[1] << 8));
        uint16_t tm = (uint16_t)(r.fields[2] | (r.fields[3] << 8));
        uint16_t dt = (uint16_t)(r.fields[4] | (r.fields[5] << 8));
        if (dt < e) break;  // older data of the previous round follow
        newest_b = r.block;
        newest_o = r.offset;
        if (num != 0) {
          g = tm;
          e = dt;
          f = num;
          if (!have_time0 && shifts == 0) {
            CmosSetDW(kIndexTime, (uint32_t)e << 16 | g);
            have_time0 = true;
          }
        }
      } else if (r.kind == kShiftEnd) {
        last_shift = (uint16_t)(r.fields[0] | (r.fields[1] << 8));
        ++shifts;
        int k = shifts;
        if (k >= kIndexEntries) {
          MoveIndexDown();
          k = kIndexEntries - 1;
        }
        SetIndex(k, (uint16_t)(r.block / kSegmentBlocks), f, (uint32_t)e << 16 | g);
      }
    }
  }
  g_read_file_only = false;
  // The base: the shift ended by the first indexed shift end is base + 1.
  CmosSetW(kIndexBase, shifts > 0 ? (uint16_t)(last_shift - shifts) : CmosW(kClosedShifts));
  CmosSetW(kIndexSegment, (uint16_t)(first / kSegmentBlocks));
  PlaceWriteEnd(end_b, end_o);
  WriteThrough(end_b);
  CmosSetW(kLastDocNumber, f);
  CmosSetW(kLastDocWork, f);
  if (end_b >= kNearFullBlock) SetStateWord(kStJournalNearFull);
  if (wrapped) SetStateWord(kStJournalFull);
  iBlock = newest_b;
  OffBlock = newest_o;
  endBlock = kBlockSize;
  SaveCmosRegion(2);
  SaveCmosRegion(1);
  return true;
}

bool JournalRebuildFromFile() {
  if (!JournalInit(false)) return false;
  return JournalRebuild();
}

// ---- start-up ----

namespace {
// Walks whole records from the loaded position to the end of the data.
// Returns the number of records; the end position and the newest document
// start met.
int WalkToEnd(uint16_t* end_b, uint16_t* end_o, bool* doc, uint16_t* doc_b, uint16_t* doc_o,
              bool* wrapped) {
  int n = 0;
  uint16_t last_loaded = g_loaded;
  for (int guard = 0; guard < 4000000; ++guard) {
    uint16_t b, o;
    CurPos(&b, &o);
    *end_b = b;
    *end_o = o;
    JournalRecord r;
    int h = JournalReadRecord(&r);
    if (g_loaded < last_loaded && wrapped) *wrapped = true;
    last_loaded = g_loaded;
    if (h <= 0) break;
    ++n;
    if (r.kind == kDocStart) {
      *doc = true;
      *doc_b = r.block;
      *doc_o = r.offset;
    }
  }
  return n;
}

bool PositionValid() {
  uint16_t w = W(), f = F();
  if (w < kFirstBlock || w > kLastBlock || f < kFirstBlock || f > kLastBlock) return false;
  if (Off() >= kBlockSize) return false;
  if (!IsSegmentUsable(w / kSegmentBlocks) || !IsSegmentUsable(f / kSegmentBlocks)) return false;
  return Steps(f, w, 4) <= 3;
}
}  // namespace

bool JournalStartup() {
  g_no_room = !AnyUsable();
  if (g_no_room) return false;
  if (!PositionValid()) {
    JournalRebuildFromFile();
    return false;
  }
  // Blocks left only in the cache by an interrupted commit go to the file now.
  if (F() != W()) CommitPending();
  uint16_t w = W(), off = Off();
  uint8_t file_w[kBlockSize];
  bool doc = false;
  uint16_t doc_b = 0, doc_o = 0;
  if (g_storage->read_block(w, file_w) && memcmp(file_w, Slot(w), off) == 0) {
    // Roll forward over the records the file holds beyond the saved position.
    g_read_file_only = true;
    bool wrapped = false;
    uint16_t end_b = w, end_o = off;
    if (JournalSeek(w, off)) WalkToEnd(&end_b, &end_o, &doc, &doc_b, &doc_o, &wrapped);
    g_read_file_only = false;
    if (end_b != w || end_o != off) {
      uint16_t b = w;
      for (int guard = 0; b != end_b && guard < 40000; ++guard) {
        if (JournalNextBlock(&b)) ForgetIndexSegment(b / kSegmentBlocks);
      }
      PlaceWriteEnd(end_b, end_o);
      if (end_b >= kNearFullBlock) SetStateWord(kStJournalNearFull);
      if (wrapped || end_b < w) SetStateWord(kStJournalFull);
    }
  }
  WriteThrough(W());
  if (!doc) {
    // The newest document start: searched block by block back from the
    // write block (each block from its first record boundary).
    // Before a wrap the data begin at the first data block.
    bool wrapped = TestStateWord(kStJournalFull);
    uint16_t first = 15;
    JournalNextBlock(&first);
    uint16_t b = W();
    for (int tries = 0; tries < 256 && !doc; ++tries) {
      if (JournalSeek(b, 0) && JournalSyncRecord()) {
        for (;;) {
          uint16_t rb, ro;
          CurPos(&rb, &ro);
          if (rb != b) break;
          JournalRecord r;
          if (JournalReadRecord(&r) <= 0) break;
          if (r.kind == kDocStart) {
            doc = true;
            doc_b = r.block;
            doc_o = r.offset;
          }
        }
      }
      if (!wrapped && b == first) break;
      uint16_t p = JournalPrevBlock(b);
      if (Steps(p, W(), 300) > 300) break;  // not behind the write block
      b = p;
    }
  }
  iBlock = doc ? doc_b : W();
  OffBlock = doc ? doc_o : Off();
  endBlock = kBlockSize;
  return true;
}

// ---- the shift index ----

uint16_t JournalIndexSegment(int k) {
  return (k < 0 || k >= kIndexEntries) ? 0 : CmosW(kIndexSegment + 2 * k);
}
uint16_t JournalIndexDocument(int k) {
  return (k < 0 || k >= kIndexEntries) ? 0 : CmosW(kIndexDocument + 2 * k);
}
uint32_t JournalIndexTime(int k) { return (k < 0 || k >= kIndexEntries) ? 0 : CmosDW(kIndexTime + 4 * k); }

int JournalShiftEntry(uint16_t shift) {
  int z = CmosW(kClosedShifts), base = CmosW(kIndexBase);
  int s = shift;
  if (s <= base || s > z + 1) return -1;
  int k;
  if (z - base <= kIndexEntries - 1) {
    k = s - base - 1;  // the index has not moved: entry k ended shift base + k
  } else {
    k = kIndexEntries - 2 + s - z;  // entry 255 ended shift z
  }
  if (k < 0 || k >= kIndexEntries) return -1;
  if (JournalIndexSegment(k) == 0) return -1;  // never made, or its data overwritten
  return k;
}

int JournalShiftStartBlock(uint16_t shift) {
  int k = JournalShiftEntry(shift);
  if (k < 0) return -1;
  int s = JournalIndexSegment(k);
  for (int guard = 0; guard < kSegments && !IsSegmentUsable(s); ++guard) s = s + 1 > kSegments - 1 ? 1 : s + 1;
  if (!IsSegmentUsable(s)) return -1;
  return s * kSegmentBlocks;
}

void JournalSetStorage(const JournalStorage* s) { g_storage = s ? s : &kFileStorage; }
const JournalStorage* JournalFileStorage() { return &kFileStorage; }

void RegisterJournalHandlers() {
  seams.JournalInit = JournalInit;
  seams.WriteJournalShiftEnd = WriteJournalShiftEnd;
}
