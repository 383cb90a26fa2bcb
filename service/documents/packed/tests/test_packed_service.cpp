// A packed receipt through the real service, as a host sends it: a new
// register on a registered drive started as its users start it, its shift
// opened, the packed receipt sent on the service queue; the drive makes the
// receipt, the printer's picture carries the receipt's QR code, which
// decodes to the drive's fiscal data of this receipt.
#include <string>

#include "fiscal_service.h"
#include "packed_frames.h"
#include "print_reader.h"
#include "prn_decode.h"

using namespace fiscaltest;
using namespace packedtest;
using coretest::Answer;
using coretest::Frame;

namespace {

TEST_F(FiscalService, APackedReceiptThroughTheService) {
  Drive([](Line& l) { ASSERT_NE(RegisterDrive(l), 0u); });
  StartServer();
  ASSERT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  Answer a = Io(Frame(0x02, {Today(), NowTime(), "IVANOV", "", ""}, '#'));
  ASSERT_EQ(a.error(), 0) << a.raw;
  long fd = SimStatus("fd");
  PackedDoc d = SmallReceipt();
  size_t before = 0;
  for (auto& j : kkt::test::printer_jobs(root))
    if (!j.rows.empty()) ++before;
  a = Io(d.Frame('$'));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub()) << " " << a.raw;
  EXPECT_EQ(SimStatus("fd"), fd + 1);
  // the printed receipt: its QR code holds this receipt's total and number
  prntest::Rows rows;
  ASSERT_TRUE(kkt::test::wait_until([&] {
    rows.clear();
    size_t n = 0;
    for (auto& j : kkt::test::printer_jobs(root)) {
      if (j.rows.empty()) continue;
      if (n++ >= before) rows.insert(rows.end(), j.rows.begin(), j.rows.end());
    }
    return !rows.empty() && !prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size())).empty();
  }, 15000, 50));
  auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
  ASSERT_EQ(found.size(), 1u);
  const std::string& qr = found[0].data;
  EXPECT_NE(qr.find("&s=91.00&"), std::string::npos) << qr;
  EXPECT_NE(qr.find("&i=" + std::to_string(fd + 1) + "&"), std::string::npos) << qr;
  EXPECT_NE(qr.find("&n=1"), std::string::npos) << qr;
  // the packed print's tax line: the rate's sum under the total
  std::string all;
  for (const std::string& l : layouttest::ReadLines(rows)) all += l + "\n";
  EXPECT_NE(all.find(layouttest::Trimmed(layouttest::Cp866("СУММА НДС"))), std::string::npos) << all;
}

}  // namespace
