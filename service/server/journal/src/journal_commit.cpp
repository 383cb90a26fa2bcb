// The journal's commit record (block 1 of the file): which of the bytes
// written since the last flush to disk are whole.
//
// The blocks of a command are written in place and flushed to disk once, at
// its end.  A power cut before that flush may keep any subset of them, in any
// order, and a record that crosses into a block that did not reach the disk
// would read on into what that block held before (the records carry no
// length).  A block itself is written whole, and each version of it holds
// whole records up to the end of the data.  So the commit record names a
// stretch of data from the base (where the data stood at the last flush to
// disk) to an end, with its length and CRC-32, and is rewritten whenever the
// data are about to leave the block of its end, have left it, or have just
// begun a block.  At start-up the roll-forward over the file goes as far as
// the stretch when the file's bytes of it match its CRC (else no further
// than its base), and then on over the records that lie wholly within the
// block where it stopped, up to an end of the data there.  A file without a
// commit record (written before it existed) is walked as before.
//
// Layout of block 1 (16- and 32-bit values little-endian; the rest 0xFF):
//   0..3   "KJC" and the layout version 1
//   4..7   base block, base offset
//   8..11  end block, end offset (the next free byte)
//   12..15 bytes from the base to the end
//   16..19 CRC-32 of those bytes
//   20     bit 0: the base is where the data stood at a flush to disk
//   21..23 0
//   24..27 CRC-32 of bytes 0..23
#include "journal.h"
#include "journal_internal.h"

#include <string.h>

#include <array>

#include "storage.h"

using core::StorageSync, core::StorageSyncCount, core::kStorageJournal;
using namespace journal;
using namespace ej;

namespace journal {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'J', 'C', 1};
constexpr int kHeadLen = 24;                 // bytes covered by the record's own CRC
constexpr int kRecordLen = kHeadLen + 4;
constexpr uint8_t kBaseSynced = 0x01;
static_assert(kRecordLen <= kBlockSize);
static_assert(kCommitBlock >= 1 && kCommitBlock < kFirstBlock);
// The stretch a commit record covers stays far shorter than the ring, so that
// the end never comes round to its base; a longer one starts a new base.
static_assert(kCommitMaxBytes < (uint32_t)((kLastBlock - kFirstBlock) / 2 * kBlockSize));

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The writer's view: what the commit record on the file says (or will say).
struct Writer {
  bool have = false;
  JournalCommit c;
  unsigned syncs = 0;  // flushes to disk counted when the base was taken
};
Writer g_w;

unsigned SyncCount() { return g_storage == JournalFileStorage() ? StorageSyncCount(kStorageJournal) : 0; }

JournalCommit g_disk;     // the record last written
bool g_disk_valid = false;

bool Same(const JournalCommit& a, const JournalCommit& b) {
  return a.base_block == b.base_block && a.base_offset == b.base_offset && a.end_block == b.end_block &&
         a.end_offset == b.end_offset && a.length == b.length && a.crc == b.crc && a.base_synced == b.base_synced;
}

void WriteRecord() {
  g_disk = g_w.c;
  g_disk_valid = true;
  uint8_t b[kBlockSize];
  memset(b, 0xFF, sizeof b);
  memcpy(b, kMagic, 4);
  Put16(b + 4, g_w.c.base_block);
  Put16(b + 6, g_w.c.base_offset);
  Put16(b + 8, g_w.c.end_block);
  Put16(b + 10, g_w.c.end_offset);
  Put32(b + 12, g_w.c.length);
  Put32(b + 16, g_w.c.crc);
  b[20] = g_w.c.base_synced ? kBaseSynced : 0;
  b[21] = b[22] = b[23] = 0;
  Put32(b + kHeadLen, JournalCrc32(0, b, kHeadLen));
  g_storage->write_block(kCommitBlock, b);
}

void WriteIfChanged() {
  if (!g_disk_valid || !Same(g_disk, g_w.c)) WriteRecord();
}

bool Valid(uint16_t block, uint16_t offset) {
  return block >= kFirstBlock && block <= kLastBlock && offset < kBlockSize;
}

}  // namespace

uint32_t JournalCrc32(uint32_t crc, const uint8_t* data, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {
// A new base where the data go on from (b, o) when they do not go on from
// the last end, or a flush to disk has been made since the base was taken.
// The base is where the data stood at a flush to disk when the data go on
// from the last end and such a flush has been made since.
void Rebase(uint16_t b, uint16_t o) {
  unsigned syncs = SyncCount();
  bool contiguous = g_w.have && b == g_w.c.end_block && o == g_w.c.end_offset;
  if (contiguous && syncs == g_w.syncs && g_w.c.length + kBlockSize <= kCommitMaxBytes) return;
  g_w.c.base_synced = contiguous && syncs != g_w.syncs;
  g_w.c.base_block = g_w.c.end_block = b;
  g_w.c.base_offset = g_w.c.end_offset = o;
  g_w.c.length = 0;
  g_w.c.crc = 0;
  g_w.syncs = syncs;
  g_w.have = true;
}
}  // namespace

void CommitBeforeCrossing(uint16_t from_block, uint16_t from_offset) {
  Rebase(from_block, from_offset);
  WriteIfChanged();
}

void CommitNote(uint16_t from_block, uint16_t from_offset, const uint8_t* data, int n) {
  uint16_t w = W(), off = Off();
  if (n <= 0 || (w == from_block && off == from_offset)) return;  // nothing was written
  // Where the bytes end when they went on from where the data stood; a
  // flush that moved the data elsewhere (a relocation) starts a new base
  // behind them.
  uint16_t xb = from_block;
  int xo = from_offset + n;
  while (xo >= kBlockSize) {
    JournalNextBlock(&xb);
    xo -= kBlockSize;
  }
  if (xb != w || xo != off) {
    CommitRestart(false);
    return;
  }
  Rebase(from_block, from_offset);
  g_w.c.crc = JournalCrc32(g_w.c.crc, data, (size_t)n);
  g_w.c.length += (uint32_t)n;
  g_w.c.end_block = w;
  g_w.c.end_offset = off;
  // The record goes to the file when the data have left the block of its
  // end, or have just begun a block (an end at offset 0 vouches for no byte
  // of its block); within one block every version of it reads as whole
  // records, which the start-up takes up to the end of the data there.
  if (w != from_block || from_offset == 0) WriteIfChanged();
}

void CommitRestart(bool synced) {
  g_w.have = true;
  g_w.syncs = SyncCount();
  g_w.c.base_block = g_w.c.end_block = W();
  g_w.c.base_offset = g_w.c.end_offset = Off();
  g_w.c.length = 0;
  g_w.c.crc = 0;
  g_w.c.base_synced = synced;
  WriteRecord();
}

void CommitRestartOnDisk() {
  if (g_storage != JournalFileStorage()) {
    CommitRestart(false);
    return;
  }
  CommitRestart(StorageSync(kStorageJournal) == 1);
  StorageSync(kStorageJournal);  // the record too, before the writer goes on
}

void CommitForget() { g_disk_valid = false; }

void CommitRewrite() {
  if (g_w.have) WriteRecord();
}

bool CommitRead(JournalCommit* c) {
  uint8_t b[kBlockSize];
  if (!g_storage->read_block(kCommitBlock, b)) return false;
  if (memcmp(b, kMagic, 4) != 0 || Get32(b + kHeadLen) != JournalCrc32(0, b, kHeadLen)) return false;
  c->base_block = Get16(b + 4);
  c->base_offset = Get16(b + 6);
  c->end_block = Get16(b + 8);
  c->end_offset = Get16(b + 10);
  c->length = Get32(b + 12);
  c->crc = Get32(b + 16);
  c->base_synced = (b[20] & kBaseSynced) != 0;
  return Valid(c->base_block, c->base_offset) && Valid(c->end_block, c->end_offset) &&
         c->length <= kCommitMaxBytes;
}

bool CommitCheck(const JournalCommit& c, uint16_t at_block, uint16_t at_offset, bool* at_inside) {
  *at_inside = false;
  bool saved = g_read_file_only;
  g_read_file_only = true;
  bool ok = JournalSeek(c.base_block, c.base_offset);
  uint32_t crc = 0;
  uint8_t chunk[64];
  int used = 0;
  for (uint32_t i = 0; ok && i <= c.length; ++i) {
    uint16_t b, o;
    CurPos(&b, &o);
    if (b == at_block && o == at_offset) *at_inside = true;
    if (i == c.length) {
      ok = b == c.end_block && o == c.end_offset;
      break;
    }
    int v = ReadRaw();
    if (v < 0) {
      ok = false;
      break;
    }
    chunk[used++] = (uint8_t)v;
    if (used == (int)sizeof chunk) {
      crc = JournalCrc32(crc, chunk, (size_t)used);
      used = 0;
    }
  }
  g_read_file_only = saved;
  if (!ok) return false;
  crc = JournalCrc32(crc, chunk, (size_t)used);
  return crc == c.crc;
}

bool CommitLimit(uint16_t at_block, uint16_t at_offset, uint16_t* limit_block, uint16_t* limit_offset) {
  JournalCommit c;
  if (!CommitRead(&c)) return false;
  bool inside = false;
  bool whole = CommitCheck(c, at_block, at_offset, &inside);
  if (whole && (inside || c.base_synced)) {
    // From the start (inside the stretch, or before a base that was on
    // disk) to the end: every byte as written.
    *limit_block = c.end_block;
    *limit_offset = c.end_offset;
  } else if (!whole && !inside && c.base_synced) {
    // Some of the stretch did not reach the disk: up to its base.
    *limit_block = c.base_block;
    *limit_offset = c.base_offset;
  } else {
    // Nothing beyond the start can be told whole.
    *limit_block = at_block;
    *limit_offset = at_offset;
  }
  return true;
}

void CommitExtend(uint16_t* b, uint16_t* o) {
  if (*o == 0) return;
  bool saved = g_read_file_only;
  g_read_file_only = true;
  if (JournalSeek(*b, *o)) {
    for (int guard = 0; guard < kBlockSize; ++guard) {
      uint16_t cb, co;
      CurPos(&cb, &co);
      if (cb != *b) break;  // the records go on into the next block
      JournalRecord r;
      int h = JournalReadRecord(&r);
      if (h == 0) {  // the end of the data, within the block
        *o = co;
        break;
      }
      if (h < 0) break;
    }
  }
  g_read_file_only = saved;
}

}  // namespace journal
