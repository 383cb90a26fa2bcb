// Frames of packed receipts (0x73, 0x75) for tests: the header fields, the
// layout fields, the payment records, the record count and the free records,
// every sub-field ended by FS.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "core_fixture.h"

namespace packedtest {

using coretest::Hex2;

// Four hex digits, low byte first.
inline std::string W4(unsigned v) { return Hex2(v & 0xFF) + Hex2((v >> 8) & 0xFF); }

struct Place {
  unsigned row = 1, column = 1;
  uint8_t font = 0;
};

// A free record: row, column, font, print flags, journal group, text.
struct Free {
  unsigned row, column;
  uint8_t font, flags, group;
  std::string text;
};

// A payment record of 0x75: place, payment kind, amount.
struct Pay {
  Place at;
  uint8_t kind;
  std::string amount;
};

struct PackedDoc {
  uint8_t code = 0x73;
  uint8_t op = 0, pay_type = 0, copies = 1;
  // The standard fields by their running place: 7 for 0x73, 10 for 0x75.
  std::vector<Place> layout;
  std::string cashier = "IVANOV", total = "0.00";
  std::string department = "01", unused = "00";  // 0x75 fields 6 and 7
  std::vector<Pay> payments;
  std::vector<Free> records;
  // Raw replacements of single fields (index into the field list).
  std::vector<std::pair<size_t, std::string>> raw;
  int count = -1;  // the record count field (-1: the records' number)
  int pay_count = -1;

  PackedDoc() = default;
  explicit PackedDoc(uint8_t c) : code(c) {}

  std::vector<std::string> Fields() const {
    std::vector<std::string> f;
    bool old_form = code == 0x73;
    f.push_back(Hex2(op));
    if (old_form) f.push_back(Hex2(pay_type));
    else f.push_back("00");
    if (old_form) f.push_back("00");
    f.push_back(Hex2(copies));
    f.push_back("01");
    f.push_back("01");
    f.push_back("0000");
    f.push_back("0000");
    f.push_back("00");
    unsigned n = old_form ? 7 : 10;
    for (unsigned i = 0; i < n; ++i) {
      Place p = i < layout.size() ? layout[i] : Place{1 + i, 1, 0};
      f.push_back(W4(p.row));
      f.push_back(W4(p.column));
      f.push_back(Hex2(p.font));
      unsigned number = old_form ? (i < 5 ? i : i + 3) : i;
      if (!old_form && number == 6) f.push_back(department);
      if (!old_form && number == 7) f.push_back(unused);
      if (number == 8) f.push_back(cashier);
      if (number == 9) f.push_back(total);
    }
    if (!old_form) {
      f.push_back("00");  // B[0..0]
      f.push_back(Hex2(pay_count >= 0 ? (unsigned)pay_count : (unsigned)payments.size()));
      for (const Pay& p : payments) {
        f.push_back(W4(p.at.row));
        f.push_back(W4(p.at.column));
        f.push_back(Hex2(p.at.font));
        f.push_back(Hex2(p.kind));
        f.push_back(p.amount);
      }
    }
    f.push_back(Hex2(count >= 0 ? (unsigned)count : (unsigned)records.size()));
    for (const Free& r : records) {
      f.push_back(W4(r.row));
      f.push_back(W4(r.column));
      f.push_back(Hex2(r.font));
      f.push_back(Hex2(r.flags));
      f.push_back(Hex2(r.group));
      f.push_back(r.text);
    }
    for (auto& [i, v] : raw)
      if (i < f.size()) f[i] = v;
    return f;
  }
  std::string Frame(char id = '!') const { return coretest::Frame(code, Fields(), id); }
};

// A small packed receipt (0x73) as a host sends it to the service: one item
// of 45.50 x 2 under tag 1059, the tags 1038, 1055 and 1042 in text fields,
// cash.
inline PackedDoc SmallReceipt() {
  PackedDoc d;
  d.total = "1.00";
  d.layout = {{1, 1, 0}, {1, 30, 0}, {2, 1, 0}, {2, 30, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0x20}};
  d.records = {
      {10, 1, 0, 3, 1, "<1059>MILK|45.50|2|01020401|"},
      {11, 1, 0, 3, 1, "<1038>1"},
      {11, 20, 0, 3, 1, "<1042>1"},
      {12, 1, 0, 3, 2, "<1055>01"},
      {13, 1, 0, 3, 2, "THANK YOU"},
  };
  return d;
}

// Index of the first layout field in the field list.
inline size_t FirstLayoutField(uint8_t code) { return code == 0x73 ? 9 : 8; }

}  // namespace packedtest
