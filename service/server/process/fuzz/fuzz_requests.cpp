// Fuzz target of the service's whole request path: one queue message (any
// type the clients send, any kind, any bytes, any size the kernel takes)
// goes to the real service process (kkt 3, the real fiscal core, the drive
// simulator on the drive line); the service must stay alive, answer its own
// requests, and every answer frame it sends must carry a correct checksum.
//
// The input: byte 0 picks the message type (1 request, 3 bypass bytes,
// 5 print request, now and then a type above 5 that nobody reads, or one of
// the server's own answer types 2 and 4, planted as another process would),
// the rest is the message text (kind byte and data).
//
// Built with -fsanitize=fuzzer the file is a libFuzzer target (its corpus in
// fuzz/corpus).  Built without (KKT_FUZZ_DRIVER), it has its own driver: a
// corpus of valid messages of every code, made with the client's command
// builders, mutated at random for a bounded time, or written out as the
// libFuzzer corpus:
//   fuzz_requests [seconds] [seed]     exit status 0, or 1 with the input kept
//   fuzz_requests --corpus DIR
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxService.h"
#include "builder_rows.h"
#include "cmos.h"
#include "core_fixture.h"
#include "kkt/clock.h"
#include "kkt_test.h"

namespace {

using kkt::test::DeviceRoot;
using kkt::test::Process;
using kkt::test::wait_until;

constexpr size_t kMaxText = 8192;  // the kernel's default message limit
// The queue thread answers its own requests at once (a print request is
// bounded); within this, or the service is taken as stuck.  Below the 5 s
// that libFuzzer gives one input.
constexpr int kWaitMs = 3500;

struct Service {
  std::unique_ptr<DeviceRoot> root;
  Process fnsim;
  int queue = -1;
  pid_t server = -1;
  unsigned since_check = 0;
  unsigned long frames = 0;  // answer frames checked
  // answer-type messages this driver planted (the server may take them off
  // first): when they come back they are not the server's answers
  std::vector<std::string> planted;

  bool Start() {
    root = std::make_unique<DeviceRoot>();
    root->install_kkt();
    std::string link = root->path("/dev/ttyS3");
    fnsim = Process::start(kkt::test::bin_path("fnsim"), {"--link", link, "--time", "2026-12-21T10:00"},
                           root->path("/tmp/fnsim.out"));
    if (!wait_until([&] { return root->exists("/dev/ttyS3.ctl"); }, 10000)) return false;
    // a healthy image, so that the core serves (the factory reset would need
    // the drive before the line is up)
    coretest::MakeHealthyImage();
    if (!core::WriteCmosFile()) return false;
    Process kkt = Process::start(root->path("/home/user0/kkt/kkt"), {"3"}, root->path("/tmp/kkt.log"));
    int st = kkt.wait(30000);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
    queue = msgget(root->service_key(), 0);
    std::string pid = root->read_file("/home/user0/kx/server.lock");
    server = atoi(pid.c_str());
    return queue >= 0 && server > 0;
  }
  void Stop() {
    if (server > 0) kkt::test::stop_pid(server);
    fnsim.stop();
    root.reset();
  }
  [[noreturn]] void Fail(const char* why) {
    fprintf(stderr, "fuzz_requests: %s\n", why);
    if (root) fprintf(stderr, "fuzz_requests: server log:\n%s\n", root->read_file("/tmp/kkt_server.log").c_str());
    abort();
  }
  // Every answer waiting: an answer frame must carry its right checksum.
  bool TakeAnswers() {
    struct {
      long type;
      unsigned char text[kMaxText];
    } m;
    bool any = false;
    for (;;) {
      ssize_t n = msgrcv(queue, &m, sizeof m.text, KX_MSG_ANSWER, IPC_NOWAIT | MSG_NOERROR);
      if (n < 0) n = msgrcv(queue, &m, sizeof m.text, KX_MSG_BYPASS_OUT, IPC_NOWAIT | MSG_NOERROR);
      if (n < 0) return any;
      any = true;
      std::string got = std::to_string(m.type) + ":" + std::string((const char*)m.text, (size_t)n);
      auto own = std::find(planted.begin(), planted.end(), got);
      if (own != planted.end()) {
        planted.erase(own);
        continue;
      }
      if (n > KX_MSG_TEXT_MAX) Fail("an answer longer than the protocol allows");
      if (m.type == KX_MSG_ANSWER && n >= 7 && m.text[0] == KX_KIND_CMD && m.text[1] == KX_STX) {
        const unsigned char* f = m.text + 1;
        size_t len = (size_t)n - 1;
        unsigned sum = 0;
        for (size_t i = 0; i + 4 < len; ++i) sum += f[i];
        char want[5];
        snprintf(want, sizeof want, "%02X%02X", sum & 0xFF, (sum >> 8) & 0xFF);
        if (memcmp(want, f + len - 4, 4) != 0) Fail("an answer frame with a wrong checksum");
        ++frames;
      }
    }
  }
  // The service still answers a request of its own within the core's
  // longest block (a drive command's time-out).
  void CheckAlive() {
    if (!kkt::test::pid_alive(server)) Fail("the server process ended");
    KX_SERVICE_MSG m;
    m.type = KX_MSG_REQUEST;
    m.kind = KX_KIND_PING;
    if (!wait_until([&] { return msgsnd(queue, &m, 1, IPC_NOWAIT) == 0 || (TakeAnswers(), false); }, kWaitMs))
      Fail("the queue stays full");
    bool pong = wait_until([&] {
      struct {
        long type;
        unsigned char text[kMaxText];
      } a;
      for (;;) {
        ssize_t n = msgrcv(queue, &a, sizeof a.text, KX_MSG_ANSWER, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0) return false;
        if (n == 6 && a.text[0] == KX_KIND_PING) return true;
      }
    }, kWaitMs, 5);
    if (!pong) Fail("the service stopped answering");
  }
  void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    static const long kTypes[] = {KX_MSG_REQUEST, KX_MSG_BYPASS_IN, KX_MSG_PRINT};
    struct {
      long type;
      unsigned char text[kMaxText];
    } m;
    // mostly the types the service reads; now and then one nobody reads, or
    // one of the answer types
    if (data[0] % 16 == 15)
      m.type = 6 + data[0] / 16;
    else if (data[0] % 16 == 14)
      m.type = (data[0] / 16) % 2 ? KX_MSG_BYPASS_OUT : KX_MSG_ANSWER;
    else
      m.type = kTypes[data[0] % 3];
    size_t n = std::min(size - 1, kMaxText);
    if (n) memcpy(m.text, data + 1, n);
    if (m.type == KX_MSG_ANSWER || m.type == KX_MSG_BYPASS_OUT) {
      planted.push_back(std::to_string(m.type) + ":" + std::string((const char*)m.text, n));
      if (planted.size() > 64) planted.erase(planted.begin());
    }
    if (!wait_until([&] { return msgsnd(queue, &m, n, IPC_NOWAIT) == 0 || (TakeAnswers(), false); }, kWaitMs, 2))
      Fail("the queue stays full");
    uint64_t quiet_since = kkt_now_ms();
    while (kkt_now_ms() - quiet_since < 15) {
      if (TakeAnswers()) quiet_since = kkt_now_ms();
      kkt_sleep_ms(1);
    }
    if (++since_check >= 64) {
      since_check = 0;
      CheckAlive();
    }
  }
};

Service* g_service = nullptr;

Service& TheService() {
  if (!g_service) {
    g_service = new Service;
    signal(SIGPIPE, SIG_IGN);
    if (!g_service->Start()) g_service->Fail("the service does not start");
    atexit([] {
      g_service->CheckAlive();
      g_service->Stop();
      delete g_service;
      g_service = nullptr;
    });
  }
  return *g_service;
}

}  // namespace

// The service starts before the first input (its start is not an input's).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheService();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheService().Run(data, size);
  return 0;
}

#ifdef KKT_FUZZ_DRIVER
namespace {

std::vector<std::string> Corpus() {
  std::vector<std::string> out;
  auto add = [&](uint8_t type_pick, const std::string& text) { out.push_back(std::string(1, (char)type_pick) + text); };
  // a frame of every code the client builds
  for (const auto& row : kxrows::rows()) {
    KxCommand cmd;
    row.build(cmd);
    if (cmd.GetLength() > 0)
      add(0, std::string(1, (char)KX_KIND_CMD) + std::string(cmd.GetBuffer(), cmd.GetLength()));
  }
  // the real-time requests, NAK, the server's own requests
  for (char c : std::string("0123456789CQ")) add(0, std::string("\x01\x10", 2) + c);
  add(0, std::string("\x01\x15", 2));
  for (char k = 0; k <= 4; ++k)
    if (k != KX_KIND_CMD) add(0, std::string(1, k));
  // bypass bytes: a frame and a real-time request
  add(1, std::string(out.front().data() + 2, out.front().size() - 2));
  add(1, "\x10" "9");
  // print requests of every kind
  add(2, std::string("\x00", 1) + "TEXT\n\x1b" "E1BOLD\n<QR>12345</QR>\n");
  add(2, std::string("\x01\x00", 2) + "/tmp/none.bmp");
  add(2, std::string("\x02", 1) + "/tmp/none.txt" + std::string(1, '\0'));
  add(2, std::string("\x03\x01\x00\x04\x00\x00", 6));
  add(2, std::string("\x04\x00\x10\x00", 4) + "/tmp/none.bmp" + std::string(1, '\0'));
  add(2, std::string("\x05\x01\x00\x00\x00\x00", 6));
  // the server's own answer types planted by another process: a frame-like
  // answer, a full-size one, one longer than any reader takes, raw output
  add(14, std::string(1, (char)KX_KIND_CMD) + out.front().substr(2));
  add(14, std::string(1, (char)KX_KIND_CMD) + std::string(KX_MSG_DATA_MAX, 'A'));
  add(14, std::string(1, (char)KX_KIND_CMD) + std::string(kMaxText - 1, 'B'));
  add(30, std::string(KX_MSG_TEXT_MAX, 'C'));
  add(30, std::string(kMaxText, 'D'));
  return out;
}

std::string Mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
  int ops = 1 + (int)pick(4);
  for (int i = 0; i < ops; ++i) {
    switch (pick(8)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= (char)(1u << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = (char)pick(256);
        break;
      case 2: {  // control bytes of the protocol where they hurt most
        static const char kCtl[] = {0x02, 0x03, 0x10, 0x15, 0x1B, 0x1C, 0x1D, 0x00, (char)0xFF};
        s.insert(pick(s.size() + 1), 1, kCtl[pick(sizeof kCtl)]);
        break;
      }
      case 3:
        if (s.size() > 1) s.erase(pick(s.size()), 1 + pick(std::min<size_t>(s.size(), 32)));
        break;
      case 4:
        if (!s.empty()) {
          size_t at = pick(s.size()), len = 1 + pick(std::min<size_t>(s.size() - at, 64));
          s.insert(pick(s.size()), s.substr(at, len));
        }
        break;
      case 5: {  // splice with another entry
        const std::string& o = corpus[pick(corpus.size())];
        s = s.substr(0, pick(s.size() + 1)) + o.substr(pick(o.size()));
        break;
      }
      case 6:  // long messages
        s.append(pick(3) == 0 ? kMaxText + 1 - std::min(s.size(), kMaxText) : pick(600), (char)pick(256));
        break;
      default:
        if (!s.empty()) s.resize(pick(s.size()) + 1);
        break;
    }
  }
  if (s.size() > kMaxText + 1) s.resize(kMaxText + 1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--corpus") == 0) {
    std::vector<std::string> corpus = Corpus();
    for (size_t i = 0; i < corpus.size(); ++i) {
      char name[32];
      snprintf(name, sizeof name, "/msg-%03zu", i);
      std::ofstream(argv[2] + std::string(name), std::ios::binary) << corpus[i];
    }
    return 0;
  }
  int seconds = argc > 1 ? atoi(argv[1]) : 20;
  uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : (uint64_t)time(nullptr);
  const char* keep = getenv("KKT_FUZZ_OUT");
  std::string out_dir = keep && *keep ? keep : ".";
  fprintf(stderr, "fuzz_requests: seed %llu, %d s\n", (unsigned long long)seed, seconds);
  std::mt19937_64 rng(seed);
  std::vector<std::string> corpus = Corpus();
  // the last input is kept where a failure can be looked at again
  std::string last_path = out_dir + "/fuzz_requests.last";
  unsigned long runs = 0;
  uint64_t end = kkt_now_ms() + (uint64_t)seconds * 1000;
  for (const std::string& c : corpus) {
    std::ofstream(last_path, std::ios::binary) << c;
    LLVMFuzzerTestOneInput((const uint8_t*)c.data(), c.size());
    ++runs;
  }
  while (kkt_now_ms() < end) {
    std::string in = Mutate(corpus[rng() % corpus.size()], corpus, rng);
    std::ofstream(last_path, std::ios::binary) << in;
    LLVMFuzzerTestOneInput((const uint8_t*)in.data(), in.size());
    ++runs;
  }
  fprintf(stderr, "fuzz_requests: %lu inputs (%zu in the corpus), %lu answer frames checked, no fault\n", runs,
          corpus.size(), TheService().frames);
  return 0;
}
#endif
