// The electronic journal on "skl.txt": its buffers, the storage it writes,
// the CMOS bookkeeping, block arithmetic and the writer (records into the
// cache, the cache into the file, initialisation).  See journal.h for the layout.
#include "journal.h"
#include "journal_internal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "storage.h"

using core::CMOS, core::ClearStateWord, core::CmosSetW, core::CmosW, core::ReadClock, core::RecordFatalError,
    core::SetStateWord, core::StorageEraseSegment, core::StorageOpen, core::StoragePath, core::StorageRead,
    core::StorageWriteBlock, core::arrAdress, core::kJournalFileSize, core::kStJournalFull,
    core::kStJournalNearFull, core::kStorageJournal, core::seams;
using namespace journal;
using namespace ej;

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

void JournalResetState() {
  memset(Comment, 0, sizeof Comment);
  LenComment = 0;
  RealComment = 0;
  iBlock = 0;
  OffBlock = 0;
  endBlock = 256;
  memset(TempBuff, 0, sizeof TempBuff);
  memset(tempBuff, 0, sizeof tempBuff);
  NumBlock = NumOff = 0;
  IsDoubleClose = 0;
  nShift = 0;
}

namespace journal {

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

}  // namespace journal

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
  CommitRewrite();  // it shares segment 0
}

// ---- writing ----

bool JournalFlush() {
  uint16_t before = W(), before_off = Off();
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
      CommitBeforeCrossing(before, before_off);
      ok = JournalCommitBlocks(room == 1);
    } else {
      memcpy(Slot(W()) + off, Comment, n);
      off = (uint16_t)(off + n);
      if (off == kBlockSize) {
        uint16_t next = W();
        JournalNextBlock(&next);
        memset(Slot(next), 0xFF, kBlockSize);
        SetOff(0);
        CommitBeforeCrossing(before, before_off);
        ok = JournalCommitBlocks(false);
      } else {
        SetOff(off);
        WriteThrough(W());
      }
    }
    CommitNote(before, before_off, Comment, n);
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

void ClearStorageError() { CmosSetW(kStorageFault, 0); }

namespace {
// A journal file that is there but is no journal (of another size, or a link
// in its place) was damaged while the service was down.  It is kept
// under another name, never replaced in place.  A journal that is missing is
// made as before.
struct DamagedJournal {
  bool found = false;  // a damaged file was in the journal's place
  bool moved = false;  // and is kept under another name
  std::string why;     // what was found and done, for the log and the start report
};
DamagedJournal g_damaged;  // found by the start's check before the image was loaded

DamagedJournal SetAsideDamagedJournal() {
  DamagedJournal d;
  std::string path = StoragePath(kStorageJournal);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return d;
  if (S_ISREG(st.st_mode) && st.st_size == (off_t)kJournalFileSize) return d;
  // anything else that is neither a file nor a link (a folder in its place)
  // held no journal to keep: the open fails on it, as for a file that cannot
  // be made
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return d;
  d.found = true;
  char what[64];
  if (S_ISLNK(st.st_mode))
    snprintf(what, sizeof what, "a link in its place");
  else
    snprintf(what, sizeof what, "%lld bytes of %d", (long long)st.st_size, kJournalFileSize);
  std::string kept;
  for (int n = 1; n < 100; ++n) {
    std::string name = path + ".damaged" + (n > 1 ? "." + std::to_string(n) : std::string());
    struct stat other;
    if (lstat(name.c_str(), &other) != 0 && errno == ENOENT) {
      kept = name;
      break;
    }
  }
  d.moved = !kept.empty() && rename(path.c_str(), kept.c_str()) == 0;
  int e = kept.empty() ? EEXIST : errno;
  if (d.moved)
    d.why = "the journal " + path + " is damaged (" + what + "): kept as " + kept +
            ", a blank journal takes its place; storage fault recorded";
  else
    d.why = "the journal " + path + " is damaged (" + what + ") and cannot be kept under another name (" +
            strerror(e) + "): storage fault recorded";
  return d;
}
}  // namespace

std::string JournalStartCheck() {
  g_damaged = g_storage == &kFileStorage ? SetAsideDamagedJournal() : DamagedJournal{};
  return g_damaged.why;
}

bool JournalCheckFile() {
  g_no_file = false;
  if (g_storage != &kFileStorage) return true;
  // what the start's check found (and set aside) is recorded now, in the
  // image loaded since
  DamagedJournal d = g_damaged.found ? g_damaged : SetAsideDamagedJournal();
  g_damaged = DamagedJournal{};
  if (d.found) {
    RecordFatalError(8, kStorageFaultDamaged);
    fprintf(stderr, "kkt: %s\n", d.why.c_str());
    if (!d.moved) {
      g_no_file = true;  // nothing may be made over the damaged file
      return false;
    }
  }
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
  if (erase) {
    WriteThrough(w);
    CommitRestart(false);
  }
  return true;
}

void JournalSetStorage(const JournalStorage* s) {
  g_storage = s ? s : &kFileStorage;
  CommitForget();
}
const JournalStorage* JournalFileStorage() { return &kFileStorage; }

void RegisterJournalHandlers() {
  seams.JournalInit = JournalInit;
  seams.WriteJournalShiftEnd = WriteJournalShiftEnd;
}
