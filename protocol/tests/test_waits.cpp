// The client's waits on a real System V queue against a scripted fake
// service: every wait ends when its time-out has passed (never earlier, at
// most one poll step later), takes an answer within about a millisecond of
// its arrival, costs no wake-ups while nothing comes, and takes a planted
// message longer than any answer off the queue as a bad answer.
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KxInterface.h"
#include "fake_service.h"
#include "kkt/clock.h"
#include "kkt_test.h"

using kxtest::answer_frame;
using kxtest::FakeService;
using kxtest::Message;

namespace {

double now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// Scheduling on a loaded machine (and the sanitizers) add to every wake-up;
// "one poll step later" is checked with this much room beyond the step.
constexpr double kSchedulingMs = 15;

class KxWaits : public ::testing::Test {
 protected:
  void SetUp() override { KxInterface::msgQueue = -1; }
  void TearDown() override { KxInterface::msgQueue = -1; }
  void connect(FakeService& s) {
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(KxInterface::Init(), 0);
  }
  kkt::test::DeviceRoot root;
};

// The id and code of a command request, for its answer.
bool request_of(const Message& m, unsigned char* id, unsigned char* code) {
  if (m.type != KX_MSG_REQUEST || m.text.size() < 13 || m.text[0] != KX_KIND_CMD) return false;
  KxCommand c;
  std::string frame(m.text.begin() + 1, m.text.end());
  if (c.SetPacket(frame.data(), static_cast<unsigned>(frame.size())) < 1) return false;
  *id = static_cast<unsigned char>(c.GetCmdId());
  *code = static_cast<unsigned char>(c.GetCmdCode());
  return true;
}

struct Wait {
  const char* name;
  int expect;  // the result when nothing comes
  std::function<int(unsigned)> run;
};

std::vector<Wait> every_wait() {
  static unsigned char kind, buf[4096];
  static KX_PRN_PARAM param{};
  return {
      {"IO", KX_ERR_NO_ANSWER,
       [](unsigned t) {
         KxCommand c;
         c.CmdGetInfo();
         return KxInterface::IO(c, t);
       }},
      {"RecvResponse", KX_ERR_NO_ANSWER, [](unsigned t) { return KxInterface::RecvResponse(&kind, buf, 256, t); }},
      {"RecvBypassResponse", KX_ERR_NO_ANSWER,
       [](unsigned t) { return KxInterface::RecvBypassResponse(buf, sizeof buf, t); }},
      {"GetPrnStatus", KX_ERR_NO_ANSWER, [](unsigned t) { return KxInterface::GetPrnStatus(t); }},
      {"PrintParam", KX_ERR_NO_ANSWER, [](unsigned t) { return KxInterface::PrintParam(&param, t); }},
      {"PrintChequeMode", KX_ERR_NO_ANSWER, [](unsigned t) { return KxInterface::PrintChequeMode(1, t); }},
  };
}

// The voluntary context switches of the calling thread: its wake-ups.
long thread_switches() {
  struct rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

TEST_F(KxWaits, EveryWaitEndsAtItsTimeOutNeverEarlierAtMostOneStepLater) {
  FakeService s(root.service_key(), nullptr);  // takes every request, answers none
  connect(s);
  for (const Wait& w : every_wait()) {
    for (unsigned t : {1u, 7u, 33u, 150u}) {
      double t0 = now_ms();
      EXPECT_EQ(w.run(t), w.expect) << w.name << " " << t;
      double took = now_ms() - t0;
      EXPECT_GE(took, (double)t - 1.0) << w.name << " " << t;  // the millisecond clock's own step
      EXPECT_LE(took, (double)t + KX_POLL_MS + kSchedulingMs) << w.name << " " << t;
    }
  }
  // A time-out of 0: one look (GetPrnStatus takes 0 as 1000 ms).
  unsigned char kind, buf[64];
  double t0 = now_ms();
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf, sizeof buf, 0), -4);
  EXPECT_EQ(KxInterface::RecvBypassResponse(buf, sizeof buf, 0), -4);
  KxCommand c;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 0), -4);
  EXPECT_LT(now_ms() - t0, kSchedulingMs);
}

TEST_F(KxWaits, LongWaitCostsNoMoreThanOneWakeUpAStep) {
  if (kkt::test::under_emulator()) GTEST_SKIP() << "speed is measured on the host build (the emulator's signals and scheduling are its own)";
  FakeService s(root.service_key(), nullptr);
  connect(s);
  for (const Wait& w : every_wait()) {
    long a = thread_switches();
    EXPECT_EQ(w.run(600), w.expect) << w.name;
    long woke = thread_switches() - a;
    // The waiting thread sleeps in the receive: a few wake-ups, never one a
    // poll step (30 in 600 ms).
    EXPECT_LE(woke, 5) << w.name;
  }
}

// An answer the fake service sends after a delay, and the time from its
// send to the client's return.
TEST_F(KxWaits, AnswersAreTakenAsTheyCome) {
  if (kkt::test::under_emulator()) GTEST_SKIP() << "speed is measured on the host build (the emulator's signals and scheduling are its own)";
  std::atomic<double> sent{0};
  std::atomic<int> delay_ms{0};
  FakeService s(root.service_key(), [&](FakeService& f, const Message& m) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    unsigned char id, code;
    sent = now_ms();
    if (request_of(m, &id, &code)) {
      f.answer(KX_KIND_CMD, answer_frame(id, code));
    } else if (m.type == KX_MSG_PRINT || (m.type == KX_MSG_REQUEST && m.text.size() == 1 && m.text[0] == KX_KIND_PRN)) {
      f.answer_prn(KX_PRN_ANSWER{});
    } else if (m.type == KX_MSG_REQUEST && m.text[0] == KX_KIND_INFO) {
      f.answer(KX_KIND_INFO, "Feb  9 2021");
    } else if (m.type == KX_MSG_BYPASS_IN) {
      f.send(KX_MSG_BYPASS_OUT, "ok", 2);
    }
  });
  connect(s);
  unsigned char kind, buf[256];
  KX_PRN_PARAM param{};
  const std::pair<const char*, std::function<int()>> waits[] = {
      {"IO",
       [] {
         KxCommand c;
         c.CmdGetInfo();
         return KxInterface::IO(c, 3000);
       }},
      {"RecvResponse",
       [&] {
         if (KxInterface::SendInfoRequest() != 0) return -3;
         return KxInterface::RecvResponse(&kind, buf, sizeof buf, 3000) == 11 ? 0 : -1;
       }},
      {"RecvBypassResponse",
       [&] {
         if (KxInterface::SendBypassRequest(buf, 1) != 0) return -3;
         return KxInterface::RecvBypassResponse(buf, sizeof buf, 3000) == 2 ? 0 : -1;
       }},
      {"GetPrnStatus", [] { return KxInterface::GetPrnStatus(3000); }},
      {"PrintParam", [&] { return KxInterface::PrintParam(&param, 3000); }},
  };
  for (const auto& [name, run] : waits) {
    std::vector<double> late;
    for (int d : {0, 3, 27, 61, 130}) {  // answers before the first look and well into the wait
      delay_ms = d;
      ASSERT_EQ(run(), 0) << name;
      late.push_back(now_ms() - sent.load());
    }
    std::sort(late.begin(), late.end());
    // About a millisecond (a poll of 20 ms would make the middle one ~10 ms).
    EXPECT_LT(late[late.size() / 2], 3.0) << name;
    EXPECT_LT(late.back(), kSchedulingMs) << name;
  }
}

// A message of an answer type longer than any answer (planted by another
// process) sent to the queue directly.
bool plant(int q, long type, size_t n, char fill) {
  std::vector<unsigned char> m(sizeof(long) + n, static_cast<unsigned char>(fill));
  memcpy(m.data(), &type, sizeof type);
  return msgsnd(q, m.data(), n, IPC_NOWAIT) == 0;
}

TEST_F(KxWaits, MessagesLongerThanAnyAnswerAreTakenOffAsBadAnswers) {
  FakeService s(root.service_key(), nullptr);
  connect(s);
  int q = s.queue();
  unsigned char kind = 0xEE;
  std::vector<unsigned char> buf(4096);
  // Behind the planted one a real answer, which must not stay blocked.
  for (size_t size : {4097u, 8000u}) {
    for (unsigned len : {256u, 4095u}) {
      ASSERT_TRUE(plant(q, KX_MSG_ANSWER, size, '\x01')) << size;
      ASSERT_TRUE(s.answer(KX_KIND_CMD, "\x12"));
      EXPECT_EQ(KxInterface::RecvResponse(&kind, buf.data(), len, 1000), -5) << size << " " << len;
      EXPECT_EQ(KxInterface::RecvResponse(&kind, buf.data(), len, 1000), 1) << size << " " << len;
      EXPECT_EQ(kind, KX_KIND_CMD);
      EXPECT_EQ(buf[0], 0x12);
    }
    ASSERT_TRUE(plant(q, KX_MSG_BYPASS_OUT, size, 'b'));
    ASSERT_TRUE(s.send(KX_MSG_BYPASS_OUT, "out", 3));
    EXPECT_EQ(KxInterface::RecvBypassResponse(buf.data(), 512, 0), -5) << size;
    EXPECT_EQ(KxInterface::RecvBypassResponse(buf.data(), 512, 0), 3) << size;
  }
  // One of the protocol's own length that does not fit the caller's buffer
  // stays queued, as before, and is taken by a buffer that holds it.
  ASSERT_TRUE(plant(q, KX_MSG_ANSWER, KX_MSG_TEXT_MAX, '\x01'));
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf.data(), 256, 50), -4);
  EXPECT_EQ(KxInterface::RecvResponse(&kind, buf.data(), 4095, 0), 4095);
  struct msqid_ds ds{};
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u);
}

TEST_F(KxWaits, PlantedLongMessagesDoNotStopCommandsOrPrintAnswers) {
  // The planted message comes between the client's flush and the answer.
  std::atomic<int> q{-1};
  FakeService s(root.service_key(), [&](FakeService& f, const Message& m) {
    plant(q, KX_MSG_ANSWER, 6000, m.type == KX_MSG_PRINT ? KX_KIND_PRN : KX_KIND_INFO);
    unsigned char id, code;
    if (request_of(m, &id, &code)) f.answer(KX_KIND_CMD, answer_frame(id, code));
    else f.answer_prn(KX_PRN_ANSWER{});
  });
  connect(s);
  q = s.queue();
  KxCommand c;
  c.CmdGetInfo();
  EXPECT_EQ(KxInterface::IO(c, 2000), 0);  // of another kind: dropped
  KX_PRN_PARAM param{};
  EXPECT_EQ(KxInterface::PrintParam(&param, 2000), 0);  // no printer answer: dropped
}

}  // namespace
