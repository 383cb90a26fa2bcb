// An approved card payment (KAVRET driver, simulator answering at once)
// against its floor: the same request, ACKs and answer frames passed through a
// bare msgsnd/msgrcv loop with a module thread, measured in the same run.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "card.h"
#include "fr_testkit.h"
#include "kkt/clock.h"
#include "kkt_test.h"

namespace {

// System V layout: the leading long selects the message, and the lengths given to msgsnd and
// msgrcv count only text, not type.
struct Msg {
  long type;
  uint8_t text[4096];
};

class Env : public CardFiscalEnv {
 public:
  const char* KavretAttr(const char*) override { return nullptr; }
  int BankNoPickDoc() override { return 1; }
  void RunListRunner(FrNotifier*) override {}
  int Menu(FrNotifier*, const char*, const char* const*, int) override { return -1; }
};

// One exchange of the same frames on a private queue: request, ACK, answer, ACK.
double BareLoopUs(int rounds) {
  // One queue carries both directions: type 1 goes to the module thread, type 2 comes back, so
  // neither side takes its own messages.
  int q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  SAproto req, ans;
  req.AddText(0, "12345");
  req.AddText(4, "643");
  req.AddText(25, "1");
  for (auto [t, v] : std::initializer_list<std::pair<unsigned, const char*>>{
           {25, "1"}, {39, "1"}, {0, "12345"}, {10, "APPROVED 000001"}, {13, "AUTH01"}, {14, "RRN000000001"},
           {70, "REF-0001"}, {15, "00"}, {19, "APPROVED^"}, {28, "KAVRET-SIM"}, {90, "0218^slip^CARD SLIP~"}})
    ans.AddText(t, v);
  static Msg a, m;
  unsigned alen = 0;
  a.type = 2;
  // Serialised before the thread starts, as the thread sends a and alen by reference; the main
  // loop also parses with alen.
  ans.Serialize(a.text, 4096, &alen);
  std::thread module([&] {
    static Msg r;
    for (int i = 0; i < rounds; ++i) {
      msgrcv(q, &r, sizeof r.text, 1, MSG_NOERROR);  // request
      r.type = 2;
      r.text[0] = CARD_ACK;
      msgsnd(q, &r, 1, 0);
      msgsnd(q, &a, alen, 0);
      // Request and ACK are both type 1. They cannot be confused, because the queue is first-in
      // first-out within a type and the main loop sends the ACK before its next request.
      msgrcv(q, &r, sizeof r.text, 1, MSG_NOERROR);  // ACK
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    unsigned n = 0;
    m.type = 1;
    req.SetPartNumber(0);
    req.Serialize(m.text, 4096, &n);
    msgsnd(q, &m, n, 0);
    // The first receive takes the one-byte ACK, the second overwrites it with the answer frame
    // that is parsed below.
    msgrcv(q, &m, sizeof m.text, 2, MSG_NOERROR);
    msgrcv(q, &m, sizeof m.text, 2, MSG_NOERROR);
    SAproto back;
    back.Parse(m.text, alen);
    m.type = 1;
    m.text[0] = CARD_ACK;
    msgsnd(q, &m, 1, 0);
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / rounds;
  module.join();
  // A System V queue outlives its process unless removed; removal waits for the join because the
  // module may still be receiving the last ACK.
  msgctl(q, IPC_RMID, nullptr);
  return us;
}

void BM_CardPayment(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  mkdir(root.path("/data").c_str(), 0755);
  mkdir(root.path("/data/tmp").c_str(), 0755);
  Env env;
  Card_ResetState();
  Card_BindEnv(&env);
  frtest::RecordingNotifier ui;
  auto sim = kkt::test::Process::start(kkt::test::bin_path("cardsim"), {}, root.path("/tmp/cardsim.out"));
  // With flags 0 msgget only opens an existing queue, so this waits until the simulator has
  // created it.
  kkt::test::wait_until([&] { return msgget(root.card_key(), 0) >= 0; }, 10000);
  if (CardQueue_Init(&ui) != 0) {
    state.SkipWithError("no card queue");
    return;
  }
  double floor = BareLoopUs(200);
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    // Fresh empty buffers for each payment, prepared before the clock starts.
    char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
    auto t0 = std::chrono::steady_clock::now();
    int r = CardQueue_Operation(&ui, "123.45", 0, 0, amount, text, ref, t13, t14);
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    if (r != 0) state.SkipWithError("payment refused");
  }
  state.counters["floor_us"] = floor;
  state.counters["payment_us"] = n ? total / n : 0;
  // Ten payments totalling 20000 us against a floor of 50 us give 2000 / 50 = 40.
  state.counters["ratio"] = n && floor > 0 ? total / n / floor : 0;
  sim.stop(2000);
  // env is local to this function, so the binding must not outlive it.
  Card_BindEnv(nullptr);
}
// A fixed count keeps the library from calling the function repeatedly to find one, which would
// start a new simulator each time.
BENCHMARK(BM_CardPayment)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
