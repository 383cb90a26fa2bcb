// The KAVRET driver against the card-module simulator on a private card
// queue; the 5 s and 45 s limits run on the project clock, scaled.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <thread>

#include "card_test.h"

namespace {

using cardtest::Bound;
using frtest::Utf8;

// A payment request as the driver builds it.
void Payment(SAproto& r, const char* amount = "12345") {
  // Three fields of 3 header bytes plus 5, 3 and 1 value bytes make a list of 18 bytes. With 3
  // bytes in front and a 2-byte CRC the frame has 23, the size the drained-queue test expects.
  r.AddText(0, amount);
  r.AddText(4, "643");
  r.AddText(25, "1");
}

// Times are on the project clock, 20 ms to one real ms, so a limit of 45000 takes 2.25 real
// seconds. The counts are numbers of substring matches in the simulator's log, and 0 demands that
// the text is absent.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> args;
  int result;
  uint64_t minElapsed, maxElapsed;  // project-clock ms
  std::vector<std::pair<std::string, int>> counts;  // log line -> times
};

// Each row plays one script of the module and checks both ends: the driver's result and the
// control bytes the module received. Results are 0 for an answer, -1 for a failed exchange and -2
// after a third bad frame. The busy row waits 4 x 700 real ms, or 56 s of project time; it passes
// because each frame restarts the 45 s limit, a single gap being 14 s.
TEST(CardExchange, SimulatorScripts) {
  const ExchangeCase cases[] = {
      {"approved", {"--script", "answer"}, 0, 0, 20000, {{"FRAMES 1", 1}, {"GOT EOT", 0}, {"GOT ACK", 1}}},
      {"nak ends at once, no resend", {"--script", "nak"}, -1, 0, 20000, {{"SENT NAK", 1}, {"GOT EOT", 1}, {"REQ", 0}}},
      {"no ack within 5 s", {"--script", "noack"}, -1, 5000, 15000, {{"IGNORED FRAME", 1}, {"GOT EOT", 1}}},
      {"two bad frames NAKed", {"--script", "bad,bad,answer"}, 0, 0, 10000, {{"GOT NAK", 2}, {"GOT EOT", 0}}},
      {"third bad frame", {"--script", "bad,bad,bad"}, -2, 0, 10000, {{"GOT NAK", 2}, {"GOT EOT", 1}}},
      {"oversized message is a bad frame", {"--script", "oversize,answer"}, 0, 0, 10000, {{"GOT NAK", 1}}},
      {"busy frames past 45 s", {"--script", "busy:700,busy:700,busy:700,busy:700,answer"}, 0, 46000, 200000,
       {{"GOT ACK", 5}, {"GOT EOT", 0}}},
      {"45 s of silence", {"--script", "silence"}, -1, 45000, 60000, {{"GOT EOT", 1}}},
      {"answer in three parts", {"--script", "answer:3"}, 0, 0, 10000, {{"GOT ACK", 3}, {"GOT EOT", 0}}},
      {"module ends with EOT", {"--script", "eot"}, -1, 0, 10000, {{"GOT EOT", 1}}},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bound b;
    b.Start(c.args);
    SAproto r;
    Payment(r);
    // Start has opened the queue, which stops and starts the UI once already, so the counters
    // begin again for the exchange.
    b.ui.stops = b.ui.starts = 0;
    uint64_t t0 = kkt_now_ms();
    EXPECT_EQ(c.result, CardQueue_Exchange(&b.ui, &r));
    uint64_t took = kkt_now_ms() - t0;
    EXPECT_GE(took, c.minElapsed);
    EXPECT_LE(took, c.maxElapsed);
    // This is real time, not scaled: the simulator is another process and needs a moment to log
    // the last ACK or EOT.
    usleep(100000);  // what the module still gets
    for (const auto& [line, n] : c.counts) EXPECT_EQ(n, b.Count(line)) << line << "\n" << b.Log();
    // the UI stopped and the mutex held once, both given back
    EXPECT_EQ(1, b.ui.stops);
    EXPECT_EQ(1, b.ui.starts);
    EXPECT_EQ(1, b.env.locks.load());
    EXPECT_EQ(1, b.env.unlocks.load());
    if (c.result == 0) {
      EXPECT_EQ(1, r.GetInt(39));
      EXPECT_STREQ("KAVRET-SIM", CardQueue_GetName());
    }
  }
}

TEST(CardExchange, TwoPartRequestAndHeldMutex) {
  Bound b;
  b.Start({"--script", "answer"});
  SAproto r;
  Payment(r);
  // The list grows to 18 + 3 + 5000 = 5021 bytes. One 4096-byte frame holds at most 4091 of them,
  // so the request goes out in two parts.
  std::string big(5000, 'z');
  r.AddField(13, big.data(), static_cast<unsigned>(big.size()));
  // another thread's fiscal command waits for the whole exchange
  std::atomic<bool> inside{false};
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go) usleep(100);
    while (!b.env.held) usleep(100);
    // The thread arrives here while the exchange holds the mutex, so this call has to block.
    // TestEnv clears held before it releases the lock; reading true below would mean that a fiscal
    // command got in during the exchange.
    FR_Lock();
    inside = b.env.held.load();
    FR_Unlock();
  });
  go = true;
  EXPECT_EQ(0, CardQueue_Exchange(&b.ui, &r));
  // The join must come before inside is read, or the thread might not have stored its result yet.
  other.join();
  EXPECT_FALSE(inside.load());
  EXPECT_EQ(1, b.Count("PART 1"));
  EXPECT_EQ(1, b.Count("FRAMES 2"));
}

TEST(CardExchange, EmptyLastFieldIsApproved) {
  Bound b;
  // The option ends the answer with a field that has a tag and no value. A parser that insisted on
  // value bytes would NAK the frame and lose an approved payment.
  b.Start({"--field", "71="});
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  EXPECT_EQ(0, CardQueue_Operation(&b.ui, "5.00", 0, 0, amount, text, ref, t13, t14));
  EXPECT_STREQ("5.00", amount);
  EXPECT_EQ(0, b.Count("GOT NAK"));
}

// An approval copies the answer into the caller's buffers and stores the slip for a later print
// call; nothing is printed or shown here.
TEST(CardQueueOps, PaymentFillsOutputsAndKeepsTheSlip) {
  Bound b;
  b.Start({});
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  EXPECT_EQ(0, CardQueue_Operation(&b.ui, "123.45", 0, 0, amount, text, ref, t13, t14));
  EXPECT_STREQ("123.45", amount);
  EXPECT_STREQ("APPROVED 000001", text);
  EXPECT_STREQ("AUTH01", t13);
  EXPECT_STREQ("RRN000000001", t14);
  EXPECT_STREQ("REF-0001", ref);
  // The request carries kopecks without a point, 123.45 as 12345, while the caller gets the amount
  // back with the point.
  EXPECT_EQ(1, b.Count("REQ 0=12345 4=643 25=1"));
  struct stat st;
  ASSERT_EQ(0, stat(b.root.path("/data/tmp/uni_check.dat").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(b.ui.Shown().empty());
}

// The amount returned is the one the module approved: a request for 700 answered with 0=7 gives
// 0.07. With a reference, tag 25 becomes 4, the plain code (1 or 30) moves to tag 34 and the
// reference goes into 70. A currency_id of four digits is ignored in favour of 643.
TEST(CardQueueOps, AmountsRequestsAndRefusal) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    std::map<std::string, std::string> attrs;
    int kind, withRef;
    const char* ref;
    int result;
    const char* outAmount;
    const char* logged;
  };
  const Case cases[] = {
      {"7 kopecks", {"--field", "0=7"}, {}, 0, 0, "", 0, "0.07", "REQ 0=700 4=643 25=1"},
      {"payment by reference", {}, {}, 0, 1, "R77", 0, "7.00", "REQ 0=700 4=643 1=700 70=R77 34=1 25=4"},
      {"refund code 30", {}, {{"reverse_oper_code", "30"}}, 2, 0, "", 0, "7.00", "REQ 0=700 4=643 1=700 25=30"},
      {"refund by reference", {}, {{"reverse_oper_code", "30"}}, 2, 1, "R9", 0, "7.00",
       "REQ 0=700 4=643 1=700 34=30 70=R9 25=4"},
      {"four-letter currency ignored", {}, {{"currency_id", "9999"}}, 0, 0, "", 0, "7.00", "4=643 25=1"},
      {"currency taken", {}, {{"currency_id", "840"}}, 0, 0, "", 0, "7.00", "4=840 25=1"},
      {"declined", {"--decline"}, {}, 0, 0, "", -1, "", "25=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bound b;
    b.env.attrs = c.attrs;
    b.Start(c.sim);
    char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
    snprintf(ref, sizeof ref, "%s", c.ref);
    EXPECT_EQ(c.result, CardQueue_Operation(&b.ui, "7", c.kind, c.withRef, amount, text, ref, t13, t14));
    EXPECT_STREQ(c.outAmount, amount);
    // A count of exactly one also shows that the request was not sent a second time. Some rows
    // give just the end of the line, which is enough for a substring match.
    EXPECT_EQ(1, b.Count(c.logged)) << b.Log();
    if (c.result != 0) {
      auto shown = b.ui.Shown();
      ASSERT_EQ(1u, shown.size());
      EXPECT_EQ("ОТКЛОНЕНО", shown[0].title);
      // The box is built from the status, the code and the module's text; the caller's text buffer
      // stays empty on a refusal.
      EXPECT_EQ("СТАТУС: 0\nКОД: 05\nDECLINED BY ISSUER", shown[0].text);
      EXPECT_STREQ("", text);
    }
  }
  Bound b;
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  b.Start({});
  // Kind 5 has no request code, so it is refused before a frame is built and the log holds no REQ.
  EXPECT_EQ(-1, CardQueue_Operation(&b.ui, "7", 5, 0, amount, text, ref, t13, t14));
  ASSERT_EQ(1u, b.ui.Shown().size());
  EXPECT_EQ("Операция код 5 не поддерживается карточным модулем", b.ui.Shown()[0].text);
  EXPECT_EQ(0, b.Count("REQ"));
}

TEST(CardQueueOps, CancelNamesTheModuleAndServiceMenu) {
  Bound b;
  b.Start({});
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  // The payment must come first: its answer supplies the codes, the reference and the module name
  // that the cancel request sends in tags 13, 14, 70 and 28.
  ASSERT_EQ(0, CardQueue_Operation(&b.ui, "10", 0, 0, amount, text, ref, t13, t14));
  EXPECT_EQ(0, CardQueue_Cancel(&b.ui, "10", ref, t13, t14));
  EXPECT_EQ(1, b.Count("REQ 0=1000 4=643 25=53 13=AUTH01 14=RRN000000001 28=KAVRET-SIM 70=REF-0001")) << b.Log();
  // The choices count from 1, one for each of the six items, and -1 leaves the menu.
  b.env.menuAnswers = {1, 2, 3, 4, 5, 6, -1};
  CardQueue_ServiceMenu(&b.ui);
  EXPECT_EQ("KAVRET", b.env.menuTitle);
  ASSERT_EQ(6u, b.env.menuItems.size());
  EXPECT_EQ("ПРОВ.СОЕДИНЕНИЯ", Utf8(b.env.menuItems[4]));
  // The added newline makes the whole end of the line match, so a request with further fields
  // would not be counted.
  for (const char* l : {"REQ 25=63 65=40", "REQ 25=63 65=20", "REQ 25=63 65=21", "REQ 25=59", "REQ 25=26",
                        "REQ 25=63 65=30"})
    EXPECT_EQ(1, b.Count(std::string(l) + "\n")) << l << "\n" << b.Log();
  // each service answer's slip printed (records of type 218), the file gone
  EXPECT_EQ(6u, b.port.texts.size());
  EXPECT_FALSE(b.root.exists("/data/tmp/uni_check.dat"));
  EXPECT_FALSE(b.root.exists("/data/tmp/r.tmp"));
}

TEST(CardQueueSafety, QueueChecksAndBoundedWaits) {
  {
    Bound b;  // nobody made the queue: 10 s, then unavailable
    uint64_t t0 = kkt_now_ms();
    // Nobody creates the queue, so Init polls until its 10 s are over, which is half a real second
    // here.
    EXPECT_EQ(-1, CardQueue_Init(&b.ui));
    EXPECT_GE(kkt_now_ms() - t0, 10000u);
    EXPECT_LE(kkt_now_ms() - t0, 20000u);
    SAproto r;
    Payment(r);
    EXPECT_EQ(-1, CardQueue_Exchange(&b.ui, &r));
    // An exchange without an open queue fails before it asks for the mutex.
    EXPECT_EQ(0, b.env.locks.load());
  }
  {
    Bound b;  // a queue others may write is refused
    // Mode 0622 lets group and others write, and whoever can write could put an answer into the
    // queue.
    int q = msgget(b.root.card_key(), IPC_CREAT | 0622);
    ASSERT_GE(q, 0);
    EXPECT_EQ(-1, CardQueue_Init(&b.ui));
    msgctl(q, IPC_RMID, nullptr);
  }
  {
    Bound b;  // made by another user
    int q = msgget(b.root.card_key(), IPC_CREAT | 0600);
    ASSERT_GE(q, 0);
    // Expecting a uid one above our own makes the test's queue look foreign without a second user.
    // The setting is put back below so that later tests can open their queues.
    CardQueue_SetExpectedUid(geteuid() + 1);
    EXPECT_EQ(-1, CardQueue_Init(&b.ui));
    CardQueue_SetExpectedUid(static_cast<uid_t>(-1));
    msgctl(q, IPC_RMID, nullptr);
  }
  {
    Bound b;  // our own untaken request is drained; a dead module: EOT after the ACK window
    int q = msgget(b.root.card_key(), IPC_CREAT | 0600);
    ASSERT_GE(q, 0);
    ASSERT_EQ(0, CardQueue_Init(&b.ui));
    // Requests travel as message type 1, so this message looks like one that an earlier run sent
    // and no module took.
    struct { long type; char text[8]; } m = {1, "stale"};
    ASSERT_EQ(0, msgsnd(q, &m, 5, 0));
    SAproto r;
    Payment(r);
    EXPECT_EQ(-1, CardQueue_Exchange(&b.ui, &r));
    struct { long type; uint8_t text[4096]; } got;
    // Messages of one type come out in the order they were sent: first the 23-byte request, then
    // the single EOT byte. The stale one is no longer there.
    ASSERT_EQ(ssize_t(23), msgrcv(q, &got, sizeof got.text, 1, IPC_NOWAIT));
    EXPECT_EQ(2, got.text[0]);  // the new request frame, not the stale one
    ASSERT_EQ(ssize_t(1), msgrcv(q, &got, sizeof got.text, 1, IPC_NOWAIT));
    EXPECT_EQ(CARD_EOT, got.text[0]);
    // a full queue: the send gives up after the window
    struct msqid_ds ds;
    // IPC_SET writes the owner and mode along with the size limit, so the structure has to be
    // filled by IPC_STAT first.
    ASSERT_EQ(0, msgctl(q, IPC_STAT, &ds));
    // With room for 8 bytes the 23-byte frame can never fit. The send has to give up by the clock
    // instead of blocking in msgsnd.
    ds.msg_qbytes = 8;
    ASSERT_EQ(0, msgctl(q, IPC_SET, &ds));
    uint64_t t0 = kkt_now_ms();
    EXPECT_EQ(-1, CardQueue_Exchange(&b.ui, &r));
    EXPECT_GE(kkt_now_ms() - t0, 5000u);
    EXPECT_LE(kkt_now_ms() - t0, 30000u);
    // Stops and starts are compared over the whole scope, including Init, so each failure path
    // must have given the UI back.
    EXPECT_EQ(b.ui.stops, b.ui.starts);
    EXPECT_EQ(b.env.locks.load(), b.env.unlocks.load());
    msgctl(q, IPC_RMID, nullptr);
  }
}

// The control socket changes the simulator's behaviour between payments without restarting it, so
// the open queue stays in use.
TEST(CardExchange, ScriptsByControlSocket) {
  Bound b;
  std::string ctl = b.root.path("/tmp/cardsim.ctl");
  b.Start({"--control", ctl});
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  EXPECT_EQ(0, CardQueue_Operation(&b.ui, "1", 0, 0, amount, text, ref, t13, t14));
  EXPECT_EQ("ok", kkt::test::control_line(ctl, "decline on"));
  EXPECT_EQ(-1, CardQueue_Operation(&b.ui, "1", 0, 0, amount, text, ref, t13, t14));
  EXPECT_EQ("ok", kkt::test::control_line(ctl, "decline off"));
  EXPECT_EQ("ok", kkt::test::control_line(ctl, "script bad,bad,bad"));
  SAproto r;
  Payment(r);
  EXPECT_EQ(-2, CardQueue_Exchange(&b.ui, &r));
  // The payment, the refusal and the exchange with three bad frames make three requests; a NAK
  // asks for the frame again and is not a new request.
  EXPECT_EQ("requests=3", kkt::test::control_line(ctl, "status"));
  EXPECT_EQ("error unknown command", kkt::test::control_line(ctl, "explode"));
}

TEST(CardQueueSafety, ModuleKilledMidPayment) {
  for (bool removeQueue : {false, true}) {
    SCOPED_TRACE(removeQueue ? "queue removed" : "queue left");
    Bound b;
    // The module takes the request and then stays busy for 300 real ms, which gives the other
    // thread time to kill it before the answer.
    b.Start({"--script", "busy:300,answer"});
    std::thread killer([&] {
      kkt::test::wait_until([&] { return b.Count("REQ") == 1; }, 10000);
      b.sim.kill_hard();
      // A killed simulator cannot remove its queue, so the test does it. Calling msgget without
      // IPC_CREAT finds the existing queue and makes no new one.
      if (removeQueue) msgctl(msgget(b.root.card_key(), 0), IPC_RMID, nullptr);
    });
    char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
    b.ui.stops = b.ui.starts = 0;
    uint64_t t0 = kkt_now_ms();
    EXPECT_EQ(-1, CardQueue_Operation(&b.ui, "50", 0, 0, amount, text, ref, t13, t14));
    killer.join();
    // The driver waits out the full 45 s of silence even when the queue has vanished, and then
    // reports a link error with no amount and no slip.
    EXPECT_GE(kkt_now_ms() - t0, 45000u);
    EXPECT_LE(kkt_now_ms() - t0, 90000u);
    EXPECT_STREQ("", amount);
    ASSERT_EQ(1u, b.ui.Shown().size());
    EXPECT_EQ("Ошибка связи с модулем обслуживания карт", b.ui.Shown()[0].text);
    EXPECT_EQ(1, b.ui.stops);
    EXPECT_EQ(1, b.ui.starts);
    EXPECT_EQ(b.env.locks.load(), b.env.unlocks.load());
    EXPECT_FALSE(b.root.exists("/data/tmp/uni_check.dat"));
  }
}

TEST(CardQueueSafety, UnprintedSlipOfferedAtStart) {
  for (int answer : {FR_YES, FR_NO}) {
    Bound b;
    // The slip and the answer must be in place before Start, because CardQueue_Init is what finds
    // the file and asks.
    b.root.write_file("/data/tmp/uni_check.dat", "0218^a^SLIP TEXT~");
    b.ui.answers = {answer};
    b.Start({});
    auto shown = b.ui.Shown();
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ КАРТОЧНЫЙ СЛИП!\n\nНАПЕЧАТАТЬ?", shown[0].text);
    EXPECT_EQ(answer == FR_YES ? 1u : 0u, b.port.texts.size());
    // The file goes with either reply: after printing on yes, unprinted on no, so the question
    // does not return at the next start.
    EXPECT_FALSE(b.root.exists("/data/tmp/uni_check.dat"));
  }
}

}  // namespace
