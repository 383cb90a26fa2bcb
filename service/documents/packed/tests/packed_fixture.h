// The packed receipts' fixture: the receipts' fixture (in-process core, the
// drive simulator registered with a shift open) with named payment types
// and the registration's settlement address and place, and the receipt of
// the first example.
#pragma once

#include <string.h>

#include <string>

#include "fn_tlv.h"
#include "packed_frames.h"
#include "receipt_fixture.h"

namespace packedtest {

using namespace rctest;

class PackedReceipt : public ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    if (HasFatalFailure()) return;
    CMOS[PaymentSetting(0)] = 'C';
    CMOS[PaymentSetting(1)] = 'E';
    // the registration's settlement address and place, as the drive holds them
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
  }
  // The receipt of the first example: one item of 45.50 x 2 under tag 1059,
  // the tags 1038, 1055 and 1042 in text fields, cash in F1.
  static PackedDoc Basic() {
    PackedDoc d;
    d.total = "1.00";  // replaced by the items sum
    d.layout = {{1, 1, 0}, {1, 30, 0}, {2, 1, 0}, {2, 30, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0x20}};
    d.records = {
        {10, 1, 0, 3, 1, "<1059>MILK 3.2%|45.50|2|01020401|"},
        {11, 1, 0, 3, 1, "<1038>7"},
        {11, 20, 0, 3, 1, "<1042>12"},
        {12, 1, 0, 3, 2, "<1055>01"},
        {13, 1, 0, 3, 2, "THANK YOU"},
        {13, 20, 0, 3, 2, "SEE YOU"},
    };
    return d;
  }
  long Fd() { return StatusValue(Ctl("status"), "fd"); }
  std::string JournalBytes() const { return std::string(mem_.begin(), mem_.end()); }
  int64_t Turnover(unsigned op = 0) { return CmosMoney(TurnoverReg(op)); }
};


}  // namespace packedtest
