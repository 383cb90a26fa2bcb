// The service client on a real System V queue against a scripted fake
// service: opening and starting the service, the command exchange with its
// matching and time-outs, bypass and status messages, the wake-up exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "KxInterface.h"
#include "fake_service.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kkt_test.h"

using kxtest::answer_frame;
using kxtest::FakeService;
using kxtest::Message;

namespace {

// Started as the service program (by a script at the service's place): runs
// a fake service on the service key in a process of its own and returns at
// once, as the service program does with mode 3.
struct ServiceProgramMode {
  ServiceProgramMode() {
    if (getenv("KX_RUN_FAKE_SERVICE") == nullptr) return;
    pid_t p = fork();
    if (p == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      FakeService::serve_until_removed(kkt_service_key(), FakeService::answer_ok, 60);
      _exit(0);
    }
    _exit(0);
  }
} g_service_program_mode;

class KxClient : public ::testing::Test {
 protected:
  void SetUp() override { KxInterface::msgQueue = -1; }
  void TearDown() override { KxInterface::msgQueue = -1; }

  // The client connected to a fake service of this root.
  void connect(FakeService& s) {
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(KxInterface::Init(), 0);
    ASSERT_EQ(KxInterface::msgQueue, s.queue());
  }

  kkt::test::DeviceRoot root;
};

std::string text_of(const Message& m) { return std::string(m.text.begin(), m.text.end()); }

void write_script(const kkt::test::DeviceRoot& root, const std::string& body) {
  root.write_file("/home/user0/kkt/kkt", "#!/bin/sh\n" + body);
  chmod(root.path("/home/user0/kkt/kkt").c_str(), 0755);
}

TEST_F(KxClient, WithoutQueueAndProgramInitTriesOnceMoreAndFails) {
  uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(KxInterface::Init(), -2);
  EXPECT_GE(kkt_now_ms() - t0, 3000u);  // slept before the second try
  EXPECT_EQ(KxInterface::msgQueue, -1);
  EXPECT_EQ(KxInterface_GetMsqQueue(), -1);
  EXPECT_EQ(KxInterface::CallService(3), -2);
  EXPECT_EQ(KxInterface::Get_msgQueue(), -1);
  // Nothing that uses the queue works without it.
  KxCommand c;
  c.CmdGetInfo();
  unsigned char kind, buf[8];
  EXPECT_EQ(KxInterface::IO(c, 100), -2);
  EXPECT_EQ(KxInterface::Flush(), -2);
  EXPECT_EQ(KxInterface::SendInfoRequest(), -2);
  EXPECT_EQ(KxInterface::SendBypassRequest(buf, 1), -2);
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf, 8, 0), -2);
  EXPECT_EQ(KxInterface::RecvBypassResponse(buf, 8, 0), -2);
  EXPECT_EQ(KxInterface::GetPrnStatus(10), -2);
  EXPECT_EQ(KxInterface::Activate(1, 10), -2);
  EXPECT_EQ(KxInterface::Print("x", 1, 0), -2);
  EXPECT_EQ(KxInterface_Flush(), -2);
}

TEST_F(KxClient, InitStartsTheServiceProgramWithMode3) {
  // The service program makes sure a server runs and ends at once.
  write_script(root, "echo \"$@\" > \"$KKT_ROOT/args\"\nKX_RUN_FAKE_SERVICE=1 exec \"$KX_TEST_SELF\"\n");
  setenv("KX_TEST_SELF", kkt::test::self_exe().c_str(), 1);
  ASSERT_EQ(KxInterface::Init(), 0);
  EXPECT_EQ(root.read_file("/args"), "3\n");
  EXPECT_GE(KxInterface::msgQueue, 0);
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  EXPECT_EQ(KxInterface::IO(c, 5000), 0);
  EXPECT_EQ(c.GetMainError(), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x43);
  // Already open: nothing is asked of the system, even with the queue gone.
  int q = KxInterface::msgQueue;
  msgctl(q, IPC_RMID, nullptr);
  EXPECT_EQ(KxInterface::Init(), 0);
  EXPECT_EQ(KxInterface::msgQueue, q);
  EXPECT_EQ(KxInterface::SendInfoRequest(), -3);  // the system refuses the send
}

TEST_F(KxClient, CallServiceWaitsForItsOwnChildOnly) {
  write_script(root, "sleep 0.3\necho \"$#:$1\" > \"$KKT_ROOT/args\"\nexit 7\n");
  kkt::test::Process other = kkt::test::Process::start("/bin/sleep", {"30"});
  ASSERT_GT(other.pid(), 0);
  EXPECT_EQ(KxInterface::CallService(3), 0);
  EXPECT_EQ(root.read_file("/args"), "1:3\n");  // the program had ended
  EXPECT_TRUE(other.running());                 // the other child was neither waited for nor reaped
  EXPECT_EQ(KxInterface_CallService(12), 0);
  EXPECT_EQ(root.read_file("/args"), "1:12\n");
  other.kill_hard();
  // A file that cannot be run: the child ends at once, the call returns.
  root.write_file("/home/user0/kkt/kkt", "not a program");
  chmod(root.path("/home/user0/kkt/kkt").c_str(), 0644);
  EXPECT_EQ(KxInterface::CallService(3), 0);
}

TEST_F(KxClient, CommandRoundTrip) {
  FakeService s(root.service_key(), [](FakeService& f, const Message& m) {
    KxCommand c;
    std::string frame(m.text.begin() + 1, m.text.end());
    ASSERT_GT(c.SetPacket(frame.data(), static_cast<unsigned>(frame.size())), 0);
    f.answer(KX_KIND_CMD, answer_frame(static_cast<unsigned char>(c.GetCmdId()), 0x43, 0, 0, {"150124", "1230"}));
  });
  connect(s);
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  std::string request(c.GetBuffer(), c.GetLength());
  ASSERT_EQ(KxInterface::IO(c, 3000), 0);
  char b[16];
  EXPECT_EQ(c.GetFieldValue(5, b, sizeof b), 6);
  EXPECT_STREQ(b, "150124");
  EXPECT_EQ(c.IsCmdId(), 1);
  auto got = s.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KX_MSG_REQUEST);
  EXPECT_EQ(text_of(got[0]), std::string(1, KX_KIND_CMD) + request);
  // The flat twin does the same.
  ASSERT_GT(c.CmdGetDateTime(), 0);
  ASSERT_EQ(KxInterface_IO(&c, 3000), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x43);
  // An empty object is refused before anything is sent.
  KxCommand empty;
  EXPECT_EQ(KxInterface::IO(empty, 100), -1);
  EXPECT_EQ(KxInterface_IO(nullptr, 100), -1);
  EXPECT_EQ(s.count(), 2u);
}

TEST_F(KxClient, AnswersOfOtherIdsAndCodesAreDroppedUntilTheRightOne) {
  FakeService s(root.service_key(), [](FakeService& f, const Message& m) {
    KxCommand c;
    std::string frame(m.text.begin() + 1, m.text.end());
    c.SetPacket(frame.data(), static_cast<unsigned>(frame.size()));
    unsigned char id = static_cast<unsigned char>(c.GetCmdId());
    unsigned char code = static_cast<unsigned char>(c.GetCmdCode());
    f.answer(KX_KIND_CMD, answer_frame(id == 0x7F ? 0x20 : id + 1, code, 1));  // another id
    f.answer(KX_KIND_CMD, answer_frame(id, code ^ 1, 2));                      // another code
    f.answer(KX_KIND_INFO, "Feb  9 2021");                                    // another kind
    f.answer(KX_KIND_CMD, answer_frame(id, code, 0x19, 3));
  });
  connect(s);
  KxCommand c;
  c.CmdReceiptClose();
  ASSERT_EQ(KxInterface::IO(c, 3000), 0);
  EXPECT_EQ(c.GetMainError(), 0x19);
  EXPECT_EQ(c.GetSubError(), 3);
}

TEST_F(KxClient, SilentWrongAndLateAnswersTimeOut) {
  std::atomic<int> mode{0};
  FakeService s(root.service_key(), [&](FakeService& f, const Message& m) {
    if (m.type != KX_MSG_REQUEST || m.text[0] != KX_KIND_CMD || m.text.size() < 13) return;
    KxCommand c;
    std::string frame(m.text.begin() + 1, m.text.end());
    c.SetPacket(frame.data(), static_cast<unsigned>(frame.size()));
    unsigned char id = static_cast<unsigned char>(c.GetCmdId());
    unsigned char code = static_cast<unsigned char>(c.GetCmdCode());
    if (mode == 1) f.answer(KX_KIND_CMD, answer_frame(id, code ^ 0x10));  // only a wrong code
    if (mode == 2) {  // late: long after the client gave up
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      f.answer(KX_KIND_CMD, answer_frame(id, code, 0x55));
    }
    if (mode == 3) f.answer(KX_KIND_CMD, answer_frame(id, code));
  });
  connect(s);
  KxCommand c;
  for (int m : {0, 1}) {
    mode = m;
    c.CmdGetInfo();
    std::string request(c.GetBuffer(), c.GetLength());
    EXPECT_EQ(KxInterface::IO(c, 150), -4) << m;
    EXPECT_EQ(std::string(c.GetBuffer(), c.GetLength()), request) << "the request stays in the object";
  }
  mode = 2;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 100), -4);
  // The late answer waits in the queue until the next exchange flushes it.
  unsigned char kind = 0;
  char buf[512];
  EXPECT_GT(KxInterface::RecvResponse(&kind, buf, sizeof buf, 3000), 0);
  EXPECT_EQ(kind, KX_KIND_CMD);
  mode = 2;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 100), -4);
  ASSERT_TRUE(kkt::test::wait_until(
      [&] {
        struct msqid_ds ds{};
        return msgctl(s.queue(), IPC_STAT, &ds) == 0 && ds.msg_qnum == 1;
      },
      5000));
  mode = 3;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 3000), 0);  // the stale answer of main error 0x55 was flushed
  EXPECT_EQ(c.GetMainError(), 0);
}

TEST_F(KxClient, BadSumAndOverLongAnswersAreBadAnswers) {
  std::atomic<int> mode{0};
  FakeService s(root.service_key(), [&](FakeService& f, const Message& m) {
    KxCommand c;
    std::string frame(m.text.begin() + 1, m.text.end());
    c.SetPacket(frame.data(), static_cast<unsigned>(frame.size()));
    std::string a = answer_frame(static_cast<unsigned char>(c.GetCmdId()), static_cast<unsigned char>(c.GetCmdCode()));
    if (mode == 0) a.back() = a.back() == '0' ? '1' : '0';  // bad sum
    if (mode == 1) {  // 5000 bytes of text
      std::string big(4990, 'x');
      a = answer_frame(static_cast<unsigned char>(c.GetCmdId()), static_cast<unsigned char>(c.GetCmdCode()), 0, 0,
                       {big});
    }
    if (mode == 2) {  // an over-long message of another kind first
      std::string junk(5000, 'j');
      f.answer(KX_KIND_INFO, junk);
    }
    if (mode == 3) f.answer(KX_KIND_CMD, std::string(1, '\x12'));  // a status byte is no frame
    f.answer(KX_KIND_CMD, a);
  });
  connect(s);
  KxCommand c;
  for (int m : {0, 1, 3}) {
    mode = m;
    c.CmdGetInfo();
    std::string request(c.GetBuffer(), c.GetLength());
    EXPECT_EQ(KxInterface::IO(c, 3000), -5) << m;
    EXPECT_EQ(std::string(c.GetBuffer(), c.GetLength()), request) << m;
  }
  mode = 2;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 3000), 0);
}

TEST_F(KxClient, RequestSizesAndBypassMessages) {
  FakeService s(root.service_key(), nullptr);
  connect(s);
  std::string d4095(4095, 'a'), d4096(4096, 'b');
  EXPECT_EQ(KxInterface::SendRequest(7, d4095.data(), 4095), 0);
  EXPECT_EQ(KxInterface::SendRequest(7, d4096.data(), 4096), -1);
  EXPECT_EQ(KxInterface::SendRequest(1, nullptr, 10), 0);  // no data
  EXPECT_EQ(KxInterface::SendCmdRequest(nullptr, 3), -1);
  EXPECT_EQ(KxInterface::SendCmdRequest(d4095.data(), 0), -1);
  EXPECT_EQ(KxInterface::SendBypassRequest(d4096.data(), 4096), 0);
  EXPECT_EQ(KxInterface::SendBypassRequest(nullptr, 0), 0);
  EXPECT_EQ(KxInterface::SendBypassRequest(d4096.data(), 4097), -1);
  EXPECT_EQ(KxInterface::SendBypassRequest(nullptr, 1), -1);
  EXPECT_EQ(KxInterface::SendInfoRequest(), 0);
  EXPECT_EQ(KxInterface::SendPrnRequest(), 0);
  EXPECT_EQ(KxInterface::SendVerRequest(), 0);
  EXPECT_EQ(KxInterface_SendRequest(0, nullptr, 0), 0);
  ASSERT_TRUE(kkt::test::wait_until([&] { return s.count() == 8; }, 5000));
  auto got = s.received();
  // The fake takes type 1 before 3: order by type, then as sent.
  std::vector<std::pair<long, std::string>> want = {
      {1, "\x07" + d4095}, {1, "\x01"}, {1, "\x02"}, {1, "\x03"}, {1, "\x04"}, {1, std::string(1, '\0')},
      {3, d4096}, {3, ""}};
  std::vector<std::pair<long, std::string>> have;
  for (auto& m : got) have.push_back({m.type, text_of(m)});
  std::stable_sort(have.begin(), have.end(), [](auto& a, auto& b) { return a.first < b.first; });
  EXPECT_EQ(have, want);

  // Bypass output comes back as type-4 messages, raw.
  ASSERT_TRUE(s.send(KX_MSG_BYPASS_OUT, "\x10\x20monitor", 9));
  char buf[64];
  EXPECT_EQ(KxInterface::RecvBypassResponse(buf, 4, 0), -4);  // does not fit: stays
  EXPECT_EQ(KxInterface::RecvBypassResponse(buf, sizeof buf, 1000), 9);
  EXPECT_EQ(std::string(buf, 9), "\x10\x20monitor");
  EXPECT_EQ(KxInterface::RecvBypassResponse(buf, sizeof buf, 0), -4);
  EXPECT_EQ(KxInterface::RecvBypassResponse(nullptr, 5, 0), -1);
}

TEST_F(KxClient, RecvResponseLeavesAnswersThatDoNotFit) {
  FakeService s(root.service_key(), nullptr);
  connect(s);
  ASSERT_TRUE(s.answer(KX_KIND_CMD, std::string(300, 'z')));
  unsigned char kind = 0xEE, buf[512];
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf, 256, 60), -4);
  EXPECT_EQ(kind, 0xEE);
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf, 300, 0), 300);
  EXPECT_EQ(kind, KX_KIND_CMD);
  EXPECT_EQ(buf[299], 'z');
  EXPECT_EQ(KxInterface::RecvResponse(nullptr, buf, 1, 0), -1);
  EXPECT_EQ(KxInterface::RecvResponse(&kind, nullptr, 1, 0), -1);
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf, 0, 0), -1);
  // Version and build date as the service answers them.
  const int32_t v[4] = {2, 5, 2, 2008};
  s.answer(KX_KIND_VER, std::string(reinterpret_cast<const char*>(v), sizeof v));
  EXPECT_EQ(KxInterface_RecvResponse(&kind, buf, sizeof buf, 1000), 16);
  EXPECT_EQ(kind, KX_KIND_VER);
  EXPECT_EQ(memcmp(buf, v, 16), 0);
}

TEST_F(KxClient, FlushRemovesOnlyWhatThisClientWouldReceive) {
  FakeService s(root.service_key(), nullptr);
  connect(s);
  s.pause(true);  // the "server" has not taken its requests yet
  unsigned char x = 1;
  ASSERT_EQ(KxInterface::SendRequest(KX_KIND_CMD, &x, 1), 0);
  ASSERT_EQ(KxInterface::SendBypassRequest(&x, 1), 0);
  ASSERT_TRUE(s.send(KX_MSG_PRINT, "\x00\x41", 2));
  ASSERT_TRUE(s.answer(KX_KIND_CMD, "a"));
  ASSERT_TRUE(s.send(KX_MSG_BYPASS_OUT, "b", 1));
  ASSERT_TRUE(s.send(KX_MSG_BYPASS_OUT, "", 0));  // an empty one does not stop the flush
  ASSERT_TRUE(s.send(KX_MSG_BYPASS_OUT, "c", 1));
  EXPECT_EQ(KxInterface::Flush(), 0);
  struct msqid_ds ds{};
  ASSERT_EQ(msgctl(s.queue(), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 3u);  // the three requests
  s.pause(false);
  ASSERT_TRUE(kkt::test::wait_until([&] { return s.count() == 3; }, 5000));
}

TEST_F(KxClient, PrinterStatus) {
  KX_PRN_ANSWER a{2, -6, 5, 1, 1, {0, 0}};
  std::atomic<bool> silent{false};
  FakeService s(root.service_key(), [&](FakeService& f, const Message& m) {
    if (silent || m.type != KX_MSG_REQUEST || m.text.size() != 1 || m.text[0] != KX_KIND_PRN) return;
    f.answer(KX_KIND_CMD, "\x12");  // dropped
    f.answer_prn(a);
  });
  connect(s);
  ASSERT_EQ(KxInterface::GetPrnStatus(2000), 0);
  EXPECT_EQ(memcmp(&KxInterface::prnResponse, &a, 16), 0);
  EXPECT_EQ(KxInterface_GetPrnResponse(), &KxInterface::prnResponse);
  EXPECT_EQ(KxInterface_GetPrnResponse()->status, 2);
  // Init clears the kept answer.
  EXPECT_EQ(KxInterface::Init(), 0);
  EXPECT_EQ(KxInterface::prnResponse.result, 0);
  silent = true;
  uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(KxInterface_GetPrnStatus(0), -4);  // 0 means 1000 ms
  EXPECT_GE(kkt_now_ms() - t0, 1000u);
}

TEST_F(KxClient, WaitsRunOnTheSystemClock) {
  // A fake clock that jumps far ahead: the wait ends on the next look, not
  // after the time-out of real time, and never wraps.
  FakeService s(root.service_key(), nullptr);
  connect(s);
  kkt::test::FakeClock clock(0xFFFFFFF0ull);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; i < 500 && !done; ++i) {
      clock.advance(100000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  KxCommand c;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 3600000), -4);  // an hour of the fake clock
  done = true;
  mover.join();
}

TEST_F(KxClient, ActivateAnswersOfTheCore) {
  // Script: answers of DLE '9', DLE '0' and the printed flag of the printer answer.
  struct Script {
    int dle9;  // -1 silent
    int dle0;
    uint8_t printed;
    int expect;
  };
  const Script cases[] = {
      {0x14, 0x28, 0, -8},   // monitor bit: controller in service mode
      {0x12, 0x28, 0, 1},    // 0x12 goes on to DLE '0', which says command state
      {0x12, 0x12, 5, 5},    // then DLE '7' and the printed flag
      {0x16, -1, 0, -8},     // any other byte with 0x04 set
      {0x12, 0x38, 0, 1},    // both 0x08 and 0x20 set
  };
  for (const Script& k : cases) {
    SCOPED_TRACE(k.expect);
    kkt::test::DeviceRoot r;
    std::vector<std::string> dles;
    std::mutex mu;
    FakeService s(r.service_key(), [&](FakeService& f, const Message& m) {
      if (m.type != KX_MSG_REQUEST) return;
      if (m.text.size() == 3 && m.text[0] == KX_KIND_CMD && m.text[1] == KX_DLE) {
        {
          std::lock_guard<std::mutex> l(mu);
          dles.push_back(std::string(1, static_cast<char>(m.text[2])));
        }
        int b = m.text[2] == '9' ? k.dle9 : m.text[2] == '0' ? k.dle0 : -1;
        if (b >= 0) f.answer(KX_KIND_CMD, std::string(1, static_cast<char>(b)));
      } else if (m.text.size() == 1 && m.text[0] == KX_KIND_PRN) {
        KX_PRN_ANSWER a{};
        a.printed = k.printed;
        f.answer_prn(a);
      }
    });
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
    int want = k.expect;
    EXPECT_EQ(KxInterface::Activate(2, 1500), want);
    std::lock_guard<std::mutex> l(mu);
    std::vector<std::string> sent = want == -8 ? std::vector<std::string>{"9"}
                                    : want == 1 ? std::vector<std::string>{"9", "0"}
                                                : std::vector<std::string>{"9", "0", "7"};
    EXPECT_EQ(dles, sent);
  }
  root.activate();
}

TEST_F(KxClient, ActivateWithoutAnyAnswerGivesZeroAfterItsTries) {
  FakeService s(root.service_key(), nullptr);
  connect(s);
  EXPECT_EQ(KxInterface::Activate(1, 600), 0);
  ASSERT_TRUE(kkt::test::wait_until([&] { return s.count() >= 3; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
  auto got = s.received();
  // DLE '9' and DLE '0' each waited for their answer until the attempt's
  // time was over; DLE '7' then had no time left for printer-state requests.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(text_of(got[0]), "\x01\x10" "9");
  EXPECT_EQ(text_of(got[1]), "\x01\x10" "0");
  EXPECT_EQ(text_of(got[2]), "\x01\x10" "7");
}

TEST(KxClientTexts, VersionAndErrorTexts) {
  EXPECT_STREQ(KxInterface::GetVersion(), "2.5.2.2008");
  EXPECT_EQ(KxInterface_GetVersion(), KxInterface::GetVersion());
  unsigned a = 9, b = 9, c = 9;
  EXPECT_EQ(KxInterface::GetServiceVersion(&a, &b, &c), -2);
  EXPECT_EQ(a + b + c, 27u);
  // CP1251: "УСПЕШНО", "ОТВЕТ НЕ ПОЛУЧЕН", "НЕИЗВЕСТНАЯ ОШИБКА".
  EXPECT_STREQ(KxInterface::GetErrorText(0), "\xD3\xD1\xCF\xC5\xD8\xCD\xCE");
  EXPECT_STREQ(KxInterface::GetErrorText(-4), "\xCE\xD2\xC2\xC5\xD2 \xCD\xC5 \xCF\xCE\xCB\xD3\xD7\xC5\xCD");
  const char* unknown = "\xCD\xC5\xC8\xC7\xC2\xC5\xD1\xD2\xCD\xC0\xDF \xCE\xD8\xC8\xC1\xCA\xC0";
  EXPECT_STREQ(KxInterface::GetErrorText(-9), unknown);
  EXPECT_STREQ(KxInterface::GetErrorText(1), unknown);
  for (int code = -8; code <= 0; ++code) EXPECT_STRNE(KxInterface::GetErrorText(code), unknown) << code;
}

}  // namespace
