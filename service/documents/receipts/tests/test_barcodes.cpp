// The stored 2D code through the core's frame path: what 0x1E stores, the
// block 0x1F writes into the print stream, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "barcodes.h"
#include "core_fixture.h"
#include "docs_receipts.h"

namespace {

using coretest::Frame;

class Barcodes : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Install(0x1E, DoSet2DCode);
    Install(0x1F, DoPrint2DCode);
    saveBarcodeType = -1;
    PDFState = 0;
  }
  // The print data of the command and its answer.
  std::pair<std::string, coretest::Answer> Run(const std::string& frame) {
    Output();
    Feed(frame);
    std::string out = Output();
    size_t stx = out.rfind('\x02');
    return {out.substr(0, stx == std::string::npos ? 0 : stx), coretest::ParseAnswer(stx == std::string::npos ? out : out.substr(stx))};
  }
};

std::string Block(char letter, std::string params, const std::string& data) {
  return "\x1B\x1B\x1B<2D>" + std::string(1, letter) + params + data + "</2D>\x1B\x1B\x1B";
}

TEST_F(Barcodes, StoredCodeAndItsBlock) {
  struct Case {
    std::vector<std::string> set;
    std::vector<std::string> print;
    std::string block;  // empty: 0x1E refused with 96/2
  } cases[] = {
      {{"00", "00", "0", "QR:https://example.org/a?b=1"}, {"03", "04", "00"},
       Block('K', std::string("\x00\x02\x00\x03\x04", 5), "https://example.org/a?b=1")},
      {{"00", "00", "0", "DM:0123456789"}, {"01", "0A", "01"}, Block('L', std::string("\x00\x02\x00\x01\x0A", 5), "0123456789")},
      {{"00", "00", "0", "PLAIN TEXT"}, {"02", "03", "00"}, Block('J', std::string("\x00\x00\xF4\x02\x03", 5), "PLAIN TEXT")},
      {{"00", "00", "0.5", "PLAIN"}, {"02", "03", "00"}, Block('J', std::string("\x00\x00\xF4\x02\x03", 5), "PLAIN")},
      {{"02", "04", "1.25", "PDF"}, {"05", "01", "00"}, Block('J', std::string("\x02\x04\xE2\x05\x01", 5), "PDF")},
      {{"07", "09", "0", "QR:X"}, {"02", "02", "00"}, Block('K', std::string("\x07\x09\x00\x02\x02", 5), "X")},
      {{"02", "00", "0", "PDF"}, {}, ""},  // option 2 needs columns
      {{"00", "00", "0", ""}, {}, ""},     // no data
  };
  for (auto& c : cases) {
    auto [print, a] = Run(Frame(0x1E, c.set));
    EXPECT_EQ(print, "");
    if (c.block.empty()) {
      EXPECT_EQ(a.error(), 96) << c.set[3];
      EXPECT_EQ(a.sub(), 2) << c.set[3];
      EXPECT_EQ(saveBarcodeType, -1);
      continue;
    }
    ASSERT_EQ(a.error(), 0) << c.set[3];
    auto [p1, a1] = Run(Frame(0x1F, c.print));
    EXPECT_EQ(a1.error(), 0);
    EXPECT_EQ(p1, c.block) << c.set[3];
    auto [p2, a2] = Run(Frame(0x1F, c.print));  // the code stays stored
    EXPECT_EQ(p2, c.block);
  }
}

TEST_F(Barcodes, PrintRefusals) {
  auto [p0, a0] = Run(Frame(0x1F, {"02", "02", "00"}));  // nothing stored yet
  EXPECT_EQ(a0.error(), 96);
  EXPECT_EQ(a0.sub(), 10);
  EXPECT_EQ(p0, "");
  Run(Frame(0x1E, {"00", "00", "0", "QR:1"}));
  Run(Frame(0x1E, {"00", "00", "0", ""}));  // refused: the store is gone, the state stays
  EXPECT_EQ(PDFState, 1);
  auto [p1, a1] = Run(Frame(0x1F, {"02", "02", "00"}));
  EXPECT_EQ(a1.error(), 96);
  EXPECT_EQ(a1.sub(), 2);
  EXPECT_EQ(p1, "");
  // A document that is not printed: nothing, and success.
  Run(Frame(0x1E, {"00", "00", "0", "QR:1"}));
  CMOS[cmos::kDocNoPrint] = 1;
  auto [p2, a2] = Run(Frame(0x1F, {"02", "02", "00"}));
  EXPECT_EQ(a2.error(), 0);
  EXPECT_EQ(p2, "");
  CMOS[cmos::kDocNoPrint] = 0;
}

// Data the 2D block cannot carry: nothing after the type prefix (no code can
// be drawn of it), or the closing tag inside the data (the printer would end
// the code there and print the rest as text).  Refused, nothing stored.
TEST_F(Barcodes, DataTheBlockCannotCarry) {
  struct Case {
    std::string data;
    uint8_t err, sub;
  } cases[] = {
      {"QR:", 96, 2},
      {"DM:", 96, 2},
      {"A</2D>B", 2, 3},
      {"QR:http://x/</2D>", 2, 3},
      {"</2D>", 2, 3},
      {"A</2d>B", 0, 0},   // not the tag
      {"A</QR>B", 0, 0},   // another tag's end does not end a 2D code
      {"QR:<", 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.data);
    ASSERT_TRUE(Set2DCode(0, 0, 0, "QR:KEPT", 7));
    SetCmdError(0, 0);
    bool ok = Set2DCode(0, 0, 0, c.data.data(), (unsigned)c.data.size());
    EXPECT_EQ(ok, c.err == 0);
    EXPECT_EQ(CMOS[cmos::kCmdError], c.err);
    EXPECT_EQ(CMOS[cmos::kCmdSubError], c.sub);
    if (!ok) {
      EXPECT_EQ(saveBarcodeType, -1);
      auto [p, a] = Run(Frame(0x1F, {"02", "02", "00"}));
      EXPECT_EQ(a.error(), 96);
      EXPECT_EQ(p, "");
    }
  }
}

TEST_F(Barcodes, DataBoundedByTheStore) {
  std::string data(kStoredCodeSize - 1, 'A');
  EXPECT_TRUE(Set2DCode(0, 0, 0, data.c_str(), (unsigned)data.size()));
  EXPECT_EQ(PDFLen, (int32_t)data.size());
  uint8_t block[kStoredCodeSize + 32];
  EXPECT_EQ(Build2DBlock(2, 2, block, sizeof block), (int)(data.size() + 15));
  EXPECT_EQ(Build2DBlock(2, 2, block, 100), -1);  // never past the buffer
  data += 'A';
  EXPECT_FALSE(Set2DCode(0, 0, 0, data.c_str(), (unsigned)data.size()));
  EXPECT_EQ(CMOS[cmos::kCmdError], 2);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 3);
  EXPECT_EQ(saveBarcodeType, -1);
  // "QR:" plus the whole store still fits: the prefix is not stored.
  std::string qr = "QR:" + std::string(kStoredCodeSize - 1, 'B');
  EXPECT_TRUE(Set2DCode(0, 0, 0, qr.c_str(), (unsigned)qr.size()));
  EXPECT_EQ(saveBarcodeType, 0);
}

}  // namespace
