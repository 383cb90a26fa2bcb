// The stored 2D codes through the real service: 0x1E and 0x1F sent on the
// service queue, the print read back from the printer's PNG rows and decoded
// by zbar (QR Code) and zxing-cpp (PDF417, Data Matrix).
#include <signal.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include "KxService.h"
#include "core_fixture.h"
#include "prn_decode.h"
#include "service_fixture.h"

using namespace coretest;
using namespace kkt::test;

namespace {

class Service2D : public proctest::CoreServiceTest {
 protected:
  // Jobs that hold rows (the job still open holds none).
  std::vector<PrintJob> Jobs() {
    std::vector<PrintJob> out;
    for (auto& j : printer_jobs(root))
      if (!j.rows.empty()) out.push_back(std::move(j));
    return out;
  }
  // The rows of the printed jobs after the first n.
  prntest::Rows RowsAfter(size_t n) {
    prntest::Rows rows;
    wait_until([&] { return Jobs().size() > n; }, 10000, 20);
    auto jobs = Jobs();
    for (size_t i = n; i < jobs.size(); ++i) rows.insert(rows.end(), jobs[i].rows.begin(), jobs[i].rows.end());
    return rows;
  }
};

// Text of n bytes that does not repeat in short runs.
std::string Long(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i * 7919 % 100000) + "-";
  s.resize(n);
  return s;
}

TEST_F(Service2D, StoredCodesPrintAndDecode) {
  StartServer(false);
  struct Case {
    std::string data, width, height;
    const char* decoder;
    std::string expected;
  } cases[] = {
      {"QR:t=20260615T1030&s=123.45&fn=9999078900001234&i=17&fp=2981045621&n=1", "03", "03", "zbar",
       "t=20260615T1030&s=123.45&fn=9999078900001234&i=17&fp=2981045621&n=1"},
      {"PDF417 TEXT 0123456789", "02", "03", "zxing", "PDF417 TEXT 0123456789"},
      {"DM:DATAMATRIX-42", "04", "04", "zxing", "DATAMATRIX-42"},
      // The longest text a frame carries: 1,009 bytes, the prefix included.
      {Long(1009), "02", "02", "zxing", Long(1009)},
      {"QR:" + Long(1006), "02", "02", "zbar", Long(1006)},
      {"DM:" + Long(1006), "02", "02", "zxing", Long(1006)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.data);
    size_t before = Jobs().size();
    Answer a = Io(Frame(0x1E, {"00", "00", "0", c.data}));
    ASSERT_TRUE(a.sum_ok) << a.raw;
    ASSERT_EQ(a.error(), 0);
    a = Io(Frame(0x1F, {c.width, c.height, "00"}));
    ASSERT_EQ(a.error(), 0);
    prntest::Rows rows = RowsAfter(before);
    ASSERT_FALSE(rows.empty());
    prntest::Gray g = prntest::ToGray(rows, 0, (int)rows.size());
    auto found = std::string(c.decoder) == "zbar" ? prntest::Zbar(g) : prntest::Zxing(g);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, c.expected);
  }
}

}  // namespace
