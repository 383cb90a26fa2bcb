// Every command builder with the code and the fields it must put on the
// wire; shared by the builders' own test and the check against the core's
// command table.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "KxCommand.h"

namespace kxrows {

// "<D>" stands for a DDMMYY field of now, "<T>" for HHMM.
struct Row {
  // Label of the case. A suffix separates rows for the same builder name: "(t)" passes the fixed
  // time kT, "#2" and "#3" try other arguments, and forms such as "(a,b)" or "(flag)" pick another
  // argument list.
  const char* name;
  // Makes one builder call on the caller's command object, so the finished frame can be read from
  // that object afterwards. The builder's int result is passed on unjudged; the table holds no
  // expected value for it.
  std::function<int(KxCommand&)> build;
  // Not a unique key: the four registration rows share 0x04, and CmdNonFiscalOpen and
  // CmdNonFiscalClose share 0x50. The latter two differ only in their fields, date and time
  // against none.
  int code;
  // Expected fields in wire order. An empty string is a field that is present but empty, while an
  // empty list means no fields at all: CmdReceiptTotal(nullptr) must send one empty field, but
  // CmdToCash("5.00", nullptr) must leave its second text out. Texts are given to the builders in
  // CP1251 and expected in CP866, so "\xC0" becomes "\x80"; the CmdSetReceiptTotalMax row is an
  // exception and expects "\xC0" unchanged.
  std::vector<std::string> fields;
};

// Tests the shape of a text, not its meaning: "999999" passes for n = 6 although it is no date.
inline bool digits(const std::string& s, size_t n) {
  // The exact length is required, so "9221" fails for n = 6 instead of passing as a date without
  // its leading zeros.
  if (s.size() != n) return false;
  // The plain range test does not depend on the locale, and it rejects bytes from 0x80 up whether
  // char is signed or not.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Gives 9 February 2021, 23:59, which the rows passing kT expect as "090221" and "2359". Day,
// month and year have different two-digit values, so swapped parts show, and the single-digit day
// and month show a missing leading zero.
inline struct tm fixed_time() {
  // The braces zero the members not set below. The weekday and day of the year therefore stay 0
  // and do not match the date; a builder test must not rely on them.
  struct tm t{};
  t.tm_mday = 9;
  // Months count from 0 in struct tm, so 1 is February and must appear as "02".
  t.tm_mon = 1;
  // Years count from 1900, so 121 is 2021 and must appear as "21".
  t.tm_year = 121;
  t.tm_hour = 23;
  t.tm_min = 59;
  return t;
}

// Lives at namespace scope so that the lambdas can take its address without a capture, and the
// pointer stays valid after rows() returns. Changing the time means changing the literal "090221"
// and "2359" in all five "(t)" rows.
inline const struct tm kT = fixed_time();
// Markers, not wire text: a comparison must recognise them before it compares literally, because
// the current time cannot be written into a table. No row may use these two strings as a real
// field value.
inline const std::string D = "<D>", T = "<T>";

// Builds a new table on each call. The arrays below are static because the lambdas use them
// without a capture and run after this function has returned. Some arguments are expected in
// changed form: CmdCertification pads "123" on the left to "0000000123" but leaves eleven digits
// alone, CmdSetPayment turns 7 into "01", and CmdReceiptItem sends its fifth number first and
// drops a zero fourth, so 1, 2, 3, 0, 9 gives "09010203".
inline std::vector<Row> rows() {
  // Fewer lines than the commands have places: CmdSetHeader must fill up to four with empty
  // fields. CmdSetHeaderExt gets a count of 1 and must send "L0" and five empty fields, so the
  // count decides and "L1" is not sent.
  static const char* lines2[] = {"L0", "L1"};
  // One line too many for CmdSetHeader, which must drop "e" and send four. CmdSetTail takes three
  // of them and must add one empty field.
  static const char* lines5[] = {"a", "b", "c", "d", "e"};
  // One more than the six places of CmdSetHeaderExt, so "7" must not be sent.
  static const char* lines7[] = {"1", "2", "3", "4", "5", "6", "7"};
  // A null line in the middle must become an empty field and not end the list, so the line after
  // it keeps its place. Here nothing is filled up: three lines give three fields.
  static const char* nf[] = {"x", nullptr, "\xC0"};
  // Each entry gives two fields, the number as two hex digits and the converted name, so d1
  // becomes "01" and "\x80". Both are static because deps keeps pointers to them.
  static KxCommand::_department_name_tag d1{1, "\xC0"}, d2{2, "B"};
  // Here a null entry ends the list, unlike in nf. With a count of 4 only d1 and d2 are sent, and
  // the d1 after the null is not. Starting at deps + 2, the null comes first and no field is sent
  // at all.
  static KxCommand::_department_name_tag* deps[] = {&d1, &d2, nullptr, &d1};
  // Raw bytes go out as one hex field in memory order, "DEAD01", with the leading zero of the last
  // byte kept. They are not reversed as integers are.
  static const unsigned char script[] = {0xDE, 0xAD, 0x01};
  // Integers are expected as upper-case hex, low byte first, with the width fixed by the
  // parameter: 7777 is 0x1E61 and gives "611E", while 0x01020304 gives "04030201". CmdSetParamsEx
  // must cut its values to 16 bits, so 0x12345 gives "4523" and -1 gives "FFFF". A zero is left
  // out by some builders and sent by others: CmdEJPrint(0) has no field, CmdEJShiftCloseReport(0)
  // sends "0000".
  return {
      {"CmdFiles", [](KxCommand& c) { return c.CmdFiles("f", 7); }, 0x00, {"07", "f"}},
      {"CmdStart", [](KxCommand& c) { return c.CmdStart(); }, 0x01, {D, T}},
      {"CmdShiftOpen", [](KxCommand& c) { return c.CmdShiftOpen("\xC8", "77", "a", "b", "c"); }, 0x02,
       {D, T, "\x88|77", "a", "b", "c"}},
      {"CmdShiftOpen(t)", [](KxCommand& c) { return c.CmdShiftOpen(&kT, "N", nullptr, "a", nullptr, "c"); }, 0x02,
       {"090221", "2359", "N", "a", "", "c"}},
      {"CmdGetResources", [](KxCommand& c) { return c.CmdGetResources(); }, 0x03, {D, T}},
      {"CmdGetSerialNo", [](KxCommand& c) { return c.CmdGetSerialNo(); }, 0x96, {}},
      {"CmdGetInfo", [](KxCommand& c) { return c.CmdGetInfo(); }, 0x97, {}},
      {"CmdFNGetStatus", [](KxCommand& c) { return c.CmdFNGetStatus(); }, 0x29, {}},
      {"CmdGetWaitDocs", [](KxCommand& c) { return c.CmdGetWaitDocs(); }, 0x39, {}},
      {"CmdOFDGetTicket", [](KxCommand& c) { return c.CmdOFDGetTicket(0x01020304, 1); }, 0x3A,
       {"04030201", "01"}},
      {"CmdOFDGetPaymentState", [](KxCommand& c) { return c.CmdOFDGetPaymentState(); }, 0x3B, {}},
      {"CmdCorrection",
       [](KxCommand& c) {
         // The second and third arguments share one field, joined by '|', so sixteen arguments
         // give fifteen fields after date and time. The text "1" must stay "1", while the number 1
         // becomes "01".
         return c.CmdCorrection(1, "\xC0", "12", 2, 3, "10.00", "1", "2", "3", "4", "5", 6, "\xC1", 0x11223344,
                                "N7", 8);
       },
       0x3C,
       {D, T, "01", "\x80|12", "02", "03", "10.00", "1", "2", "3", "4", "5", "06", "\x81", "44332211", "N7",
        "08"}},
      {"CmdToCash", [](KxCommand& c) { return c.CmdToCash("5.00", nullptr); }, 0x32, {D, T, "5.00"}},
      {"CmdToCash#2", [](KxCommand& c) { return c.CmdToCash("5.00", ""); }, 0x32, {D, T, "5.00"}},
      {"CmdToCash#3", [](KxCommand& c) { return c.CmdToCash("5.00", "\xC0"); }, 0x32, {D, T, "5.00", "\x80"}},
      {"CmdFromCash", [](KxCommand& c) { return c.CmdFromCash("1", "x"); }, 0x33, {D, T, "1", "x"}},
      {"CmdShiftReport", [](KxCommand& c) { return c.CmdShiftReport(); }, 0x30, {D, T}},
      {"CmdShiftClose", [](KxCommand& c) { return c.CmdShiftClose("N", "I", "a", "b", 5); }, 0x31,
       {D, T, "N|I", "a", "b", "05"}},
      {"CmdShiftClose(t)", [](KxCommand& c) { return c.CmdShiftClose(&kT, "N", "", "a", "b", 0); }, 0x31,
       {"090221", "2359", "N", "a", "b", "00"}},
      {"CmdReceiptOpen", [](KxCommand& c) { return c.CmdReceiptOpen(1, "N", "I", "t", "p", 2, 3, "acc", "tag"); },
       0x10, {D, T, "01", "N|I", "t", "p", "02", "03", "acc", "tag"}},
      {"CmdReceiptOpen(t)",
       [](KxCommand& c) { return c.CmdReceiptOpen(&kT, 0, "N", nullptr, "", "", 1, 0, nullptr, nullptr); }, 0x10,
       {"090221", "2359", "00", "N", "", "", "01", "00", "", ""}},
      {"CmdReceiptItem",
       [](KxCommand& c) { return c.CmdReceiptItem("\xD5", "46", "1.50", "2.000", "\xF8\xF2", 1, 2, 3, 0, 9, "d", "g"); },
       0x11, {"\x95", "46", "1.50", "2.000", "\xE8\xE2", "09010203", "d", "g"}},
      {"CmdReceiptItem#2",
       [](KxCommand& c) { return c.CmdReceiptItem("n", "c", "1", "1", "u", 1, 2, 3, 4, 9, nullptr, nullptr); },
       0x11, {"n", "c", "1", "1", "u", "0901020304", "", ""}},
      {"CmdReceiptBarcode", [](KxCommand& c) { return c.CmdReceiptBarcode(1, 2, 3, 4, 0xFF, "code"); }, 0x1A,
       {"01", "02", "03", "04", "FF", "code"}},
      {"CmdReceiptSubtotal", [](KxCommand& c) { return c.CmdReceiptSubtotal("s"); }, 0x16, {"s"}},
      {"CmdReceiptTotal", [](KxCommand& c) { return c.CmdReceiptTotal(nullptr); }, 0x12, {""}},
      {"CmdReceiptTender", [](KxCommand& c) { return c.CmdReceiptTender(1, "10", "x", "y"); }, 0x13,
       {"01", "10", "x", "y"}},
      {"CmdReceiptClose", [](KxCommand& c) { return c.CmdReceiptClose(); }, 0x14, {}},
      {"CmdReceiptCancel", [](KxCommand& c) { return c.CmdReceiptCancel(); }, 0x17, {D, T}},
      {"CmdReceiptComission", [](KxCommand& c) { return c.CmdReceiptComission(1, "5", "", "n"); }, 0x15,
       {"01", "5", "", "n"}},
      {"CmdReceiptTax", [](KxCommand& c) { return c.CmdReceiptTax(3, nullptr); }, 0x1B, {"03", ""}},
      {"CmdReceiptComment", [](KxCommand& c) { return c.CmdReceiptComment("c"); }, 0x1C, {"c"}},
      {"CmdReceiptAddTLV", [](KxCommand& c) { return c.CmdReceiptAddTLV(1227, "v"); }, 0x6A, {"CB04", "v"}},
      {"CmdPrintHeader", [](KxCommand& c) { return c.CmdPrintHeader(); }, 0x1D, {}},
      {"CmdEJPrint", [](KxCommand& c) { return c.CmdEJPrint(0); }, 0x84, {}},
      {"CmdEJPrint#2", [](KxCommand& c) { return c.CmdEJPrint(5); }, 0x84, {"0500"}},
      {"CmdEJShiftCloseReport", [](KxCommand& c) { return c.CmdEJShiftCloseReport(0); }, 0x7C, {"0000"}},
      {"CmdEJNoDoc", [](KxCommand& c) { return c.CmdEJNoDoc(2, 0); }, 0x7F, {"0200"}},
      {"CmdEJNoDoc#2", [](KxCommand& c) { return c.CmdEJNoDoc(2, 1); }, 0x7F, {"0200", "01"}},
      {"CmdEJErase", [](KxCommand& c) { return c.CmdEJErase(); }, 0x85, {}},
      {"CmdEJNoReport", [](KxCommand& c) { return c.CmdEJNoReport(1, 0x100, 0); }, 0x7E, {"0100", "0001"}},
      {"CmdEJNoReport#2", [](KxCommand& c) { return c.CmdEJNoReport(1, 2, 3); }, 0x7E, {"0100", "0200", "03"}},
      {"CmdEJTimeReport", [](KxCommand& c) { return c.CmdEJTimeReport("0800", "2000", ""); }, 0x7D,
       {"0800", "2000"}},
      {"CmdEJTimeReport#2", [](KxCommand& c) { return c.CmdEJTimeReport("0800", "2000", "010124"); }, 0x7D,
       {"0800", "2000", "010124"}},
      {"CmdEJGetParam", [](KxCommand& c) { return c.CmdEJGetParam(); }, 0x49, {}},
      {"CmdFNGetDoc", [](KxCommand& c) { return c.CmdFNGetDoc(5, 4); }, 0x8B, {"05000000", "04"}},
      {"CmdFNClose", [](KxCommand& c) { return c.CmdFNClose("N", "I"); }, 0x8D, {D, T, "N|I"}},
      {"CmdFNClose(flag)", [](KxCommand& c) { return c.CmdFNClose("N", "I", 1); }, 0x8D, {D, T, "N|I", "01"}},
      {"CmdFNGetTotal", [](KxCommand& c) { return c.CmdFNGetTotal(); }, 0x8F, {}},
      {"CmdFNGetTotal(n,f)", [](KxCommand& c) { return c.CmdFNGetTotal(1, 2); }, 0x8F, {"0100", "0200"}},
      {"CmdFNGetError", [](KxCommand& c) { return c.CmdFNGetError(); }, 0x2A, {}},
      {"CmdFNGetCommStatus", [](KxCommand& c) { return c.CmdFNGetCommStatus(); }, 0x2B, {}},
      {"CmdGetRegParam", [](KxCommand& c) { return c.CmdGetRegParam(1037); }, 0x88, {"0D04"}},
      {"CmdRegistration_1_05",
       [](KxCommand& c) {
         // Eighteen arguments give eighteen fields after date and time: "\xC1" and "12" are joined
         // as one, and the "00" after "A" comes from no argument. Leaving out that fixed field
         // would shift everything behind it. The value 0x0102 has two different bytes, so a wrong
         // byte order shows.
         return c.CmdRegistration_1_05("\xC0", "7701", 1, "R", 0x0102, "A", "\xC1", "12", "adr", "ofdinn", "seq",
                                       2, 3, 4, "ofd", "e@m", "site", "pl");
       },
       0x04,
       {D, T, "\x80", "7701", "01", "R", "0201", "A", "00", "\x81|12", "adr", "ofdinn", "seq", "02", "03", "04",
        "ofd", "e@m", "site", "pl"}},
      {"CmdRegistration_1_05(t)",
       [](KxCommand& c) {
         // The null after "c" must leave the name alone, without a '|' behind it. The explicit
         // time replaces the current one, so this row can be compared literally throughout.
         return c.CmdRegistration_1_05(&kT, "u", "i", 1, "R", 1, "A", "c", nullptr, "adr", "o", "s", 2, 3, 4, "n",
                                       "e", "w", "p");
       },
       0x04,
       {"090221", "2359", "u", "i", "01", "R", "0100", "A", "00", "c", "adr", "o", "s", "02", "03", "04", "n",
        "e", "w", "p"}},
      {"CmdRegistration_1_1",
       [](KxCommand& c) {
         // Same command code as the 1_05 form, with one more field at the end: 21 against 20. Its
         // four bytes all differ, so a wrong order in "D0C0B0A0" shows.
         return c.CmdRegistration_1_1("u", "i", 1, "R", 1, "A", "c", "ci", "adr", "o", "s", 2, 3, 4, "n", "e", "w",
                                      "p", 0xA0B0C0D0);
       },
       0x04,
       {D, T, "u", "i", "01", "R", "0100", "A", "00", "c|ci", "adr", "o", "s", "02", "03", "04", "n", "e", "w",
        "p", "D0C0B0A0"}},
      {"CmdRegistration_1_1(t)",
       [](KxCommand& c) {
         // A small last value must still fill eight digits, so 1 becomes "01000000".
         return c.CmdRegistration_1_1(&kT, "u", "i", 1, "R", 1, "A", "c", "ci", "adr", "o", "s", 2, 3, 4, "n", "e",
                                      "w", "p", 1);
       },
       0x04,
       {"090221", "2359", "u", "i", "01", "R", "0100", "A", "00", "c|ci", "adr", "o", "s", "02", "03", "04", "n",
        "e", "w", "p", "01000000"}},
      {"CmdCertification", [](KxCommand& c) { return c.CmdCertification("123"); }, 0x92, {"0000000123"}},
      {"CmdCertification(a,b)", [](KxCommand& c) { return c.CmdCertification("12345678901", "77"); }, 0x92,
       {"12345678901", "77"}},
      {"CmdCertification(a,b)#2", [](KxCommand& c) { return c.CmdCertification("1", ""); }, 0x92, {"0000000001"}},
      {"CmdGetHeader", [](KxCommand& c) { return c.CmdGetHeader(); }, 0x9A, {}},
      {"CmdGetTail", [](KxCommand& c) { return c.CmdGetTail(); }, 0x9B, {}},
      {"CmdSetHeader", [](KxCommand& c) { return c.CmdSetHeader(lines2, 2); }, 0x41, {D, T, "L0", "L1", "", ""}},
      {"CmdSetHeader#2", [](KxCommand& c) { return c.CmdSetHeader(lines5, 5); }, 0x41, {D, T, "a", "b", "c", "d"}},
      {"CmdSetHeaderExt", [](KxCommand& c) { return c.CmdSetHeaderExt(lines7, 7); }, 0x4E,
       {"1", "2", "3", "4", "5", "6"}},
      {"CmdSetHeaderExt#2", [](KxCommand& c) { return c.CmdSetHeaderExt(lines2, 1); }, 0x4E,
       {"L0", "", "", "", "", ""}},
      {"CmdSetTail", [](KxCommand& c) { return c.CmdSetTail(lines5, 3); }, 0x46, {D, T, "a", "b", "c", ""}},
      {"CmdSetGraphHeader", [](KxCommand& c) { return c.CmdSetGraphHeader(1, 2, 3); }, 0x4F, {"01", "02", "03"}},
      {"CmdChangeSpecific", [](KxCommand& c) { return c.CmdChangeSpecific(0x35, "t"); }, 0x48, {"03", "t"}},
      {"CmdSetDateTime(texts)", [](KxCommand& c) { return c.CmdSetDateTime("010124", "1200"); }, 0x42,
       {"010124", "1200"}},
      {"CmdSetDateTime", [](KxCommand& c) { return c.CmdSetDateTime(); }, 0x42, {D, T}},
      {"CmdGetDateTime", [](KxCommand& c) { return c.CmdGetDateTime(); }, 0x43, {}},
      {"CmdSetPayment", [](KxCommand& c) { return c.CmdSetPayment(5, "\xC0", 7, 0, 2, 0x0F, "1.0"); }, 0x4A,
       {"05", "\x80", "01", "00", "02", "0F", "1.0"}},
      {"CmdGetPayment", [](KxCommand& c) { return c.CmdGetPayment(3); }, 0x4B, {"03"}},
      {"CmdSetParams", [](KxCommand& c) { return c.CmdSetParams(1, 2, 0xABCD); }, 0x4C, {"0100", "0200", "CDAB"}},
      {"CmdSetParamsEx", [](KxCommand& c) { return c.CmdSetParamsEx(4, 1, 0x12345, -1, 0); }, 0x4C,
       {"0100", "4523", "FFFF", "0000"}},
      {"CmdGetParams", [](KxCommand& c) { return c.CmdGetParams(); }, 0x4D, {}},
      {"CmdSetTax", [](KxCommand& c) { return c.CmdSetTax(1, "\xCD", "20.000", "v", 2, 0x0102); }, 0x58,
       {"01", "\x8D", "20.000", "v", "02", "0201"}},
      {"CmdGetTax", [](KxCommand& c) { return c.CmdGetTax(2); }, 0x59, {"02"}},
      {"CmdSetDepNames", [](KxCommand& c) { return c.CmdSetDepNames(deps, 4); }, 0x60, {"01", "\x80", "02", "B"}},
      {"CmdSetDepNames#2", [](KxCommand& c) { return c.CmdSetDepNames(deps, 1); }, 0x60, {"01", "\x80"}},
      {"CmdSetDepNames#3", [](KxCommand& c) { return c.CmdSetDepNames(deps + 2, 2); }, 0x60, {}},
      {"CmdGetDepNames", [](KxCommand& c) { return c.CmdGetDepNames(); }, 0x61, {}},
      {"CmdStartMonitor", [](KxCommand& c) { return c.CmdStartMonitor(); }, 0x93, {}},
      {"CmdOnOffUPD", [](KxCommand& c) { return c.CmdOnOffUPD(1); }, 0x65, {"01"}},
      {"CmdOFDSetParam", [](KxCommand& c) { return c.CmdOFDSetParam("host", 7777, 1, 2, 3); }, 0x66,
       {"611E", "0100", "0200", "0300", "host"}},
      {"CmdOFDGetParam", [](KxCommand& c) { return c.CmdOFDGetParam(); }, 0x67, {}},
      {"CmdTcpIpSet", [](KxCommand& c) { return c.CmdTcpIpSet(1, 0, 1, 2, 3, 4, 0xFFFFFFFF, "t"); }, 0x6B,
       {"01", "00", "01000000", "02000000", "03000000", "04000000", "FFFFFFFF", "t"}},
      {"CmdTcpIpGet", [](KxCommand& c) { return c.CmdTcpIpGet(); }, 0x6C, {}},
      {"CmdOFDSetInfoUrl", [](KxCommand& c) { return c.CmdOFDSetInfoUrl("nalog.ru"); }, 0x6D, {"nalog.ru"}},
      {"CmdOFDGetInfoUrl", [](KxCommand& c) { return c.CmdOFDGetInfoUrl(); }, 0x6E, {}},
      {"CmdNonFiscalOpen", [](KxCommand& c) { return c.CmdNonFiscalOpen(); }, 0x50, {D, T}},
      {"CmdNonFiscalLine", [](KxCommand& c) { return c.CmdNonFiscalLine("\xC0"); }, 0x51, {"\x80"}},
      {"CmdNonFiscalLines", [](KxCommand& c) { return c.CmdNonFiscalLines(nf, 3); }, 0x56, {"x", "", "\x80"}},
      {"CmdNonFiscalClose", [](KxCommand& c) { return c.CmdNonFiscalClose(); }, 0x50, {}},
      {"CmdGetMoney", [](KxCommand& c) { return c.CmdGetMoney(); }, 0x34, {D, T}},
      {"CmdGetCurCounters", [](KxCommand& c) { return c.CmdGetCurCounters(); }, 0x35, {}},
      {"CmdGetDocCounters", [](KxCommand& c) { return c.CmdGetDocCounters(); }, 0x3D, {}},
      {"CmdGetReportPayment", [](KxCommand& c) { return c.CmdGetReportPayment(4); }, 0x36, {"04"}},
      {"CmdGetReportExt", [](KxCommand& c) { return c.CmdGetReportExt(); }, 0x37, {}},
      {"CmdGetReportDep", [](KxCommand& c) { return c.CmdGetReportDep(1, 2); }, 0x38, {"01", "02"}},
      {"CmdNonFiscalFree", [](KxCommand& c) { return c.CmdNonFiscalFree(); }, 0x70, {}},
      {"CmdFNReadOpen", [](KxCommand& c) { return c.CmdFNReadOpen(); }, 0x5A, {}},
      {"CmdFNRead", [](KxCommand& c) { return c.CmdFNRead(0x10, 0x200); }, 0x5B, {"1000", "0002"}},
      {"CmdFNReadCancel", [](KxCommand& c) { return c.CmdFNReadCancel(); }, 0x5C, {}},
      {"CmdFNReadClose", [](KxCommand& c) { return c.CmdFNReadClose(); }, 0x5D, {}},
      {"CmdFNSaveScript", [](KxCommand& c) { return c.CmdFNSaveScript(script, 3); }, 0x5E, {"DEAD01"}},
      {"CmdFNSetConnStatus", [](KxCommand& c) { return c.CmdFNSetConnStatus(1); }, 0x5F, {"01"}},
      {"CmdSetReceiptTotalMax", [](KxCommand& c) { return c.CmdSetReceiptTotalMax("\xC0"); }, 0x8C, {"\xC0"}},
  };
}

}  // namespace kxrows
