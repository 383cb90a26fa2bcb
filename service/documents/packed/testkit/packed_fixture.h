// The packed receipts' fixture: the receipts' fixture (in-process core, the
// drive simulator registered with a shift open) with named payment types
// and the registration's settlement address and place, and the receipt of
// the first example.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "fn_tlv.h"
#include "fnsim_client.h"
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
  // The TLVs the drive keeps for its document fd, in hex, read from the
  // drive's own state file and the journal of its changes since ("" when it
  // holds no such document).
  std::string DriveDocTlv(long fd) const {
    std::string line = fnsim_test::drive_doc_line(root_.path("/dev/ttyS3.state"), (unsigned long)fd);
    return line.empty() ? line : line.substr(line.rfind(' ') + 1);
  }
  // The product code (tag 1162, in hex; "" for none) of each item (STLV
  // 1059) among the TLVs tlv (hex), in order.
  static std::vector<std::string> ItemCodes(const std::string& tlv) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < tlv.size(); i += 2) b.push_back((uint8_t)strtoul(tlv.substr(i, 2).c_str(), nullptr, 16));
    auto word = [&](size_t at) { return (unsigned)(b[at] | (b[at + 1] << 8)); };
    std::vector<std::string> codes;
    for (size_t at = 0; at + 4 <= b.size();) {
      unsigned tag = word(at), len = word(at + 2);
      if (at + 4 + len > b.size()) break;
      if (tag == 1059) {
        std::string code;
        for (size_t in = at + 4; in + 4 <= at + 4 + len;) {
          unsigned t = word(in), l = word(in + 2);
          if (t == 1162) code = tlv.substr(2 * (in + 4), 2 * l);
          in += 4 + l;
        }
        codes.push_back(code);
      }
      at += 4 + len;
    }
    return codes;
  }
};


}  // namespace packedtest
