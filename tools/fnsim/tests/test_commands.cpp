// Every command's answer layout and the drive's checks, against the real
// simulator process on a pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>

#include "fnsim_client.h"

using namespace fnsim_test;

namespace {

// Sends raw command codes to a running simulator and checks the answer bytes at fixed offsets. For
// each fixture test a new simulator starts with a fixed clock and drive number, then a line is
// opened on its link; the helpers chain single requests into finished documents. Document numbers,
// counters and the open document carry over from request to request, so the literal numbers
// expected depend on what the same test sent before. Tests outside the fixture start their own
// simulators, with the options or control commands they are about.
class Drive : public ::testing::Test {
 protected:
  // The line can be opened only after start() has succeeded. A fatal failure here makes GoogleTest
  // skip the test body, so no test runs with a null line.
  void SetUp() override {
    sim = std::make_unique<Sim>(root, std::vector<std::string>{"--time", "2026-12-21T10:00:00", "--number",
                                                               "9999078900005555"});
    ASSERT_TRUE(sim->start());
    line = std::make_unique<Line>(sim->link);
    ASSERT_TRUE(line->is_open());
  }
  Reply req(uint8_t cmd, const Bytes& data = {}) { return line->request(cmd, data); }
  // Opens a shift at 10:01 on 21.12.26.
  void open_shift(const Bytes& when = dt5(26, 12, 21, 10, 1)) {
    // The order is fixed: 0x11 begins the document, 0x07 adds its data, 0x12 makes it and opens
    // the shift. An ASSERT in a helper leaves only the helper, so the calling test carries on
    // after a failure here.
    ASSERT_TRUE(req(0x11, when).ok());
    ASSERT_TRUE(req(0x07, cat({tlv_text(1021, "IVANOV")})).ok());
    Reply r = req(0x12);
    ASSERT_TRUE(r.ok());
  }
  // Returns the first answer that is not ok, otherwise the answer to 0x16. An error expected by a
  // caller can therefore come from the begin, the data or the making of the receipt.
  Reply receipt(uint8_t type, uint64_t total, const Bytes& when = dt5(26, 12, 21, 10, 2), uint8_t begin = 0x15) {
    Reply b = req(begin, when);
    if (!b.ok()) return b;
    // The amounts stay at 10000 (0x2710, low byte first) whatever total is passed. Receipts with
    // totals of 12345, 500 and 100 are accepted with them all the same.
    Bytes item = tlv(1059, cat({tlv_text(1030, "MILK"), tlv(1079, {0x10, 0x27}), tlv(1043, {0x10, 0x27})}));
    Reply d = req(0x07, cat({tlv(1055, {1}), item, tlv(1031, {0x10, 0x27})}));
    if (!d.ok()) return d;
    Bytes m = when;
    m.push_back(type);
    // The total goes out as five bytes, low byte first: 12345 is 0x3039 and becomes 39 30 00 00
    // 00. With five bytes of date and one of type the data is 11 bytes long.
    for (int i = 0; i < 5; ++i) m.push_back(static_cast<uint8_t>(total >> (8 * i)));
    return req(0x16, m);
  }

  // Members are destroyed in reverse order, so the line goes before the simulator it talks to, and
  // the root outlives the process that was started with it.
  kkt::test::DeviceRoot root;
  std::unique_ptr<Sim> sim;
  std::unique_ptr<Line> line;
};

TEST_F(Drive, StatusOfABlankDriveIs36Bytes) {
  Reply r = req(0x30);
  ASSERT_TRUE(r.ok());
  // LEN counts the result byte and 30 bytes of data, 31 in all. The start byte, two length bytes
  // and two CRC bytes bring the frame to 36.
  EXPECT_EQ(r.raw.size(), 36u);
  EXPECT_EQ(r.len, 31);
  EXPECT_FALSE(r.warn());
  EXPECT_EQ(r.data[0], 0x01);  // ready for fiscalisation
  EXPECT_EQ(r.data[1], 0x00);  // no document open
  EXPECT_EQ(r.data[3], 0x00);  // shift closed
  EXPECT_EQ(std::string(r.data.begin() + 10, r.data.begin() + 26), "9999078900005555");
  // The last document number fills the final four bytes of the data, offsets 26 to 29. It is 0
  // until a first document is made.
  EXPECT_EQ(get32(r.data, 26), 0u);
}

TEST_F(Drive, InformationAnswers) {
  Reply life = req(0x32);
  ASSERT_TRUE(life.ok());
  ASSERT_EQ(life.data.size(), 5u);
  EXPECT_EQ(life.data[3], 30);  // registrations left
  EXPECT_EQ(life.data[4], 0);   // done
  // From 21.12.26, 365 days lead to 21.12.27 and 35 more to 25.01.28, sent as year, month, day.
  EXPECT_EQ(Bytes(life.data.begin(), life.data.begin() + 3), (Bytes{28, 1, 25}));  // 400 days on

  Reply ver = req(0x33);
  ASSERT_TRUE(ver.ok());
  ASSERT_EQ(ver.data.size(), 17u);
  EXPECT_EQ(std::string(ver.data.begin(), ver.data.begin() + 9), "fnsim 1.0");
  EXPECT_EQ(ver.data[16], 0);  // test drive firmware

  Reply res = req(0x3D);
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(res.data.size(), 8u);
  EXPECT_EQ(get32(res.data, 0), 400u);
  EXPECT_EQ(get32(res.data, 4), 250000u);

  Reply sh = req(0x10);
  ASSERT_TRUE(sh.ok());
  // An open flag, then the shift number and the receipt count as 16 bits each, low byte first.
  EXPECT_EQ(sh.data, (Bytes{0, 0, 0, 0, 0}));

  Reply ex = req(0x20);
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(ex.data.size(), 13u);
  EXPECT_EQ(req(0x42).data, (Bytes{0, 0}));
  // No such document, no registration yet, unknown command, bad length.
  EXPECT_EQ(req(0x40, {1, 0, 0, 0}).result(), 0x08);
  EXPECT_EQ(req(0x43, {1}).result(), 0x08);
  EXPECT_EQ(req(0x5F).result(), 0x01);
  EXPECT_EQ(req(0x30, {1}).result(), 0x01);
  // Shifts and receipts need fiscal mode.
  EXPECT_EQ(req(0x11, dt5(26, 12, 21, 10, 0)).result(), 0x02);
  EXPECT_EQ(req(0x15, dt5(26, 12, 21, 10, 0)).result(), 0x02);
  // The last errors, newest first: count, then command and error pairs.
  Reply errs = req(0x35);
  ASSERT_TRUE(errs.ok());
  ASSERT_GE(errs.data.size(), 5u);
  // These are the six refusals provoked just above, so 1 + 6 * 2 = 13 bytes. One more failing
  // request anywhere earlier in this test would change both numbers.
  EXPECT_EQ(errs.data[0], 6);
  EXPECT_EQ(Bytes(errs.data.begin() + 1, errs.data.begin() + 5), (Bytes{0x15, 0x02, 0x11, 0x02}));
  EXPECT_EQ(errs.data.size(), 13u);
}

TEST_F(Drive, RegistrationFfd105) {
  uint32_t fd = register_drive(*line);
  ASSERT_EQ(fd, 1u);
  Reply st = req(0x30);
  EXPECT_EQ(st.data[0], 0x03);  // fiscal mode
  EXPECT_EQ(get32(st.data, 26), 1u);
  // Bytes 5 to 9 carry the date of the last document, here the registration's own.
  EXPECT_EQ(Bytes(st.data.begin() + 5, st.data.begin() + 10), dt5(26, 12, 21, 10, 0));
  EXPECT_EQ(req(0x32).data[4], 1);

  Reply tot = req(0x43, {1});
  ASSERT_TRUE(tot.ok());
  // Five bytes of date, 12 and 20 of text padded with spaces, three single bytes, then document
  // number and fiscal sign of four each: 5 + 12 + 20 + 3 + 4 + 4 = 48.
  ASSERT_EQ(tot.data.size(), 48u);
  EXPECT_EQ(Bytes(tot.data.begin(), tot.data.begin() + 5), dt5(26, 12, 21, 10, 0));
  EXPECT_EQ(std::string(tot.data.begin() + 5, tot.data.begin() + 17), "7701234567  ");
  EXPECT_EQ(std::string(tot.data.begin() + 17, tot.data.begin() + 37), "0000000001012345    ");
  EXPECT_EQ(tot.data[37], 0x01);
  EXPECT_EQ(get32(tot.data, 40), 1u);
  uint32_t fp = get32(tot.data, 44);
  EXPECT_NE(fp, 0u);

  // The request names the registration and then the tag, low byte first: 18 04 is 0x0418. The
  // answer is the whole TLV with tag and length, not the bare value.
  Reply p = req(0x44, {1, 0x18, 0x04});  // 1048
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.data, tlv_text(1048, "OOO ROMASHKA"));
  Reply v = req(0x44, {1, 0xB9, 0x04});  // 1209
  EXPECT_EQ(v.data, tlv(1209, {2}));
  EXPECT_EQ(req(0x44, {1, 0x39, 0x30}).result(), 0x08);  // a tag not given

  Reply f = req(0x40, {1, 0, 0, 0});
  ASSERT_TRUE(f.ok());
  // Registrations and receipts share the first 15 bytes: type, ticket flag, date at 2, number at
  // 7, fiscal sign at 11. What follows from offset 15 depends on the type.
  EXPECT_EQ(f.data[0], 1);  // registration report
  EXPECT_EQ(f.data[1], 0);  // no ticket yet
  EXPECT_EQ(get32(f.data, 7), 1u);
  EXPECT_EQ(get32(f.data, 11), fp);
  EXPECT_EQ(std::string(f.data.begin() + 15, f.data.begin() + 27), "7701234567  ");
  EXPECT_EQ(f.data[47], 0x01);
  // 15 common bytes, 12 and 20 of text and two single bytes make 49.
  EXPECT_EQ(f.data.size(), 49u);
  EXPECT_EQ(req(0x42).data, (Bytes{1, 0}));
}

TEST_F(Drive, RegistrationFfd11AndReRegistration) {
  ASSERT_EQ(register_drive(*line, true), 1u);
  Reply tot = req(0x43, {1});
  // This format is 16 bytes longer than the 48 of the other one. They sit before the document
  // number, which moves from offset 40 to 56.
  ASSERT_EQ(tot.data.size(), 64u);
  EXPECT_EQ(std::string(tot.data.begin() + 40, tot.data.begin() + 52), "7704358518  ");
  EXPECT_EQ(get32(tot.data, 56), 1u);
  EXPECT_EQ(req(0x44, {1, 0xB9, 0x04}).data, tlv(1209, {3}));
  // Making with the other version's command is refused; then a re-registration.
  ASSERT_TRUE(req(0xA2, {2}).ok());
  EXPECT_EQ(req(0x30).data[1], 0x13);
  // The 39 bytes hold no valid date, yet 0x02 is expected and not the date error 0x07, so the
  // version has to be checked before the contents.
  EXPECT_EQ(req(0x03, Bytes(39, 0)).result(), 0x02);
  Bytes d = cat({dt5(26, 12, 21, 11, 0), padded("7701234567", 12), padded("0000000001012345", 20), Bytes{0x02},
                 Bytes{0x00}, Bytes{0x00}, padded("7704358518", 12), Bytes{0x04, 0, 0, 0}});
  // This completes the document that 0xA2 began, so the refused 0x03 must have left it open.
  Reply r = req(0xA3, d);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(get32(r.data, 0), 2u);
  Reply f = req(0x40, {2, 0, 0, 0});
  EXPECT_EQ(f.data[0], 11);
  // 15 + 12 + 20 + 3 + 12 + 4 = 66. The last four bytes repeat the end of the request, the value 4
  // at offset 62.
  EXPECT_EQ(f.data.size(), 66u);
  EXPECT_EQ(get32(f.data, 62), 4u);
  EXPECT_EQ(req(0x32).data[4], 2);
}

TEST_F(Drive, ShiftReceiptAndArchive) {
  ASSERT_EQ(register_drive(*line), 1u);
  ASSERT_TRUE(req(0x11, dt5(26, 12, 21, 10, 1)).ok());
  EXPECT_EQ(req(0x30).data[1], 0x02);
  ASSERT_TRUE(req(0x07, tlv_text(1021, "IVANOV")).ok());
  EXPECT_EQ(req(0x30).data[2], 1);  // data received
  Reply so = req(0x12);
  ASSERT_TRUE(so.ok());
  // Shift number in two bytes, then document number and fiscal sign in four each. The registration
  // took number 1, so the shift opening is document 2.
  ASSERT_EQ(so.data.size(), 10u);
  EXPECT_EQ(get16(so.data, 0), 1u);
  EXPECT_EQ(get32(so.data, 2), 2u);
  EXPECT_EQ(req(0x30).data[3], 1);

  Reply rc = receipt(1, 12345);
  ASSERT_TRUE(rc.ok());
  EXPECT_EQ(rc.len, 11);
  EXPECT_EQ(get16(rc.data, 0), 1u);
  uint32_t fd = get32(rc.data, 2), fp = get32(rc.data, 6);
  EXPECT_EQ(fd, 3u);
  EXPECT_NE(fp, 0u);
  EXPECT_EQ(req(0x10).data, (Bytes{1, 1, 0, 1, 0}));

  Reply f = req(0x40, {3, 0, 0, 0});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.data[0], 3);
  EXPECT_EQ(Bytes(f.data.begin() + 2, f.data.begin() + 7), dt5(26, 12, 21, 10, 2));
  EXPECT_EQ(get32(f.data, 7), fd);
  EXPECT_EQ(get32(f.data, 11), fp);
  EXPECT_EQ(f.data[15], 1);
  EXPECT_EQ(Bytes(f.data.begin() + 16, f.data.begin() + 21), (Bytes{0x39, 0x30, 0, 0, 0}));

  // The document's TLVs, one by one: the drive's own tags (1054 before the
  // payments), then the register's, and the same fiscal sign in 1077.
  Reply o = req(0x45, {3, 0, 0, 0});
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(get16(o.data, 0), 3u);
  std::vector<uint16_t> tags;
  Bytes sign;
  size_t total = 0;
  // Each 0x46 hands out the next TLV until 0x08 reports the end. The bound of 50 keeps the test
  // from running forever if that end never comes.
  for (int i = 0; i < 50; ++i) {
    Reply t = req(0x46);
    if (t.result() == 0x08) break;
    ASSERT_TRUE(t.ok());
    tags.push_back(get16(t.data, 0));
    total += t.data.size();
    // The first four bytes are tag and length, so only the value is kept.
    if (tags.back() == 1077) sign = Bytes(t.data.begin() + 4, t.data.end());
  }
  // The sizes must add up to the length that 0x45 announced, which shows that no TLV was lost or
  // sent twice.
  EXPECT_EQ(total, get16(o.data, 2));
  // A tag that is missing gives tags.size(), so the comparison below with that size is a test for
  // presence.
  auto pos = [&](uint16_t tag) { return std::find(tags.begin(), tags.end(), tag) - tags.begin(); };
  for (uint16_t t : {1012, 1038, 1040, 1041, 1042, 1054, 1020, 1077, 1055, 1059, 1031})
    EXPECT_LT(pos(t), static_cast<long>(tags.size())) << t;
  EXPECT_LT(pos(1054), pos(1031));
  ASSERT_EQ(sign.size(), 6u);
  // Inside the TLV the sign follows two other bytes and has its most significant byte first, the
  // reverse of the answers: 0x01020304 would be 01 02 03 04 here and 04 03 02 01 there.
  EXPECT_EQ((uint32_t(sign[2]) << 24) | (uint32_t(sign[3]) << 16) | (uint32_t(sign[4]) << 8) | sign[5], fp);

  // A correction receipt is document type 31.
  Reply c = receipt(3, 500, dt5(26, 12, 21, 10, 3), 0x17);
  ASSERT_TRUE(c.ok());
  // It was begun with 0x17 but made with the same 0x16 as an ordinary receipt; the type comes from
  // how it was begun.
  EXPECT_EQ(req(0x40, {4, 0, 0, 0}).data[0], 31);

  // Settlement report and shift closing.
  ASSERT_TRUE(req(0x18, dt5(26, 12, 21, 10, 4)).ok());
  Reply sr = req(0x19);
  ASSERT_TRUE(sr.ok());
  ASSERT_EQ(sr.data.size(), 15u);
  EXPECT_EQ(get32(sr.data, 0), 5u);
  // The report itself is document 5 and is not in the count.
  EXPECT_EQ(get32(sr.data, 8), 4u);  // four documents wait for the OFD
  EXPECT_EQ(Bytes(sr.data.begin() + 12, sr.data.end()), (Bytes{26, 12, 21}));
  Reply sf = req(0x40, {5, 0, 0, 0});
  EXPECT_EQ(sf.data[0], 21);
  EXPECT_EQ(get32(sf.data, 15), 4u);

  ASSERT_TRUE(req(0x13, dt5(26, 12, 21, 18, 0)).ok());
  EXPECT_EQ(req(0x30).data[1], 0x08);
  Reply sc = req(0x14);
  ASSERT_TRUE(sc.ok());
  EXPECT_EQ(get16(sc.data, 0), 1u);
  EXPECT_EQ(get32(sc.data, 2), 6u);
  EXPECT_EQ(req(0x30).data[3], 0);
  // The correction counts as a receipt, the settlement report does not. Number and count stay
  // readable after the shift is closed.
  EXPECT_EQ(req(0x10).data, (Bytes{0, 1, 0, 2, 0}));
  EXPECT_EQ(req(0x40, {6, 0, 0, 0}).data[0], 5);

  // The log shows the exchanges in readable form.
  std::string log = sim->log_text();
  // The number in brackets is the data size: for 1021 that is four bytes of tag and length plus
  // the six letters of IVANOV.
  for (const char* s : {"> 0x16 MakeReceipt [11] 2026-12-21 10:02 type=1 total=12345",
                        "< 0x16 MakeReceipt: ok 0x00 [10] receipt=1 fd=3", "1059={1030=\"MILK\"",
                        "> 0x07 DocumentData [10] 1021=\"IVANOV\"", "phase=0x03 open=0x02"})
    EXPECT_NE(log.find(s), std::string::npos) << s;
}

// One long sequence in which a refused command must leave the state as it was, because the steps
// after it build on that state.
TEST_F(Drive, OrderOfCommandsIsChecked) {
  ASSERT_EQ(register_drive(*line), 1u);
  EXPECT_EQ(req(0x07, tlv_text(1021, "X")).result(), 0x02);   // no document open
  EXPECT_EQ(req(0x12).result(), 0x02);                         // not begun
  EXPECT_EQ(req(0x13, dt5(26, 12, 21, 10, 1)).result(), 0x02);  // no shift to close
  EXPECT_EQ(req(0x15, dt5(26, 12, 21, 10, 1)).result(), 0x02);  // shift closed
  open_shift();
  EXPECT_EQ(req(0x11, dt5(26, 12, 21, 10, 1)).result(), 0x02);  // already open
  EXPECT_EQ(req(0xA2).result(), 0x02);                          // registration in a shift
  EXPECT_EQ(req(0x04).result(), 0x02);                          // closing fiscal mode in a shift
  ASSERT_TRUE(req(0x15, dt5(26, 12, 21, 10, 2)).ok());
  EXPECT_EQ(req(0x15, dt5(26, 12, 21, 10, 2)).result(), 0x02);  // one document at a time
  EXPECT_EQ(req(0x14).result(), 0x02);                          // not the open document
  // The length field says 9, but a single byte of value follows.
  EXPECT_EQ(req(0x07, {0x55, 0x04, 0x09, 0x00, 'x'}).result(), 0x18);  // a TLV cut short
  // The data has the full 11 bytes, so the refusal is about the type and not about the length.
  Bytes bad = cat({dt5(26, 12, 21, 10, 2), Bytes{7, 1, 0, 0, 0, 0}});
  EXPECT_EQ(req(0x16, bad).result(), 0x09);                     // receipt type 7
  EXPECT_EQ(req(0x16, Bytes(5, 0)).result(), 0x01);             // short data
  ASSERT_TRUE(req(0x06).ok());
  EXPECT_EQ(req(0x30).data[1], 0x00);
  // The cancelled receipt left no document behind.
  EXPECT_EQ(get32(req(0x30).data, 26), 2u);
  EXPECT_EQ(req(0x10).data[3], 0);
}

TEST_F(Drive, DateOrderAndShiftOf24Hours) {
  ASSERT_EQ(register_drive(*line), 1u);
  // The registration is dated 10:00, one minute later.
  EXPECT_EQ(req(0x11, dt5(26, 12, 21, 9, 59)).result(), 0x07);  // before the registration
  EXPECT_EQ(req(0x11, dt5(26, 13, 21, 9, 59)).result(), 0x07);  // no such month
  open_shift(dt5(26, 12, 21, 10, 1));
  ASSERT_TRUE(receipt(1, 100, dt5(26, 12, 21, 12, 0)).ok());
  EXPECT_EQ(receipt(1, 100, dt5(26, 12, 21, 11, 0)).result(), 0x07);
  // Without the cancel, a receipt still open would make the next begin fail with 0x02 instead of
  // the error under test.
  ASSERT_TRUE(req(0x06).ok());
  // By the receipt's own date: more than 24 hours after the opening.
  EXPECT_EQ(receipt(1, 100, dt5(26, 12, 22, 10, 2)).result(), 0x16);
  // The shift was opened on the 21st at 10:01, so this is 24 hours to the minute and still
  // allowed; one minute more was refused above.
  ASSERT_TRUE(receipt(1, 100, dt5(26, 12, 22, 10, 1)).ok());
  // By the drive's own clock, moved by the test.
  EXPECT_EQ(sim->ctl("clock add 90000").substr(0, 2), "ok");
  EXPECT_EQ(receipt(1, 100, dt5(26, 12, 22, 10, 1)).result(), 0x16);
  // A shift of more than 24 hours can still be closed.
  ASSERT_TRUE(req(0x13, dt5(26, 12, 22, 11, 0)).ok());
  ASSERT_TRUE(req(0x14).ok());
  // The date equals that of the closing: only an earlier one is refused. The 24 hours start again
  // with this shift.
  open_shift(dt5(26, 12, 22, 11, 0));
  EXPECT_TRUE(receipt(1, 100, dt5(26, 12, 22, 11, 1)).ok());
}

TEST_F(Drive, OfdExchangeWithTickets) {
  ASSERT_EQ(register_drive(*line), 1u);
  open_shift();
  ASSERT_EQ(req(0x42).data, (Bytes{2, 0}));
  Reply ex = req(0x20);
  EXPECT_EQ(ex.data[0] & 0x02, 0x02);
  // Two documents wait, the registration and the shift opening. Number and date describe the older
  // one, hence 1 and 10:00 rather than 10:01.
  EXPECT_EQ(get16(ex.data, 2), 2u);
  EXPECT_EQ(get32(ex.data, 4), 1u);
  EXPECT_EQ(Bytes(ex.data.begin() + 8, ex.data.end()), dt5(26, 12, 21, 10, 0));

  EXPECT_EQ(req(0x22).result(), 0x11);  // no transport connection yet
  ASSERT_TRUE(req(0x21, {1}).ok());
  Reply b = req(0x22);
  ASSERT_TRUE(b.ok());
  size_t size = get16(b.data, 0);
  Bytes msg;
  // Each request gives an offset and a length, 16 bits each. The offset is what has arrived so
  // far, so short blocks do no harm, while an empty one must stop the test or the loop would never
  // end.
  while (msg.size() < size) {
    Bytes at;
    put16(at, static_cast<unsigned>(msg.size()));
    put16(at, 100);
    Reply blk = req(0x23, at);
    ASSERT_TRUE(blk.ok());
    ASSERT_FALSE(blk.data.empty());
    msg.insert(msg.end(), blk.data.begin(), blk.data.end());
  }
  ASSERT_TRUE(req(0x25).ok());
  EXPECT_EQ(req(0x20).data[0] & 0x04, 0x04);  // waiting for the ticket
  // The message is the drive's container: a 32-byte header, then the
  // document as one STLV of type 1 with its number in 1040.
  ASSERT_GT(msg.size(), 36u);
  EXPECT_EQ(get16(msg, 0), msg.size());  // the container's length
  // The check code covers the container without its own two bytes at offsets 2 and 3.
  Bytes summed(msg.begin(), msg.begin() + 2);
  summed.insert(summed.end(), msg.begin() + 4, msg.end());
  EXPECT_EQ(get16(msg, 2), crc_ccitt_false(summed.data(), summed.size()));
  EXPECT_EQ(msg[4], 0xA5);  // message type
  EXPECT_EQ(msg[5], 1);     // document type: the registration
  EXPECT_EQ(msg[6], 1);     // container version
  // The drive number is packed with two decimal digits to a byte, so 16 digits take eight bytes.
  EXPECT_EQ(Bytes(msg.begin() + 9, msg.begin() + 17), (Bytes{0x99, 0x99, 0x07, 0x89, 0x00, 0x00, 0x55, 0x55}));
  EXPECT_EQ(Bytes(msg.begin() + 17, msg.begin() + 20), (Bytes{0, 0, 1}));  // FD, most significant first
  Bytes body(msg.begin() + 32, msg.end());
  std::vector<TlvItem> top, inner;
  ASSERT_TRUE(parse_tlvs(body, top));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].tag, 1);
  ASSERT_TRUE(parse_tlvs(top[0].value, inner));
  uint32_t fd = 0;
  for (auto& t : inner)
    if (t.tag == 1040) fd = get32(t.value, 0);
  EXPECT_EQ(fd, 1u);

  // A ticket for another document is refused; the right one confirms.
  Bytes sign(18, 0x5A);
  // Document 2 exists and is unsent, but the drive waits for the ticket of document 1.
  Bytes wrong = tlv(7, cat({tlv(1040, {2, 0, 0, 0}), tlv(1078, sign)}));
  EXPECT_EQ(req(0x26, wrong).result(), 0x20);
  Bytes when{0x00, 0x5C, 0x6A, 0x69};  // 2026-01-01 ... any time
  // The ticket in the drive's container (operator confirmation, type 7):
  // a wrong check code or a length that is not the container's is refused.
  Bytes conf = tlv(7, cat({tlv(1012, when), tlv(1040, {1, 0, 0, 0}), tlv(1078, sign)}));
  Bytes box;
  put16(box, static_cast<unsigned>(32 + conf.size()));
  // Holds the place of the check code, which can be computed only once the rest of the container
  // is complete.
  put16(box, 0);
  box.insert(box.end(), {0xA5, 7, 1, 0, 0});
  box.resize(32, 0);
  box.insert(box.end(), conf.begin(), conf.end());
  Bytes summed2(box.begin(), box.begin() + 2);
  summed2.insert(summed2.end(), box.begin() + 4, box.end());
  uint16_t c = crc_ccitt_false(summed2.data(), summed2.size());
  Bytes bad = box;
  // Inverting the low byte guarantees a mismatch; length and contents remain correct, so the check
  // code is the sole reason for the refusal.
  bad[2] = static_cast<uint8_t>(~c & 0xFF);
  bad[3] = static_cast<uint8_t>(c >> 8);
  EXPECT_EQ(req(0x26, bad).result(), 0x20);
  box[2] = static_cast<uint8_t>(c & 0xFF);
  box[3] = static_cast<uint8_t>(c >> 8);
  Bytes behind(30, 0x11);  // behind the OFD's exchange header too
  behind.insert(behind.end(), box.begin(), box.end());
  // The two refused tickets must not have ended the wait, or this one would have nothing to
  // confirm.
  Reply t = req(0x26, behind);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.data, (Bytes{0}));
  EXPECT_EQ(req(0x42).data, (Bytes{1, 0}));
  Reply q = req(0x41, {1, 0, 0, 0});
  ASSERT_TRUE(q.ok());
  // Five bytes, then the 18 of the operator's sign, then the document number: 5 + 18 + 4 = 27.
  ASSERT_EQ(q.data.size(), 27u);
  EXPECT_EQ(Bytes(q.data.begin() + 5, q.data.begin() + 23), sign);
  EXPECT_EQ(get32(q.data, 23), 1u);
  EXPECT_EQ(req(0x40, {1, 0, 0, 0}).data[1], 1);
  EXPECT_EQ(req(0x41, {2, 0, 0, 0}).result(), 0x08);
  // Reading can be abandoned.
  ASSERT_TRUE(req(0x22).ok());
  ASSERT_TRUE(req(0x24).ok());
  EXPECT_EQ(req(0x23, {0, 0, 10, 0}).result(), 0x02);
}

TEST_F(Drive, CloseFiscalModeAndEraseTestDrive) {
  ASSERT_EQ(register_drive(*line), 1u);
  ASSERT_TRUE(req(0x04).ok());
  EXPECT_EQ(req(0x30).data[1], 0x10);
  ASSERT_TRUE(req(0x07, tlv_text(1021, "IVANOV")).ok());
  EXPECT_EQ(req(0x05, cat({dt5(26, 12, 21, 11, 0), padded("9999", 20)})).result(), 0x09);  // other RN
  // No second 0x04 is needed: the refusal for the wrong number kept the document open.
  Reply c = req(0x05, cat({dt5(26, 12, 21, 11, 0), padded("0000000001012345", 20)}));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(get32(c.data, 0), 2u);
  Reply st = req(0x30);
  EXPECT_EQ(st.data[0], 0x07);
  EXPECT_EQ(req(0x40, {2, 0, 0, 0}).data[0], 6);
  EXPECT_EQ(req(0x11, dt5(26, 12, 21, 12, 0)).result(), 0x02);
  EXPECT_EQ(req(0x60, {0x15}).result(), 0x09);
  ASSERT_TRUE(req(0x60, {0x16}).ok());
  st = req(0x30);
  EXPECT_EQ(st.data[0], 0x01);
  // Erasing starts the document numbers again from nothing, but the drive keeps its own number.
  EXPECT_EQ(get32(st.data, 26), 0u);
  EXPECT_EQ(std::string(st.data.begin() + 10, st.data.begin() + 26), "9999078900005555");
}

TEST(SerialDrive, RefusesTheTestErase) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--serial"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  EXPECT_EQ(line.request(0x33).data.at(16), 1);
  // The argument that erases a test drive gets the same answer here as an unknown command.
  EXPECT_EQ(line.request(0x60, {0x16}).result(), 0x01);
}

}  // namespace

namespace {

TEST(DriveLimits, ArchiveCapacityLifetimeAndOfdWait) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--time", "2026-12-21T10:00:00", "--capacity", "4", "--expiry-days", "20"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  EXPECT_FALSE(line.request(0x30).warn());  // no warnings before the registration
  ASSERT_EQ(register_drive(line), 1u);
  Reply st = line.request(0x30);
  EXPECT_TRUE(st.warn());
  // The life of 20 days was already short before, but the warning shows only once the drive is
  // registered.
  EXPECT_EQ(st.data[4], 0x02);  // less than 30 days of life left
  ASSERT_TRUE(line.request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(line.request(0x12).ok());
  ASSERT_TRUE(line.request(0x18, dt5(26, 12, 21, 10, 2)).ok());
  ASSERT_TRUE(line.request(0x19).ok());
  EXPECT_EQ(line.request(0x30).data[4], 0x02);
  ASSERT_TRUE(line.request(0x18, dt5(26, 12, 21, 10, 3)).ok());
  ASSERT_TRUE(line.request(0x19).ok());
  // Registration, shift opening and two reports fill the capacity of 4. At three of four, 75 %,
  // the bit was still off; 0x06 is 0x02 and 0x04 together.
  EXPECT_EQ(line.request(0x30).data[4], 0x06);  // archive 90 % full
  EXPECT_EQ(line.request(0x15, dt5(26, 12, 21, 10, 4)).result(), 0x06);
  EXPECT_EQ(line.request(0x18, dt5(26, 12, 21, 10, 4)).result(), 0x06);
  // A full archive still takes the shift closing.
  ASSERT_TRUE(line.request(0x13, dt5(26, 12, 21, 10, 5)).ok());
  EXPECT_TRUE(line.request(0x14).ok());

  kkt::test::DeviceRoot root2;
  Sim old(root2, {"--time", "2026-12-21T10:00:00", "--expiry-days", "20"});
  ASSERT_TRUE(old.start());
  Line l2(old.link);
  ASSERT_EQ(register_drive(l2), 1u);
  ASSERT_TRUE(l2.request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(l2.request(0x12).ok());
  // 20 * 86400 = 1728000, which ends at 10:00 on 10.01.27, the date used below.
  ASSERT_EQ(old.ctl("clock add 1728000").substr(0, 2), "ok");  // 20 days on
  EXPECT_EQ(l2.request(0x30).data[4], 0x03);
  // The shift has also been open far longer than 24 hours, but the expired life is reported first,
  // not 0x16.
  EXPECT_EQ(l2.request(0x15, dt5(27, 1, 10, 10, 0)).result(), 0x05);
}

TEST(DriveLimits, OldestUnsentDocumentBlocksAfter30Days) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--time", "2026-12-21T10:00:00"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  ASSERT_EQ(register_drive(line), 1u);
  ASSERT_TRUE(line.request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(line.request(0x12).ok());
  ASSERT_EQ(sim.ctl("clock set 2027-01-21T10:01:00").substr(0, 2), "ok");
  // The registration is 31 days old and has no ticket. This error comes before 0x16, although the
  // shift is overdue as well.
  EXPECT_EQ(line.request(0x15, dt5(27, 1, 21, 10, 1)).result(), 0x15);
  ASSERT_TRUE(line.request(0x13, dt5(27, 1, 21, 10, 1)).ok());  // closing is still allowed
  ASSERT_TRUE(line.request(0x14).ok());
  EXPECT_EQ(line.request(0x11, dt5(27, 1, 21, 10, 2)).result(), 0x15);
}

TEST(Control, HistoryAndLastData) {
  kkt::test::DeviceRoot root;
  Sim sim(root);
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  ASSERT_TRUE(line.request(0x30).ok());
  ASSERT_TRUE(line.request(0x02).ok());
  // 0x07 is accepted only while a document is open, which is why 0x02 comes first.
  ASSERT_TRUE(line.request(0x07, tlv_text(1048, "AB")).ok());
  EXPECT_EQ(sim.ctl("history"), "ok 30 02 07");
  // 18 04 is tag 1048, 02 00 the length 2, and 41 42 the letters AB.
  EXPECT_EQ(sim.ctl("last 0x07"), "ok 18040200" "4142");
  // A command that came without data gives a bare ok; one that was never received gives an error.
  EXPECT_EQ(sim.ctl("last 0x02"), "ok");
  EXPECT_EQ(sim.ctl("last 0x16").substr(0, 5), "error");
  EXPECT_EQ(sim.ctl("history clear"), "ok");
  EXPECT_EQ(sim.ctl("history"), "ok");
}

}  // namespace
