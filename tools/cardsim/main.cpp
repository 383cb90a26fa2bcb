// cardsim: stands in for the KAVRET card module on the card queue, or for the
// file-exchange card program.
//
// Queue mode (default): creates the card queue (KKT_CARD_KEY, mode 0600 or
// --mode), takes the application's messages (type 1) and answers with type 2.
// Every request frame is acknowledged (a bad one NAKed) unless the request's
// script says otherwise; a complete request is logged ("REQ tag=value ...")
// and its script's answer steps run.  See tools/cardsim/README.md.
//
// File mode (KKT_CARDSIM_FILE set): started by the file-exchange driver with
// the command words as arguments; logs "RUN word ..." to KKT_CARDSIM_LOG and
// copies KKT_CARDSIM_FILE to /data/tmp/e and KKT_CARDSIM_BMP (when set) to
// /data/tmp/check.bmp under the device root; KKT_CARDSIM_EXIT is its exit code.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "saproto.h"

namespace {

// The two message types keep the directions apart on one queue: Receive asks for type 1, so the
// simulator cannot pick up its own type 2 answers.
constexpr long kToModule = 1, kToApp = 2;
constexpr uint8_t ACK = 0x06, NAK = 0x15, EOT = 0x04;

// Laid out as msgsnd and msgrcv require, with the long type first. The sizes passed to them count
// the text alone, not the type.
struct Msg {
  long type;
  uint8_t text[70000];
};

int g_qid = -1;
FILE* g_log = nullptr;
// Set by the signal handler and polled by Send, Receive and the main loop, so main still gets to
// remove the queue before it exits.
volatile sig_atomic_t g_stop = 0;

// Flushes after each line, so a test following the file sees an event as soon as it happens.
// Without --log nothing is written.
void Log(const std::string& line) {
  if (!g_log) return;
  fprintf(g_log, "%s\n", line.c_str());
  fflush(g_log);
}

void OnSignal(int) { g_stop = 1; }

// Blocks while the queue is full. An interrupted msgsnd is repeated unless a stop was requested;
// any other error, such as a removed queue, gives false.
bool Send(const uint8_t* data, size_t n) {
  static Msg m;
  m.type = kToApp;
  memcpy(m.text, data, n);
  while (msgsnd(g_qid, &m, n, 0) != 0) {
    if (errno != EINTR || g_stop) return false;
  }
  return true;
}
void SendByte(uint8_t b) { Send(&b, 1); }

// Next message of the application within ms (-1 forever); its length, or -1.
long Receive(Msg& m, int ms) {
  // A negative ms is turned into 0 just to keep the cast valid; the deadline is not looked at in
  // that case.
  uint64_t deadline = kkt_monotonic_ms() + static_cast<uint64_t>(ms < 0 ? 0 : ms);
  for (;;) {
    // msgrcv has no timeout, so the wait is a poll every 2 ms. MSG_NOERROR cuts an overlong
    // message to the buffer instead of leaving it stuck on the queue with an error. The queue is
    // tried before the deadline is tested, so ms = 0 still makes one attempt.
    ssize_t n = msgrcv(g_qid, &m, sizeof m.text, kToModule, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) return n;
    if (errno != ENOMSG && errno != EINTR) return -1;
    if (g_stop || (ms >= 0 && kkt_monotonic_ms() >= deadline)) return -1;
    usleep(2000);
  }
}

std::string Name(uint8_t b) {
  return b == ACK ? "ACK" : b == NAK ? "NAK" : b == EOT ? "EOT" : "BYTE" + std::to_string(b);
}

// Waits for the application's reply to a frame we sent; logs it.
int WaitReply(int ms = 5000) {
  // The result is the byte itself for a one-byte message, -1 for no reply and -2 for anything
  // longer. A frame that arrives here is consumed and logged by its length; the main loop will not
  // see it.
  static Msg m;
  long n = Receive(m, ms);
  if (n < 0) { Log("GOT NOTHING"); return -1; }
  if (n == 1) { Log("GOT " + Name(m.text[0])); return m.text[0]; }
  Log("GOT FRAME " + std::to_string(n));
  return -2;
}

// Filled from the command line by main and changed later by ServeControl. A requests value of 0
// means no limit.
struct Options {
  std::vector<std::string> scripts;      // one per request, the last repeats
  std::vector<std::pair<int, std::string>> fields;
  std::vector<int> dropped;
  bool decline = false;
  int requests = 0;
};

// Drops empty pieces: "busy:100,,answer" gives "busy:100" and "answer". After the last piece b is
// s.size(), so a becomes size + 1 and the loop ends.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find(sep, a);
    if (b == std::string::npos) b = s.size();
    if (b > a) out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

std::string Text(const uint8_t* v, unsigned n) { return std::string(reinterpret_cast<const char*>(v), n); }

// Builds the answer in three passes whose order matters: defaults, then drops, then overrides. A
// tag named by both --drop and --field is therefore present, with the --field value.
void BuildAnswer(const Options& o, const SAproto& req, SAproto& ans) {
  std::vector<std::pair<int, std::string>> f;
  // A missing tag and an empty one both give an empty string, which is why the defaults below test
  // for empty.
  auto get = [&](int tag) {
    unsigned n = 0;
    const uint8_t* v = req.GetField(static_cast<unsigned>(tag), &n);
    return v ? Text(v, n) : std::string();
  };
  f.push_back({25, get(25)});
  if (!o.decline) {
    f.push_back({39, "1"});
    f.push_back({0, get(0)});
    f.push_back({10, "APPROVED 000001"});
    f.push_back({13, get(13).empty() ? "AUTH01" : get(13)});
    f.push_back({14, get(14).empty() ? "RRN000000001" : get(14)});
    f.push_back({70, get(70).empty() ? "REF-0001" : get(70)});
    f.push_back({15, "00"});
    f.push_back({19, "APPROVED^"});
    f.push_back({28, "KAVRET-SIM"});
    f.push_back({90, "0218^slip^CARD SLIP\nAMOUNT " + get(0) + "\n~"});
  } else {
    f.push_back({39, "0"});
    f.push_back({15, "05"});
    f.push_back({19, "DECLINED BY ISSUER^ref"});
    f.push_back({28, "KAVRET-SIM"});
  }
  // i-- hands erase the current index and steps back, so the element that slides into the gap is
  // tested too. At index 0 the unsigned i wraps round and ++i brings it back to 0.
  for (int d : o.dropped)
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i].first == d) f.erase(f.begin() + static_cast<long>(i--));
  // Overrides run in the order given and replace the first match, so the last value set for a tag
  // wins. A tag not yet present is appended.
  for (const auto& [tag, value] : o.fields) {
    bool done = false;
    for (auto& e : f)
      if (e.first == tag) { e.second = value; done = true; break; }
    if (!done) f.push_back({tag, value});
  }
  for (const auto& [tag, value] : f) ans.AddField(static_cast<unsigned>(tag), value.data(), static_cast<unsigned>(value.size()));
}

// Sends one record as one or more frames, waiting for an ACK after each. With parts above 1 the
// frame limit is shrunk to force a split: a Length() of 300 and 3 parts give (300 + 36) / 3 + 16 =
// 128 bytes, and never less than 40.
void SendRecord(SAproto& rec, unsigned parts) {
  unsigned cap = 4096;
  if (parts > 1) {
    cap = (rec.Length() + 12 * parts) / parts + 16;
    if (cap < 40) cap = 40;
  }
  static uint8_t frame[8192];
  rec.SetPartNumber(0);
  int res;
  do {
    unsigned n = 0;
    res = rec.Serialize(frame, cap, &n);
    if (res < 0) { Log("SERIALIZE FAILED"); return; }
    Send(frame, n);
    // A NAK, a timeout or a frame in place of the ACK abandons the remaining parts; nothing is
    // sent again.
    if (WaitReply() != ACK) return;
  } while (res > 0);
}

// Runs the answer steps in order after a complete request. "busy:500,answer:2,eot" sleeps 500 ms,
// sends the busy frame and waits for the reply, sends the answer with a two-part limit, then EOT.
// A missing number counts as 0.
void RunAnswer(const Options& o, const std::string& script, const SAproto& req) {
  for (const std::string& step : Split(script, ',')) {
    std::string word = step, arg;
    size_t c = step.find(':');
    if (c != std::string::npos) { word = step.substr(0, c); arg = step.substr(c + 1); }
    // The main loop has already acted on these words while the request was arriving.
    if (word == "nak" || word == "noack" || word == "ackpart1") continue;  // request-side steps
    if (word == "busy") {
      usleep(static_cast<useconds_t>(atoi(arg.c_str())) * 1000);
      const uint8_t busy[] = {0x02, 0x05, 0x00, 0x19, 0x02, 0x00, 0x32, 0x31, 0xA5, 0xC2};
      Send(busy, sizeof busy);
      WaitReply();
    } else if (word == "wait") {
      usleep(static_cast<useconds_t>(atoi(arg.c_str())) * 1000);
    } else if (word == "bad") {
      // The busy frame with one byte changed, 0x32 for 0x31, and the last two bytes left as they
      // were.
      uint8_t f[] = {0x02, 0x05, 0x00, 0x19, 0x02, 0x00, 0x32, 0x32, 0xA5, 0xC2};
      Send(f, sizeof f);
      WaitReply();
    } else if (word == "oversize") {
      static uint8_t big[5000];
      // 5000 bytes, above the 4096-byte limit SendRecord uses for an unsplit answer.
      memset(big, 0x02, sizeof big);
      Send(big, sizeof big);
      WaitReply();
    } else if (word == "answer") {
      SAproto ans;
      BuildAnswer(o, req, ans);
      SendRecord(ans, arg.empty() ? 1 : static_cast<unsigned>(atoi(arg.c_str())));
    } else if (word == "eot") {
      SendByte(EOT);
    } else if (word == "silence") {
      // Ends the whole script, so steps written after "silence" do not run.
      return;
    } else {
      // An unknown word is logged and skipped; the later steps still run.
      Log("UNKNOWN STEP " + word);
    }
  }
}

std::string Describe(const SAproto& r) {
  std::string s = "REQ";
  for (unsigned i = 0; i < r.FieldCount(); ++i) {
    unsigned n = 0, tag = 0;
    const uint8_t* v = r.GetFieldAt(i, &n, &tag);
    s += " " + std::to_string(tag) + "=" + Text(v, n);
  }
  return s;
}

int FileMode(int argc, char** argv) {
  const char* logp = getenv("KKT_CARDSIM_LOG");
  if (logp && *logp) {
    // Opened for append, so successive runs of the program collect in one log.
    FILE* f = fopen(logp, "a");
    if (f) {
      std::string line = "RUN";
      for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
      fprintf(f, "%s\n", line.c_str());
      fclose(f);
    }
  }
  // A variable that is unset or empty, or a source that cannot be opened, leaves the destination
  // as it was.
  auto copy = [](const char* from, const char* fixed) {
    if (!from || !*from) return;
    FILE* in = fopen(from, "rb");
    if (!in) return;
    // card data: 0600, written beside and renamed into place
    std::string to = kkt::path(fixed), tmp = to + ".sim";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    char buf[4096];
    size_t n;
    while (out && (n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    if (out) {
      // The order matters: fflush hands the buffered data to the kernel, fsync puts it on disk,
      // and only then does the rename replace the old file, so a reader finds either the old
      // content or the complete new one.
      fflush(out);
      fsync(fileno(out));
      fclose(out);
      rename(tmp.c_str(), to.c_str());
    }
    fclose(in);
  };
  copy(getenv("KKT_CARDSIM_FILE"), "/data/tmp/e");
  copy(getenv("KKT_CARDSIM_BMP"), "/data/tmp/check.bmp");
  const char* code = getenv("KKT_CARDSIM_EXIT");
  return code ? atoi(code) : 0;
}

// Control socket: one line per connection, one answer line.
//   script STEPS     the script of every following request
//   decline on|off   refuse or approve
//   field TAG=VALUE  replace or append an answer field
//   status           "requests=N"
int g_ctl = -1;

// The listening socket is non-blocking because the main loop tries accept on each pass and must go
// on at once when nobody is connecting.
int OpenControl(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path has to fit together with its terminating NUL, which the memcpy below copies as well.
  if (path.size() >= sizeof a.sun_path) { close(s); return -1; }
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  // A socket file left by an earlier run would make bind fail.
  unlink(path.c_str());
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) { close(s); return -1; }
  chmod(path.c_str(), 0600);
  return s;
}

// Takes at most one connection per call. It runs between messages, so a command sent while an
// answer script is running waits until that script ends.
void ServeControl(Options& o, int served) {
  if (g_ctl < 0) return;
  int c = accept4(g_ctl, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  std::string line;
  char ch;
  uint64_t end = kkt_monotonic_ms() + 1000;
  while (line.size() < 4096 && kkt_monotonic_ms() < end) {
    ssize_t n = read(c, &ch, 1);
    if (n == 1) { if (ch == '\n') break; line += ch; continue; }
    if (n == 0) break;
    if (errno != EAGAIN && errno != EINTR) break;
    usleep(1000);
  }
  std::string answer = "ok";
  size_t sp = line.find(' ');
  // Without a space sp is npos, so the whole line is the command and arg stays empty.
  std::string cmd = line.substr(0, sp), arg = sp == std::string::npos ? "" : line.substr(sp + 1);
  if (cmd == "script" && !arg.empty()) {
    o.scripts.assign(static_cast<size_t>(served), o.scripts.empty() ? arg : o.scripts.back());
    // The new script must land at index served, because the main loop picks by that number. With
    // served = 3, entries 0 to 2 are filler and the fourth request onward uses the new one;
    // scripts still queued from the command line are discarded.
    o.scripts.push_back(arg);
  } else if (cmd == "decline") {
    // Any word other than "on" switches back to approving.
    o.decline = arg == "on";
  } else if (cmd == "field" && arg.find('=') != std::string::npos) {
    o.fields.push_back({atoi(arg.substr(0, arg.find('=')).c_str()), arg.substr(arg.find('=') + 1)});
  } else if (cmd == "status") {
    answer = "requests=" + std::to_string(served);
  } else {
    answer = "error unknown command";
  }
  Log("CONTROL " + line);
  answer += "\n";
  (void)!write(c, answer.data(), answer.size());
  close(c);
}

void Usage() {
  fprintf(stderr,
          "usage: cardsim [--mode 0600] [--log FILE] [--script STEPS]... [--decline]\n"
          "               [--field TAG=VALUE]... [--drop TAG]... [--requests N] [--control SOCKET]\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the options are parsed, since in file mode the arguments are the driver's
  // command words and not options.
  if (getenv("KKT_CARDSIM_FILE")) return FileMode(argc, argv);
  Options o;
  int mode = 0600;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value after an option and moves i past it; a missing value prints the usage and
    // exits with 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) { Usage(); exit(2); }
      return argv[++i];
    };
    if (a == "--mode") mode = static_cast<int>(strtol(next().c_str(), nullptr, 8));
    else if (a == "--log") g_log = fopen(next().c_str(), "a");
    else if (a == "--script") o.scripts.push_back(next());
    else if (a == "--decline") o.decline = true;
    else if (a == "--control") {
      g_ctl = OpenControl(next());
      if (g_ctl < 0) { perror("cardsim: control socket"); return 1; }
    }
    else if (a == "--requests") o.requests = atoi(next().c_str());
    else if (a == "--drop") o.dropped.push_back(atoi(next().c_str()));
    else if (a == "--field") {
      std::string v = next();
      // Splits at the first '=', so the value itself may contain more of them.
      size_t eq = v.find('=');
      if (eq == std::string::npos) { Usage(); return 2; }
      o.fields.push_back({atoi(v.substr(0, eq).c_str()), v.substr(eq + 1)});
    } else { Usage(); return 2; }
  }
  if (o.scripts.empty()) o.scripts.push_back("answer");
  if (mode & 0002) {
    fprintf(stderr, "cardsim: a queue others may write is refused\n");
    return 2;
  }
  key_t key = kkt_card_key();
  // Opens an existing queue without creating one. Removing it discards messages left by an earlier
  // run, and IPC_EXCL below then makes sure the queue is a new one with the requested mode.
  int old = msgget(key, 0);
  if (old >= 0) msgctl(old, IPC_RMID, nullptr);
  g_qid = msgget(key, IPC_CREAT | IPC_EXCL | mode);
  if (g_qid < 0) {
    perror("cardsim: msgget");
    return 1;
  }
  // Flags stay zero, so a sleep is cut short by the signal and the loop notices g_stop soon after.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Printed once the queue exists and flushed at once, so whoever started the program can wait for
  // this line before sending.
  printf("cardsim ready key=%d qid=%d\n", static_cast<int>(key), g_qid);
  fflush(stdout);
  Log("READY");

  static Msg m;
  SAproto req;
  // Counts finished requests, including those ignored or NAKed by script, and selects the script
  // for the next one.
  int served = 0;
  bool first = true;
  unsigned framesOfRequest = 0;
  while (!g_stop) {
    ServeControl(o, served);
    // The short wait lets the loop return to the control socket and the stop flag about every 20
    // ms.
    long n = Receive(m, 20);
    if (n < 0) continue;
    // With two scripts, requests 0, 1, 2 use entries 0, 1, 1. The reference stays valid during
    // this pass because ServeControl changes the list only at the top of the loop.
    const std::string& script = o.scripts[std::min<size_t>(static_cast<size_t>(served), o.scripts.size() - 1)];
    if (n == 1) {
      Log("GOT " + Name(m.text[0]));
      continue;
    }
    ++framesOfRequest;
    // Request-side words count only at the very start of a script: "nak,answer" refuses the frame,
    // "answer,nak" does not.
    bool nak = script.find("nak") == 0, noack = script.find("noack") == 0;
    bool ackOnlyFirst = script.find("ackpart1") == 0;
    // Parsed even when the frame will be ignored, since the result tells where the request ends:
    // above 0 more parts follow, 0 is complete, below 0 is a bad frame.
    int res = req.Parse(m.text, static_cast<unsigned>(n));
    if (noack || (ackOnlyFirst && framesOfRequest > 1)) {
      Log("IGNORED FRAME " + std::to_string(n));
      if (res <= 0) { framesOfRequest = 0; ++served; }
      continue;
    }
    // The refusal itself counts as served. With scripts "nak" and "answer" the repeated frame
    // takes the second; with "nak,answer" alone it meets the same script, but first is now false,
    // so it is acknowledged and answered.
    if (nak && first) {
      SendByte(NAK);
      Log("SENT NAK");
      first = false;
      framesOfRequest = 0;
      ++served;
      continue;
    }
    // A bad frame does not advance the script, though it stays in the FRAMES count of the request.
    if (res < 0) {
      SendByte(NAK);
      Log("BAD FRAME " + std::to_string(n));
      continue;
    }
    SendByte(ACK);
    if (res > 0) {
      Log("PART " + std::to_string(res));
      continue;
    }
    Log("FRAMES " + std::to_string(framesOfRequest));
    framesOfRequest = 0;
    Log(Describe(req));
    // Arms the "nak" step again for the next request.
    first = true;
    RunAnswer(o, script, req);
    ++served;
    if (o.requests && served >= o.requests) break;
  }
  // A System V queue outlives its process, so it has to be removed explicitly.
  msgctl(g_qid, IPC_RMID, nullptr);
  if (g_log) fclose(g_log);
  return 0;
}
