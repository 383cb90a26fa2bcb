// The OFD peer (tools/ofdsim) as the worker's tests rely on it: it checks
// and logs the header, takes the document in the drive's container or bare,
// answers with the header and a ticket in the drive's container whose check
// code is right, and drops a connection whose header is wrong.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "ofd_header.h"
#include "ofd_testkit.h"

namespace {

using Bytes = std::vector<unsigned char>;

int Connect(unsigned port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Everything until the peer closes or 3 s pass.
Bytes ReadAll(int s) {
  Bytes out;
  unsigned char b[4096];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) break;
    out.insert(out.end(), b, b + n);
    if (out.size() >= OFD_HEADER_SIZE && out.size() >= OFD_HEADER_SIZE + static_cast<size_t>(out[24] | (out[25] << 8))) break;
  }
  return out;
}

uint16_t Crc(const unsigned char* p, size_t n, uint16_t c = 0xFFFF) {
  for (size_t i = 0; i < n; ++i) {
    c = static_cast<uint16_t>(c ^ (p[i] << 8));
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}

TEST(Peer, ABareDocumentGetsATicketInTheDrivesContainer) {
  kkt::test::DeviceRoot root;
  ofdtest::Peer peer(root);
  ASSERT_TRUE(peer.start());
  // the document alone: STLV 3 holding 1040 = 9 and 1209 = 4
  Bytes doc = {3, 0, 13, 0, 0x10, 0x04, 4, 0, 9, 0, 0, 0, 0xB9, 0x04, 1, 0, 4};
  unsigned char h[OFD_HEADER_SIZE];
  OFD_HeaderFill(h, "0000000000000042", 4, static_cast<unsigned>(doc.size()));
  int s = Connect(peer.port);
  ASSERT_GE(s, 0);
  ASSERT_EQ(send(s, h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
  ASSERT_EQ(send(s, doc.data(), doc.size(), 0), static_cast<ssize_t>(doc.size()));
  Bytes a = ReadAll(s);
  close(s);
  ASSERT_GT(a.size(), OFD_HEADER_SIZE + 32u);
  unsigned len = 0;
  char fn[17];
  unsigned char ver[2];
  EXPECT_EQ(OFD_HeaderParse(a.data(), &len, fn, ver), 0);
  EXPECT_STREQ(fn, "0000000000000042");
  EXPECT_EQ(ver[1], 0x10);
  ASSERT_EQ(len, a.size() - OFD_HEADER_SIZE);
  const unsigned char* t = a.data() + OFD_HEADER_SIZE;
  EXPECT_EQ(t[0] | (t[1] << 8), static_cast<int>(len));
  EXPECT_EQ(t[4], 0xA5);
  EXPECT_EQ(t[5], 7);
  uint16_t c = Crc(t + 4, len - 4, Crc(t, 2));
  EXPECT_EQ(t[2] | (t[3] << 8), c);
  // STLV 7 with 1040 = 9 first
  EXPECT_EQ(Bytes(t + 32, t + 36 + 8), (Bytes{7, 0, static_cast<unsigned char>(len - 36), 0, 0x10, 0x04, 4, 0, 9, 0, 0, 0}));
  std::string log = peer.log();
  EXPECT_NE(log.find("header ok version=01 10 fn=\"0000000000000042\" length=17"), std::string::npos) << log;
  EXPECT_NE(log.find("no container"), std::string::npos) << log;
  EXPECT_NE(log.find("document type=3 1040=9 1209=4"), std::string::npos) << log;

  // a wrong signature: logged, the connection dropped unanswered
  h[0] = 0x2B;
  s = Connect(peer.port);
  ASSERT_GE(s, 0);
  ASSERT_EQ(send(s, h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
  EXPECT_TRUE(ReadAll(s).empty());
  close(s);
  EXPECT_NE(peer.log().find("header BAD"), std::string::npos);
  EXPECT_EQ(peer.ctl("stats"), "ok messages=1 tickets=1 last_fd=9");
  EXPECT_EQ(peer.ctl("fault nonsense").rfind("error", 0), 0u);
}

}  // namespace
