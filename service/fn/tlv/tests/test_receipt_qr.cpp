// The receipt's QR text and the ФД/ФП texts.
#include "fn_qr.h"
#include "numbers.h"
#include "tlv_fixture.h"

using namespace core;
using namespace fn;

using namespace tlvtest;

namespace {

class ReceiptQr : public CoreState {
 protected:
  // The base has to run first because it zeroes CMOS, which would wipe the sample document stored
  // here.
  void SetUp() override {
    CoreState::SetUp();
    BuildMessageTable();
    CmosSetW(kCmosDocDate, PackDate(5, 3, 2021));
    // Time is held as minutes from midnight: 14:07 is 847 and prints as T1407.
    CmosSetW(kCmosDocTime, 14 * 60 + 7);
    CmosSetMoney(kCmosReceiptTotal, 123450);
    memcpy(CMOS + cmos::kFnNumber, "9999078900001234", 16);
    CmosSetDW(kCmosFnFd, 57);
    CmosSetDW(kCmosFnFp, 1234567890);
    SetCommand(0x14);
  }
};

// The operation type is stored from 0 but printed from 1, so type 3 gives n=4. Sums are in
// hundredths: 5 becomes 0.05.
TEST_F(ReceiptQr, Text) {
  struct Case {
    uint8_t op;
    int64_t total;
    const char* number;
    const char* want;
  } cases[] = {
      {0, 123450, "9999078900001234",
       "<QR>t=20210305T1407&s=1234.50&fn=9999078900001234&i=57&fp=1234567890&n=1</QR>"},
      {3, 5, "9999078900001234", "<QR>t=20210305T1407&s=0.05&fn=9999078900001234&i=57&fp=1234567890&n=4</QR>"},
      {1, 0, "12345 ", "<QR>t=20210305T1407&s=0.00&fn=12345&i=57&fp=1234567890&n=2</QR>"},
  };
  for (auto& c : cases) {
    CMOS[kCmosOperationType] = c.op;
    CmosSetMoney(kCmosReceiptTotal, c.total);
    // The 17th byte is the terminator after a full 16-digit number. Clearing the whole field also
    // keeps digits of the previous case from following the short "12345 ", whose trailing space
    // must not reach the text.
    memset(CMOS + cmos::kFnNumber, 0, 17);
    memcpy(CMOS + cmos::kFnNumber, c.number, strlen(c.number));
    char out[200];
    int n = BuildReceiptQr(out);
    EXPECT_STREQ(out, c.want);
    EXPECT_EQ(n, (int)strlen(c.want));
    EXPECT_FALSE(ReceiptQrSkipped());
  }
}

// The operation type is still 0 in the loop, so the command alone causes the skip. Afterwards the
// receipt command is restored and type 4 alone causes it.
TEST_F(ReceiptQr, Skipped) {
  const uint8_t commands[] = {0x02, 0x04, 0x31, 0x3B, 0x8D};
  for (uint8_t cmd : commands) {
    SetCommand(cmd);
    EXPECT_TRUE(ReceiptQrSkipped()) << int(cmd);
  }
  SetCommand(0x14);
  CMOS[kCmosOperationType] = 4;  // a correction receipt
  EXPECT_TRUE(ReceiptQrSkipped());
}

// The document number takes exactly six digits: 57 is padded to 000057 and 1234567 keeps its last
// six, 234567. A zero sign leaves its label without digits.
TEST_F(ReceiptQr, FdFpTexts) {
  char out[41];
  FormatFdFp(out, sizeof out);
  EXPECT_EQ(std::string(out), Oem("ФД000057 ФП1234567890"));
  CmosSetDW(kCmosFnFp, 0);
  CmosSetDW(kCmosFnFd, 1234567);
  FormatFdFp(out, sizeof out);
  EXPECT_EQ(std::string(out), Oem("ФД234567 ФП"));
  // cut to the room given: no digits when six do not fit
  char small[6];
  // Two letters, six digits and the terminator need nine bytes; with six, the label is kept and
  // the number dropped whole, so no shortened number can be mistaken for a real one.
  FormatFd(small, sizeof small);
  EXPECT_EQ(std::string(small), Oem("ФД"));
  char tiny[2];
  // Two bytes hold one letter and the terminator, so even the label is cut.
  FormatFdFp(tiny, sizeof tiny);
  EXPECT_EQ(strlen(tiny), 1u);
}

}  // namespace
