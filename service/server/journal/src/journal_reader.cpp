// The journal's readers: the raw byte reader over the cache and the file,
// records, and the searches for a document start and a shift end.
#include "journal.h"
#include "journal_internal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "storage.h"

using core::FlashState;
using namespace journal;
using namespace ej;

namespace journal {

// ---- raw reading ----
// Next byte of the data, or -1 at the end of the written data.
int ReadRaw() {
  if (OffBlock >= endBlock) {
    if (endBlock < kBlockSize) return -1;
    if (!JournalLoadBlock()) return -1;
    if (OffBlock >= endBlock) return -1;
  }
  return core::WBuff[1 + OffBlock++];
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
  const uint8_t* B = core::WBuff + 1;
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

}  // namespace journal

// ---- reading ----

bool JournalLoadBlock() {
  uint16_t w = W();
  if (endBlock < kBlockSize && iBlock != w) return false;
  if (iBlock == w && !g_read_file_only) {
    memcpy(core::WBuff + 1, Slot(w), kBlockSize);
    endBlock = Off();
  } else if (InCacheOnly(iBlock) && !g_read_file_only) {
    memcpy(core::WBuff + 1, Slot(iBlock), kBlockSize);
    endBlock = kBlockSize;
  } else {
    if (iBlock > kLastBlock || !g_storage->read_block(iBlock, core::WBuff + 1)) return false;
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
      if (core::WBuff[1 + p] == 0x00 && ChainValid(p, end)) {
        OffBlock = (uint16_t)p;
        return true;
      }
    for (int p = OffBlock; p + 1 < end; ++p)
      if (core::WBuff[1 + p] == 0xFF && core::WBuff[2 + p] == 0xFF) {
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
