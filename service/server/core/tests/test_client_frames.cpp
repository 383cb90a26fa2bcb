// Every command the client library builds, read by the core's frame reader
// against the descriptor of its code: each frame must pass the reader and
// reach its code's handler (here a stand-in that only answers).
#include <time.h>

#include <functional>

#include "KxCommand.h"
#include "core_fixture.h"

using namespace core;

using namespace coretest;

namespace {

// Code of the last command whose handler ran, written by Reached and cleared by Run before each
// frame. Zero therefore means no handler was called; every code in the list of builders below is
// nonzero, so the two cannot be confused there.
uint8_t g_reached;
// One function serves every code, so it takes the code from CMOS, where the core has put it,
// instead of having it as a parameter. It adds no data fields: a successful answer is the bare
// header with error 0.
void Reached() {
  g_reached = CMOS[cmos::kCmdCode];
  EndCommandOk();
}

// Replaces the handlers of all known commands, so a test here depends on the reader and the
// command table but not on what a real handler would do with the values or the document state.
class ClientFrames : public CoreFixture {
 protected:
  // The base must go first: it registers the rooms' handlers, and Install then saves those before
  // putting Reached in their place. The base's TearDown gives them back, so this class needs no
  // TearDown of its own.
  void SetUp() override {
    CoreFixture::SetUp();
    for (unsigned i = 0; i < kCommandCount; ++i) Install(kCommandTable[i].code, Reached);
  }
  // Builds with the client, feeds the frame, returns the core's answer.
  Answer Run(const std::function<int(KxCommand&)>& build, KxCommand& cmd) {
    // This Run hides the base's Run() inside the class, but Feed still calls the base's one,
    // because the name was bound there and is not virtual. The command belongs to the caller, who
    // can hand it the answer afterwards.
    g_reached = 0;
    // A fatal ASSERT cannot be used in a function that returns a value, so after a failed build
    // the test goes on and sends whatever the buffer holds.
    EXPECT_GT(build(cmd), 0);
    // The string is made with an explicit length, so a zero byte in the frame would not cut it
    // short. Send throws away earlier output first, so the answer belongs to this frame alone.
    return Send(std::string(cmd.GetBuffer(), cmd.GetLength()));
  }
};

// One row of the test: the label shown on failure, the code the frame must carry, and the call
// that builds it. The call runs only when the loop reaches the row, and it captures the test's
// locals by reference, so they must outlive the list.
struct Built {
  const char* what;
  uint8_t code;
  std::function<int(KxCommand&)> build;
};

TEST_F(ClientFrames, EveryBuilderPassesTheReader) {
  // tm counts years from 1900 and months from 0, so 124, 0 and 15 give 15 January 2024, here at
  // 12:30. The remaining members stay zero.
  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 30;
  // The empty third line checks that a blank entry between filled ones gets through as well.
  const char* lines4[4] = {"Line one", "Line two", "", "Line four"};
  const char* lines6[6] = {"a", "b", "c", "d", "e", "f"};
  KxCommand::_department_name_tag d1{1, "Dep one"}, d2{2, "Dep two"};
  KxCommand::_department_name_tag* deps[2] = {&d1, &d2};
  // Binary data rather than text. The byte 2 is also the STX that starts a frame, so this covers
  // data that contains a framing value.
  const unsigned char script[4] = {1, 2, 3, 4};
  // A code may appear in several rows, since overloads and optional arguments give the same
  // command different field lists, and its one descriptor has to accept each of them. A new client
  // builder needs its own row here to be covered.
  std::vector<Built> all = {
      {"Start", 0x01, [&](KxCommand& c) { return c.CmdStart(); }},
      {"ShiftOpen", 0x02, [&](KxCommand& c) { return c.CmdShiftOpen("Ivanov", "7701", "", "", ""); }},
      {"ShiftOpen(t)", 0x02, [&](KxCommand& c) { return c.CmdShiftOpen(&t, "Ivanov", "", "x", "y", ""); }},
      {"GetResources", 0x03, [&](KxCommand& c) { return c.CmdGetResources(); }},
      {"GetSerialNo", 0x96, [&](KxCommand& c) { return c.CmdGetSerialNo(); }},
      {"GetInfo", 0x97, [&](KxCommand& c) { return c.CmdGetInfo(); }},
      {"FNGetStatus", 0x29, [&](KxCommand& c) { return c.CmdFNGetStatus(); }},
      {"GetWaitDocs", 0x39, [&](KxCommand& c) { return c.CmdGetWaitDocs(); }},
      {"OFDGetTicket", 0x3A, [&](KxCommand& c) { return c.CmdOFDGetTicket(12, 1); }},
      {"OFDGetPaymentState", 0x3B, [&](KxCommand& c) { return c.CmdOFDGetPaymentState(); }},
      {"Correction", 0x3C, [&](KxCommand& c) {
         return c.CmdCorrection(0, "Ivanov", "", 1, 1, "10.00", "10.00", "0", "0", "0", "0", 0, "reason",
                                0x12345678, "N1", 1);
       }},
      {"ToCash", 0x32, [&](KxCommand& c) { return c.CmdToCash("100.00", nullptr); }},
      {"FromCash", 0x33, [&](KxCommand& c) { return c.CmdFromCash("5.50", nullptr); }},
      {"ShiftReport", 0x30, [&](KxCommand& c) { return c.CmdShiftReport(); }},
      {"ShiftClose", 0x31, [&](KxCommand& c) { return c.CmdShiftClose("Ivanov", "", "", "", 0); }},
      {"ShiftClose(t)", 0x31, [&](KxCommand& c) { return c.CmdShiftClose(&t, "Ivanov", "", "", "", 1); }},
      {"ReceiptOpen", 0x10, [&](KxCommand& c) { return c.CmdReceiptOpen(0, "Ivanov", "", "", "", 1, 1, "", ""); }},
      {"ReceiptOpen(t)", 0x10,
       [&](KxCommand& c) { return c.CmdReceiptOpen(&t, 1, "Ivanov", "7701", "5", "", 1, 2, "acc", ""); }},
      {"ReceiptItem", 0x11, [&](KxCommand& c) {
         return c.CmdReceiptItem("Tea", "", "12.50", "1.5", "", 1, 4, 1, 0, 1, "", "");
       }},
      {"ReceiptBarcode", 0x1A, [&](KxCommand& c) { return c.CmdReceiptBarcode(2, 0, 0, 50, 3, "4600000000000"); }},
      {"ReceiptSubtotal", 0x16, [&](KxCommand& c) { return c.CmdReceiptSubtotal(nullptr); }},
      {"ReceiptTotal", 0x12, [&](KxCommand& c) { return c.CmdReceiptTotal(nullptr); }},
      {"ReceiptTender", 0x13, [&](KxCommand& c) { return c.CmdReceiptTender(0, "20.00", nullptr, nullptr); }},
      {"ReceiptClose", 0x14, [&](KxCommand& c) { return c.CmdReceiptClose(); }},
      {"ReceiptCancel", 0x17, [&](KxCommand& c) { return c.CmdReceiptCancel(); }},
      {"ReceiptComission", 0x15, [&](KxCommand& c) { return c.CmdReceiptComission(0, "5", "1.00", nullptr); }},
      {"ReceiptTax", 0x1B, [&](KxCommand& c) { return c.CmdReceiptTax(3, nullptr); }},
      {"ReceiptComment", 0x1C, [&](KxCommand& c) { return c.CmdReceiptComment(nullptr); }},
      {"ReceiptAddTLV", 0x6A, [&](KxCommand& c) { return c.CmdReceiptAddTLV(1192, "value"); }},
      {"PrintHeader", 0x1D, [&](KxCommand& c) { return c.CmdPrintHeader(); }},
      {"EJPrint", 0x84, [&](KxCommand& c) { return c.CmdEJPrint(3); }},
      {"EJShiftCloseReport", 0x7C, [&](KxCommand& c) { return c.CmdEJShiftCloseReport(3); }},
      {"EJNoDoc", 0x7F, [&](KxCommand& c) { return c.CmdEJNoDoc(10, 0); }},
      {"EJErase", 0x85, [&](KxCommand& c) { return c.CmdEJErase(); }},
      {"EJNoReport", 0x7E, [&](KxCommand& c) { return c.CmdEJNoReport(1, 5, 0); }},
      {"EJTimeReport", 0x7D, [&](KxCommand& c) { return c.CmdEJTimeReport("0900", "1800", "150124"); }},
      {"EJGetParam", 0x49, [&](KxCommand& c) { return c.CmdEJGetParam(); }},
      {"FNGetDoc", 0x8B, [&](KxCommand& c) { return c.CmdFNGetDoc(7, 1); }},
      {"FNClose", 0x8D, [&](KxCommand& c) { return c.CmdFNClose("Ivanov", ""); }},
      {"FNClose(flag)", 0x8D, [&](KxCommand& c) { return c.CmdFNClose("Ivanov", "", 1); }},
      {"FNGetTotal", 0x8F, [&](KxCommand& c) { return c.CmdFNGetTotal(); }},
      {"FNGetTotal(n)", 0x8F, [&](KxCommand& c) { return c.CmdFNGetTotal(1, 0); }},
      {"FNGetError", 0x2A, [&](KxCommand& c) { return c.CmdFNGetError(); }},
      {"FNGetCommStatus", 0x2B, [&](KxCommand& c) { return c.CmdFNGetCommStatus(); }},
      {"GetRegParam", 0x88, [&](KxCommand& c) { return c.CmdGetRegParam(1037); }},
      {"Registration_1_05", 0x04, [&](KxCommand& c) {
         return c.CmdRegistration_1_05("OOO Romashka", "7701234567", 1, "0000000001012345", 0, "1",
                                       "Ivanov", "", "Moscow", "7704211201", "0", 0, 0, 0, "OFD", "a@b.ru",
                                       "www.nalog.gov.ru", "Shop");
       }},
      {"Registration_1_1", 0x04, [&](KxCommand& c) {
         // Same code 0x04 as the row above, but with the time in front and one more number at the
         // end, so both argument lists must pass under one descriptor.
         return c.CmdRegistration_1_1(&t, "OOO Romashka", "7701234567", 1, "0000000001012345", 0, "1",
                                      "Ivanov", "", "Moscow", "7704211201", "0", 0, 0, 0, "OFD", "a@b.ru",
                                      "www.nalog.gov.ru", "Shop", 0);
       }},
      {"Certification", 0x92, [&](KxCommand& c) { return c.CmdCertification("12345"); }},
      {"Certification(code)", 0x92, [&](KxCommand& c) { return c.CmdCertification("12345", "99"); }},
      {"GetHeader", 0x9A, [&](KxCommand& c) { return c.CmdGetHeader(); }},
      {"GetTail", 0x9B, [&](KxCommand& c) { return c.CmdGetTail(); }},
      {"SetHeader", 0x41, [&](KxCommand& c) { return c.CmdSetHeader(lines4, 4); }},
      {"SetHeaderExt", 0x4E, [&](KxCommand& c) { return c.CmdSetHeaderExt(lines6, 6); }},
      {"SetTail", 0x46, [&](KxCommand& c) { return c.CmdSetTail(lines4, 4); }},
      {"SetGraphHeader", 0x4F, [&](KxCommand& c) { return c.CmdSetGraphHeader(1, 10, 20); }},
      {"ChangeSpecific", 0x48, [&](KxCommand& c) { return c.CmdChangeSpecific(2, nullptr); }},
      {"SetDateTime", 0x42, [&](KxCommand& c) { return c.CmdSetDateTime("150124", "1230"); }},
      {"SetDateTime()", 0x42, [&](KxCommand& c) { return c.CmdSetDateTime(); }},
      {"GetDateTime", 0x43, [&](KxCommand& c) { return c.CmdGetDateTime(); }},
      {"SetPayment", 0x4A, [&](KxCommand& c) { return c.CmdSetPayment(5, "CARD", 0, 1, 0, 7, "1.00"); }},
      {"GetPayment", 0x4B, [&](KxCommand& c) { return c.CmdGetPayment(5); }},
      {"SetParams", 0x4C, [&](KxCommand& c) { return c.CmdSetParams(0x0282, 0x0800, 0); }},
      {"SetParamsEx", 0x4C, [&](KxCommand& c) { return c.CmdSetParamsEx(5, 1, 2, 3, 4, 5); }},
      {"GetParams", 0x4D, [&](KxCommand& c) { return c.CmdGetParams(); }},
      {"SetTax", 0x58, [&](KxCommand& c) { return c.CmdSetTax(6, "VAT 5", "5", "0", 0, 1103); }},
      {"GetTax", 0x59, [&](KxCommand& c) { return c.CmdGetTax(6); }},
      {"SetDepNames", 0x60, [&](KxCommand& c) { return c.CmdSetDepNames(deps, 2); }},
      {"GetDepNames", 0x61, [&](KxCommand& c) { return c.CmdGetDepNames(); }},
      {"StartMonitor", 0x93, [&](KxCommand& c) { return c.CmdStartMonitor(); }},
      {"OnOffUPD", 0x65, [&](KxCommand& c) { return c.CmdOnOffUPD(1); }},
      {"OFDSetParam", 0x66, [&](KxCommand& c) { return c.CmdOFDSetParam("ofd.example.ru", 7777, 60, 10, 10); }},
      {"OFDGetParam", 0x67, [&](KxCommand& c) { return c.CmdOFDGetParam(); }},
      {"TcpIpSet", 0x6B, [&](KxCommand& c) { return c.CmdTcpIpSet(1, 0, 1, 2, 3, 4, 5, "AABBCCDDEEFF"); }},
      {"TcpIpGet", 0x6C, [&](KxCommand& c) { return c.CmdTcpIpGet(); }},
      {"OFDSetInfoUrl", 0x6D, [&](KxCommand& c) { return c.CmdOFDSetInfoUrl("www.nalog.gov.ru"); }},
      {"OFDGetInfoUrl", 0x6E, [&](KxCommand& c) { return c.CmdOFDGetInfoUrl(); }},
      {"NonFiscalOpen", 0x50, [&](KxCommand& c) { return c.CmdNonFiscalOpen(); }},
      {"NonFiscalLine", 0x51, [&](KxCommand& c) { return c.CmdNonFiscalLine("free text"); }},
      {"NonFiscalLines", 0x56, [&](KxCommand& c) { return c.CmdNonFiscalLines(lines4, 4); }},
      {"NonFiscalClose", 0x50, [&](KxCommand& c) { return c.CmdNonFiscalClose(); }},
      {"GetMoney", 0x34, [&](KxCommand& c) { return c.CmdGetMoney(); }},
      {"GetCurCounters", 0x35, [&](KxCommand& c) { return c.CmdGetCurCounters(); }},
      {"GetDocCounters", 0x3D, [&](KxCommand& c) { return c.CmdGetDocCounters(); }},
      {"GetReportPayment", 0x36, [&](KxCommand& c) { return c.CmdGetReportPayment(2); }},
      {"GetReportExt", 0x37, [&](KxCommand& c) { return c.CmdGetReportExt(); }},
      {"GetReportDep", 0x38, [&](KxCommand& c) { return c.CmdGetReportDep(1, 0); }},
      {"NonFiscalFree", 0x70, [&](KxCommand& c) { return c.CmdNonFiscalFree(); }},
      {"FNReadOpen", 0x5A, [&](KxCommand& c) { return c.CmdFNReadOpen(); }},
      {"FNRead", 0x5B, [&](KxCommand& c) { return c.CmdFNRead(0, 100); }},
      {"FNReadCancel", 0x5C, [&](KxCommand& c) { return c.CmdFNReadCancel(); }},
      {"FNReadClose", 0x5D, [&](KxCommand& c) { return c.CmdFNReadClose(); }},
      {"FNSaveScript", 0x5E, [&](KxCommand& c) { return c.CmdFNSaveScript(script, 4); }},
      {"FNSetConnStatus", 0x5F, [&](KxCommand& c) { return c.CmdFNSetConnStatus(1); }},
  };
  // SetUp runs once for the whole test, so the core keeps its state from row to row; only the
  // client's command object is new each time.
  for (auto& b : all) {
    SCOPED_TRACE(b.what);
    KxCommand cmd;
    Answer a = Run(b.build, cmd);
    // This has to be fatal. When the core sends nothing or a broken frame, ParseAnswer returns no
    // fields, and error() below would throw on the missing field 3.
    ASSERT_TRUE(a.sum_ok) << a.raw;
    // The message gives error and sub-error in decimal: a status field of "0603" reads as "refused
    // 6/3". The frame that was sent follows.
    EXPECT_EQ(a.error(), 0) << "refused " << (int)a.error() << "/" << (int)a.sub() << ": "
                            << std::string(cmd.GetBuffer(), cmd.GetLength());
    // Error 0 alone proves little, as every known code has the same handler. A ReceiptTotal
    // builder that sent 0x16 instead of 0x12 would also be answered with 0, and only this
    // comparison would show it.
    EXPECT_EQ(g_reached, b.code);
    // and the client reads the core's answer
    ASSERT_GT(cmd.SetPacket(a.raw.data(), (unsigned)a.raw.size()), 0);
    EXPECT_EQ(cmd.GetCmdCode(), b.code);
    EXPECT_EQ(cmd.IsCmdId(), 1);
    // Two separate parsers, the client's and the fixture's, must get the same error from the same
    // bytes.
    EXPECT_EQ(cmd.GetMainError(), a.error());
  }
}

TEST_F(ClientFrames, CodesTheCoreDoesNotKnow) {
  // The client's file command (0x00) and receipt-maximum command (0x8C) have
  // no entry in the core's table.
  for (auto build : {std::function<int(KxCommand&)>([](KxCommand& c) { return c.CmdFiles("f", 0); }),
                     std::function<int(KxCommand&)>([](KxCommand& c) { return c.CmdSetReceiptTotalMax("100.00"); })}) {
    KxCommand cmd;
    Answer a = Run(build, cmd);
    // The status field starts with "0603". g_reached is not compared here, since for code 0x00 a
    // handler that ran and one that did not would both leave zero.
    EXPECT_EQ(a.error(), 6);
    EXPECT_EQ(a.sub(), 3);
  }
}

}  // namespace
