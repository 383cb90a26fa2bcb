// Shared helpers of the journal tests: a fresh journal on the real file, a
// record model, a writer and a reader of whole records.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "journal.h"
#include "kkt_test.h"
#include "storage.h"

using namespace core;
using namespace journal;

namespace jt {

// Builds journal records as plain values, writes them through JournalAdd and reads them back for
// comparison. A Rec made by one of the builders goes through Put; ReadFrom later seeks to a block
// and turns each JournalRecord into a Rec again, so ExpectSame can match the two lists.
// JournalTest gives each test a newly initialised journal. All of it works on the shared globals
// CMOS, Comment and LenComment.
struct Rec {
  uint8_t kind = 0;
  uint8_t index = 0;
  std::vector<uint8_t> fields;  // kinds 1, 3, 12
  std::string text;
  bool operator==(const Rec& o) const {
    return kind == o.kind && index == o.index && fields == o.fields && text == o.text;
  }
};

inline std::string Show(const Rec& r) {
  std::string s = "kind " + std::to_string(r.kind) + " index " + std::to_string(r.index) + " fields";
  for (uint8_t b : r.fields) s += " " + std::to_string(b);
  s += " text '" + r.text + "'";
  return s;
}

inline Rec DocStart(uint16_t number, uint16_t minutes, uint16_t date) {
  // Each value is split low byte first: 600 minutes is 0x0258 and becomes 0x58, 0x02.
  return Rec{ej::kDocStart, 0,
             {(uint8_t)number, (uint8_t)(number >> 8), (uint8_t)minutes, (uint8_t)(minutes >> 8), (uint8_t)date,
              (uint8_t)(date >> 8)},
             ""};
}
inline Rec DocEnd() { return Rec{ej::kDocEnd, 0, {}, ""}; }
inline Rec ShiftEnd(uint16_t n) { return Rec{ej::kShiftEnd, 0, {(uint8_t)n, (uint8_t)(n >> 8)}, ""}; }
inline Rec Text(uint8_t kind, uint8_t index, const std::string& t) { return Rec{kind, index, {}, t}; }
inline Rec Barcode(std::vector<uint8_t> params, const std::string& data) {
  return Rec{ej::kBarcode, 0, std::move(params), data};
}

// Writes one record through JournalAdd; false when JournalAdd says so.
inline bool Put(const Rec& r) {
  switch (r.kind) {
    case ej::kDocStart:
    case ej::kShiftEnd:
    case ej::kDocEnd:
      // These kinds pass their body in Comment from byte 2, not as text. Setting LenComment
      // overwrites the length of any pending line part, which is thereby dropped. A document start
      // gives 2 + 6 = 8.
      if (!r.fields.empty()) memcpy(Comment + 2, r.fields.data(), r.fields.size());
      LenComment = (uint16_t)(2 + r.fields.size());
      return JournalAdd(r.kind, 0, nullptr);
    case ej::kBarcode: {
      // The explicit length keeps 0x00 parameters in the string; fields must hold at least five
      // bytes.
      std::string buf((const char*)r.fields.data(), 5);
      buf += r.text;
      return JournalAdd(r.kind, 0, buf.data(), (int)buf.size());
    }
    case ej::kMessage:
      return JournalAdd(r.kind, r.index, nullptr);
    default:
      return JournalAdd(r.kind, r.index, r.text.data(), (int)r.text.size());
  }
}

inline Rec FromRecord(const JournalRecord& jr) {
  Rec r;
  r.kind = jr.kind;
  r.index = jr.index;
  // Kinds without binary fields get 0, so they compare equal to a Rec built with empty fields.
  int n = jr.kind == ej::kDocStart ? 6 : jr.kind == ej::kShiftEnd ? 2 : jr.kind == ej::kBarcode ? 5 : 0;
  r.fields.assign(jr.fields, jr.fields + n);
  r.text.assign((const char*)jr.text, jr.text_len);
  return r;
}

// Every record from block `start`, offset `off` to the end of the data.
inline std::vector<Rec> ReadFrom(uint16_t start, uint16_t off = 0, int* last_status = nullptr) {
  std::vector<Rec> out;
  if (!JournalSeek(start, off)) return out;
  for (;;) {
    JournalRecord jr;
    int h = JournalReadRecord(&jr);
    // Stored before the loop stops, so the caller sees the status that ended the reading; a failed
    // seek leaves it untouched.
    if (last_status) *last_status = h;
    if (h <= 0) break;
    out.push_back(FromRecord(jr));
  }
  return out;
}

// A fresh, fiscalised core image with an empty journal on the real file.
class JournalTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    // Must follow the clearing of CMOS, which would zero the table again.
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    FlashState = 0;
    LenComment = 0;
    RealComment = 0;
    JournalSetStorage(nullptr);
    ASSERT_TRUE(JournalInit(true));
  }
  // Runs even after a failed assertion, so a test's own storage does not reach the next test.
  void TearDown() override { JournalSetStorage(nullptr); }
  uint16_t Wb() { return CmosW(ej::kWriteBlock); }
  uint16_t Fb() { return CmosW(ej::kFlushedBlock); }
  uint16_t Off() { return CmosW(ej::kWriteOffset); }
  // Places the (empty) write position at block b.
  void MoveWriteTo(uint16_t b) {
    CmosSetW(ej::kWriteBlock, b);
    CmosSetW(ej::kFlushedBlock, b);
    CmosSetW(ej::kWriteOffset, 0);
    // The cache has four slots of 256 bytes: block 32765 uses slot 1. Filling it with 0xFF removes
    // what another block left there.
    memset(CMOS + ej::kCache + (b % 4) * 256, 0xFF, 256);
  }
};

inline void ExpectSame(const std::vector<Rec>& got, const std::vector<Rec>& want) {
  // Equal sizes keep got[i] in bounds below. A failure leaves only this function, so callers that
  // must stop wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "record " << i << ": " << Show(got[i])
                                                                        << " instead of " << Show(want[i]);
}

}  // namespace jt
