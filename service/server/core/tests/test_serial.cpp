// The fiscal drive's serial line on a pseudo-terminal linked at its place.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "kkt/clock.h"
#include "kkt_test.h"
#include "serial.h"
#include "server_state.h"

using namespace core;
using namespace server;

namespace {

using namespace kkt::test;

TEST(Serial, OpensRawAndMovesBytes) {
  DeviceRoot root;
  EXPECT_EQ(SerialOpen(), -1);  // no line yet
  Pty pty;
  ASSERT_TRUE(pty.link_at(root.path("/dev/ttyS3")));
  int fd = SerialOpen();
  ASSERT_GE(fd, 0);
  struct termios tio;
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B115200);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(tio.c_oflag & OPOST);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);

  unsigned char buf[16];
  EXPECT_EQ(SerialRead(fd, buf, sizeof buf, 0), 0);  // nothing waits: at once
  EXPECT_EQ(SerialWrite(fd, "x", 0), 0);
  EXPECT_EQ(SerialWrite(fd, nullptr, 3), 0);
  const unsigned char req[] = {0x04, 0x01, 0x00, 0x30, 0x0A, 0x0D, 0x11};
  EXPECT_EQ(SerialWrite(fd, req, sizeof req), (int)sizeof req);
  auto got = pty.read(sizeof req, 5000);
  EXPECT_EQ(got, std::vector<uint8_t>(req, req + sizeof req));  // no translation of CR/LF

  pty.write("\x0D\x0A\x11\x13", 4);
  EXPECT_EQ(SerialRead(fd, buf, 4, 5000), 4);
  EXPECT_EQ(buf[0], 0x0D);
  EXPECT_EQ(buf[3], 0x13);

  // bytes that come in pieces are gathered until the count is reached
  std::thread late([&] {
    pty.write("ab", 2);
    kkt_sleep_ms(120);
    pty.write("cd", 2);
  });
  EXPECT_EQ(SerialRead(fd, buf, 4, 10000), 4);
  late.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");

  // only half arrives: the half count after the time-out, and the link reports failure
  pty.write("12", 2);
  uint64_t start = kkt_now_ms();
  EXPECT_EQ(SerialRead(fd, buf, 4, 300), 2);
  EXPECT_GE(kkt_now_ms() - start, 300u);
  FnLinkFd = fd;
  pty.write("345", 3);
  EXPECT_TRUE(FnLinkRead(buf, 3));
  EXPECT_EQ(buf[2], '5');
  EXPECT_TRUE(FnLinkWrite("ok", 2));
  EXPECT_EQ(pty.read(2, 5000).size(), 2u);

  // flushed input is gone
  pty.write("zz", 2);
  kkt_sleep_ms(50);
  SerialFlush(fd);
  EXPECT_EQ(SerialRead(fd, buf, 2, 0), 0);
  SerialClose(fd);
  FnLinkFd = -1;
}

}  // namespace
