// The drive's OFD messages read out through the real service in blocks of
// 256 bytes and the rest, equal to what the drive itself gives, and the
// OFD's tickets written back; failures leave the drive's OFD connection down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fiscal_e2e.h"
#include "fnsim_client.h"

using namespace fre2e;
using fnsim_test::Bytes;

namespace {

class OfdThroughService : public FiscalLayer {
 protected:
  // The document number (1040) of a message: the drive's container (a 32-byte
  // header whose first two bytes are its length), then an STLV whose value
  // holds TLVs.
  static uint32_t MessageFd(const unsigned char* m, unsigned n) {
    size_t at = fnsim_test::ofd_message_doc_offset(m, n);
    m += at;
    n -= (unsigned)at;
    if (n < 4) return 0;
    unsigned len = m[2] | (m[3] << 8);
    for (unsigned at = 4; at + 4 <= 4 + len && at + 4 <= n;) {
      unsigned tag = m[at] | (m[at + 1] << 8), l = m[at + 2] | (m[at + 3] << 8);
      if (tag == 1040 && l == 4 && at + 8 <= n)
        return m[at + 4] | (m[at + 5] << 8) | (m[at + 6] << 16) | ((uint32_t)m[at + 7] << 24);
      at += 4 + l;
    }
    return 0;
  }
  static std::vector<unsigned char> Ticket(uint32_t fd) {
    Bytes f;
    fnsim_test::put32(f, fd);
    Bytes t = fnsim_test::tlv(7, fnsim_test::tlv(1040, f));
    return std::vector<unsigned char>(t.begin(), t.end());
  }
  // The drive's OFD connection (exchange status bit 0x01), asked through the service.
  int ConnectionUp() {
    KxCommand c;
    EXPECT_GT(c.CmdFNGetCommStatus(), 0);
    EXPECT_EQ(KxInterface::IO(c, 5000), 0);
    return c.GetFieldHexB(5) & 0x01;
  }
  std::string Last(const char* code) { return Ctl(std::string("last ") + code); }
};

TEST_F(OfdThroughService, MessagesAfterReceiptsReadInBlocksEqualTheDrivesAndTicketsStored) {
  OpenShift();
  ASSERT_NO_FATAL_FAILURE(Receipt(1));
  ASSERT_NO_FATAL_FAILURE(Receipt(8));
  unsigned waiting = FR_CountWaitDocs();
  ASSERT_EQ(waiting, 4u);  // registration, shift opening, two receipts
  EXPECT_EQ(FR_GetLastWaitDocs(), 4u);

  // Each but the last one read and confirmed by its ticket.
  static unsigned char buf[65536];
  char err[128];
  for (unsigned i = 0; i < 3; ++i) {
    unsigned len = 0;
    int r = FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len);
    ASSERT_GT(r, 0) << frtest::Utf8(err);
    ASSERT_EQ((unsigned)r, len);
    uint32_t fd = MessageFd(buf, len);
    ASSERT_EQ(fd, i + 1) << "the first unconfirmed document";
    auto t = Ticket(fd);
    char answer[384] = {};
    ASSERT_EQ(FR_WriteOfdAnswer(nullptr, err, answer, t.data(), (unsigned)t.size()), 0) << frtest::Utf8(err);
    EXPECT_EQ(ConnectionUp(), 0);
    EXPECT_EQ(FR_CountWaitDocs(), waiting - 1 - i);
  }

  // The big receipt: blocks of 256 bytes and then the rest.
  Ctl("history clear");
  unsigned len = 0;
  int r = FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len);
  ASSERT_GT(r, 256) << frtest::Utf8(err);
  EXPECT_EQ(MessageFd(buf, len), 4u);
  std::string h = Ctl("history");
  unsigned reads = 0;
  for (size_t at = 0; (at = h.find(" 23", at)) != std::string::npos; ++at) ++reads;
  EXPECT_EQ(reads, (len + 255) / 256) << h;
  char expect[32];
  snprintf(expect, sizeof expect, "ok %02X%02X%02X%02X", ((reads - 1) * 256u) & 0xFF, ((reads - 1) * 256u) >> 8,
           (len - (reads - 1) * 256u) & 0xFF, (len - (reads - 1) * 256u) >> 8);
  std::string last = Last("0x23"), want = expect;
  for (auto& ch : last) ch = (char)tolower((unsigned char)ch);
  for (auto& ch : want) ch = (char)tolower((unsigned char)ch);
  EXPECT_EQ(last, want) << "the last block: the rest";
  EXPECT_EQ(ConnectionUp(), 1);  // read, its ticket awaited
  std::vector<unsigned char> mine(buf, buf + len);

  // The same message straight from the drive, the service stopped.
  StopServer();
  KxInterface::msgQueue = -1;
  std::vector<unsigned char> drive;
  Drive([&](fiscaltest::Line& line) {
    fnsim_test::Reply b = line.request(0x22);
    ASSERT_TRUE(b.ok());
    unsigned total = fnsim_test::get16(b.data, 0);
    ASSERT_EQ(total, len);
    for (unsigned off = 0; off < total;) {
      Bytes q;
      fnsim_test::put16(q, (uint16_t)off);
      fnsim_test::put16(q, 1024);
      fnsim_test::Reply a = line.request(0x23, q);
      ASSERT_TRUE(a.ok());
      ASSERT_FALSE(a.data.empty());
      drive.insert(drive.end(), a.data.begin(), a.data.end());
      off += (unsigned)a.data.size();
    }
  });
  EXPECT_EQ(mine, drive);
}

TEST_F(OfdThroughService, AFailedOrShortBlockFailsTheReadAndLeavesTheConnectionDown) {
  static unsigned char buf[65536];
  char err[128];
  unsigned len = 7;
  // A block refused by the drive.
  Ctl("fault error cmd=0x23 code=2");
  int r = FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(frtest::Utf8(err).find("FNRead ошибка"), 0u) << frtest::Utf8(err);
  EXPECT_EQ(ConnectionUp(), 0);
  Ctl("clear");

  // A block one byte short: no message with a hole.
  Ctl("fault badlen cmd=0x23 delta=-1");
  r = FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len);
  EXPECT_LT(r, 0);
  EXPECT_EQ(len, 0u);
  EXPECT_NE(frtest::Utf8(err).find("FNRead блок"), std::string::npos) << frtest::Utf8(err);
  EXPECT_EQ(ConnectionUp(), 0);
  Ctl("clear");

  // A buffer too small for the message: nothing read into it, failed.
  r = FR_ReadOfdMessage(nullptr, err, buf, 16, &len);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(ConnectionUp(), 0);

  // Then the read goes through.

  r = FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len);
  EXPECT_GT(r, 0) << frtest::Utf8(err);
}

// FFD version queries beside OFD reads: each exchange under the mutex, so
// neither takes the other's answer.
TEST_F(OfdThroughService, FfdVersionQueriesBesideReadsTakeOnlyTheirOwnAnswers) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, asked{0};
  std::thread t([&] {
    while (!stop) {
      if (FR_ReadFfdVersion() != 2) ++wrong;
      ++asked;
    }
  });
  static unsigned char buf[65536];
  char err[128];
  int failed = 0;
  for (int i = 0; i < 10; ++i) {
    unsigned len = 0;
    if (FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len) <= 0) ++failed;
  }
  stop = true;
  t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << asked.load();
  EXPECT_GT(asked.load(), 5);
}

}  // namespace
