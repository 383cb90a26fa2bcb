// A packed receipt printed through the server's splitter and the raster
// printer engine, as the service prints it: the QR code on the paper decodes
// to the receipt's QR text, and the layout's lines read back in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fn_qr.h"
#include "packed_fixture.h"
#include "print_reader.h"
#include "prn_decode.h"
#include "prn_engine.h"
#include "server_state.h"
#include "splitter.h"

using namespace packedtest;

namespace {

class PackedPrint : public PackedReceipt {
 protected:
  void SetUp() override {
    PackedReceipt::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(PrnInit(), PRN_OK);
    ASSERT_EQ(PrnReset(), PRN_OK);
  }
  void TearDown() override {
    PrnShutdown();
    PackedReceipt::TearDown();
  }
  // The frame through the core; its output taken apart by the splitter,
  // which prints the print data; the answer.
  Answer SendSplit(const std::string& frame, uint8_t code) {
    server::ReqCode = code;
    Feed(frame);
    unsigned char buf[4096];
    std::string answer;
    for (int i = 0; i < 10000; ++i) {
      int n = SplitHostAnswer(buf, sizeof buf);
      if (n == -1) break;
      if (n > 0) answer.assign((const char*)buf, (size_t)n);
    }
    return coretest::ParseAnswer(answer);
  }
  // The lines printed by the jobs after the first `before` ones.
  std::vector<std::string> LinesSince(size_t before) {
    auto jobs = layouttest::JobsWithRows(root_);
    prntest::Rows rows;
    for (size_t i = before; i < jobs.size(); ++i) {
      auto r = layouttest::RowsOf(jobs[i]);
      rows.insert(rows.end(), r.begin(), r.end());
    }
    return layouttest::ReadLines(rows);
  }
  static PackedDoc Doc75() {
    PackedDoc d = Basic();
    d.code = 0x75;
    d.layout.resize(10, Place{6, 1, 0});
    d.payments = {{{20, 1, 0}, 0, "91.00"}};
    d.records.push_back({16, 1, 0, 3, 1, "<1060>WWW.NALOG.RU"});
    return d;
  }
};

TEST_F(PackedPrint, TheQrCodeDecodesToTheReceiptsQrText) {
  for (uint8_t code : {0x73, 0x75}) {
    SCOPED_TRACE(int(code));
    PackedDoc d = Basic();
    d.code = code;
    if (code == 0x75) {
      d.layout.resize(10, Place{6, 1, 0});
      d.payments = {{{20, 1, 0}, 0, "91.00"}};
      d.records.push_back({16, 1, 0, 3, 1, "<1060>WWW.NALOG.RU"});
    }
    size_t before = layouttest::JobsWithRows(root_).size();
    Answer a = SendSplit(d.Frame(), code);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    // the receipt's QR text, between its markup tags
    std::string qr = bufQR;
    ASSERT_EQ(qr.rfind("<QR>", 0), 0u) << qr;
    qr = qr.substr(4, qr.find("</QR>") - 4);
    ASSERT_NE(qr.find("&s=91.00&"), std::string::npos) << qr;
    auto jobs = layouttest::JobsWithRows(root_);
    ASSERT_GT(jobs.size(), before);
    prntest::Rows rows;
    for (size_t i = before; i < jobs.size(); ++i) {
      auto r = layouttest::RowsOf(jobs[i]);
      rows.insert(rows.end(), r.begin(), r.end());
    }
    auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].type, "QR-Code");
    EXPECT_EQ(found[0].data, qr);
    // the two texts of row 13 share one printed line, the second from column 20
    auto lines = layouttest::ReadLines(rows);
    auto want = layouttest::Want({"THANK YOU          SEE YOU"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), want[0]), lines.end());
  }
}

// The standard field the host may fill freely (the eighth of 0x75) prints
// its text at its place, as a text record without a tag does.
TEST_F(PackedPrint, TheFreeStandardFieldPrintsItsText) {
  PackedDoc d = Doc75();
  d.unused = "TABLE 12";
  d.layout[7] = Place{8, 5, 0};
  size_t before = layouttest::JobsWithRows(root_).size();
  Answer a = SendSplit(d.Frame(), 0x75);
  ASSERT_EQ(a.error(), 0) << int(a.sub());
  auto lines = LinesSince(before);
  auto want = layouttest::Want({"    TABLE 12"});
  EXPECT_NE(std::find(lines.begin(), lines.end(), want[0]), lines.end());
}

// A document marked as not printed reaches no paper at all; the next one does.
TEST_F(PackedPrint, ADocumentMarkedNotPrintedMakesNoPrintJob) {
  for (uint8_t code : {0x73, 0x75}) {
    SCOPED_TRACE(int(code));
    PackedDoc d = code == 0x73 ? Basic() : Doc75();
    size_t before = layouttest::JobsWithRows(root_).size();
    long fd = Fd();
    CMOS[cmos::kDocNoPrint] = 1;
    CommitWorkCopy(true);
    Answer a = SendSplit(d.Frame(), code);
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    EXPECT_EQ(Fd(), fd + 1);
    EXPECT_EQ(layouttest::JobsWithRows(root_).size(), before);
    a = SendSplit(d.Frame(), code);
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    auto lines = LinesSince(before);
    auto want = layouttest::Want({"THANK YOU          SEE YOU"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), want[0]), lines.end());
  }
}

// A document made without paper is kept for a print on request: it waits
// as the pending receipt, and 0x73 (a command that keeps a copy) makes it
// the kept copy in place of the copy of the receipt before.  Printed on
// request it is the whole receipt, its QR code that of its own fiscal data.
TEST_F(PackedPrint, ADocumentMadeWithoutPaperIsKeptForAPrintOnRequest) {
  const std::string copy_file = root_.path(kChequeCopyFile);
  for (uint8_t code : {0x73, 0x75}) {
    SCOPED_TRACE(int(code));
    PackedDoc d = code == 0x73 ? Basic() : Doc75();
    Answer a = SendSplit(d.Frame(), code);  // printed: its copy kept (0x73)
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    const std::string printed_qr = bufQR;
    const std::string copy_before = root_.read_file(kChequeCopyFile);
    if (code == 0x73) {
      ASSERT_NE(copy_before.find(printed_qr), std::string::npos);
    }
    size_t before = layouttest::JobsWithRows(root_).size();
    CMOS[cmos::kDocNoPrint] = 1;
    CommitWorkCopy(true);
    a = SendSplit(d.Frame(), code);
    ASSERT_EQ(a.error(), 0) << int(a.sub());
    const std::string qr = bufQR;
    ASSERT_NE(qr, printed_qr);
    EXPECT_EQ(layouttest::JobsWithRows(root_).size(), before);  // no paper
    ASSERT_TRUE(IsChequePending());
    const std::string pending = root_.read_file(kChequeFile);
    EXPECT_NE(pending.find(qr), std::string::npos);
    EXPECT_EQ(pending.find(coretest::kKeepOnlyShown), std::string::npos);
    if (code == 0x73)
      EXPECT_EQ(root_.read_file(kChequeCopyFile), pending);
    else
      EXPECT_EQ(access(copy_file.c_str(), F_OK), -1);  // 0x75 keeps no copy
    // printed on request
    EXPECT_EQ(PrintChequeFile(0, 0), 0);
    auto jobs = layouttest::JobsWithRows(root_);
    ASSERT_EQ(jobs.size(), before + 1);
    auto rows = layouttest::RowsOf(jobs.back());
    auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ("<QR>" + found[0].data + "</QR>", qr.substr(0, qr.find("</QR>") + 5));
    auto lines = layouttest::ReadLines(rows);
    auto want = layouttest::Want({"THANK YOU          SEE YOU"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), want[0]), lines.end());
  }
}

}  // namespace
