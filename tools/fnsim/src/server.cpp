/*
 * Runs the simulated drive in a single-threaded poll loop over the pty master, the listening
 * control socket and the control clients. Bytes from the pty go to the frame reader, and each
 * whole request passes through the fault rules, the drive and the state store before its answer is
 * built, possibly damaged or delayed, and written back. Control lines work on the same clock,
 * faults and drive between requests, so no locking is needed. State is loaded before the line
 * opens and is saved before an answer leaves. At the end of the file is the client side of the
 * control socket, which sends one line and reads one back.
 */
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "describe.h"
#include "faults.h"
#include "frame.h"
#include "kkt/clock.h"
#include "state.h"

namespace fnsim {

namespace {

// A signal handler may do very little, so it only sets this flag and the loop in run() does the
// real stopping. If the signal lands just before poll, the 50 ms cap on the timeout bounds the
// wait.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

class Server {
 public:
  explicit Server(const ServerOptions& o) : o_(o), drive_(clock_), reader_(o.gap_ms), store_(o.state, o.compact_at) {}
  int run();

 private:
  // An fd of -1 marks a closed client, which run() erases at the end of its pass. in keeps an
  // unfinished line until the rest of it arrives.
  struct Client {
    int fd;
    std::string in;
  };

  bool open_pty();
  bool open_control();
  void cleanup();
  void drop_link();
  [[noreturn]] void power_cut(const char* what);
  void on_master_readable();
  void process_frames();
  void handle_request(uint8_t cmd, const Bytes& data, const Bytes& raw);
  void send_answer(Bytes frame, const std::string& what);
  void write_master(const Bytes& b);
  void on_client(Client& c);
  std::string control(const std::string& line);
  bool save();
  void log(const std::string& line);
  std::string status_line() const;

  // Held by reference, so the options must outlive the server; run_server keeps them alive for the
  // whole run.
  const ServerOptions& o_;
  // Declared before drive_ because members are constructed in this order and drive_ is given the
  // clock.
  DriveClock clock_;
  Drive drive_;
  FrameReader reader_;
  FaultSet faults_;
  StateStore store_;
  // -1 means not opened, which lets cleanup() run after a startup that failed halfway.
  int master_ = -1, slave_ = -1, listen_ = -1;
  FILE* log_ = nullptr;
  std::vector<Client> clients_;
  // At most one answer can wait. While it does, process_frames() takes no further request, so the
  // waiting frame is not overwritten and answers keep the order of the requests.
  bool pending_ = false;
  uint64_t pending_due_ = 0;
  Bytes pending_frame_;
  std::string pending_what_;
  bool quit_ = false;
  std::vector<uint8_t> history_;       // command codes received, oldest first
  std::map<uint8_t, Bytes> last_data_; // DATA of the last request of each command
};

// Opens the master, sets the slave to raw mode and only then publishes its name through the link,
// so whoever opens the link finds a line that is ready.
bool Server::open_pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::perror("fnsim: pty");
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  // Our own hold on the slave keeps the master from seeing a hang-up when the
  // register closes and opens the line again.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    std::perror("fnsim: slave");
    return false;
  }
  // Without raw mode the terminal layer would echo and translate bytes, and by default it takes
  // 0x04, the start byte of a frame, as end of file.
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(slave_, TCSANOW, &t);
  // on_master_readable() reads until the read fails, and write_master() has its own time limit;
  // both need calls that do not block.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // symlink() fails on an existing name, while rename() replaces it in one step. The link is
  // therefore made under a name with our pid and moved into place, so an older link is never
  // missing in between.
  std::string tmp = o_.link + ".fnsim-" + std::to_string(getpid());
  ::unlink(tmp.c_str());
  if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), o_.link.c_str()) != 0) {
    std::fprintf(stderr, "fnsim: cannot link %s: %s\n", o_.link.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  log("link " + o_.link + " -> " + name);
  return true;
}

bool Server::open_control() {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The terminating zero must fit too, hence >=: with a sun_path of 108 bytes the longest path is
  // 107 characters.
  if (o_.control.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "fnsim: control path too long: %s\n", o_.control.c_str());
    return false;
  }
  std::memcpy(a.sun_path, o_.control.c_str(), o_.control.size() + 1);
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(o_.control.c_str());
  // bind() creates the socket file with the permissions the mask leaves, and it fails on an
  // existing path, which is why an old file is removed first. The mask belongs to the whole
  // process and is put back right after.
  mode_t old_mask = umask(077);  // only our own user may arm faults
  bool bound = listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  umask(old_mask);
  if (!bound || listen(listen_, 8) != 0) {
    std::fprintf(stderr, "fnsim: control socket %s: %s\n", o_.control.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void Server::drop_link() {
  // Remove the link only while it still names our pty.
  char buf[256];
  // readlink() adds no terminating zero, so one byte is kept free for it.
  ssize_t n = readlink(o_.link.c_str(), buf, sizeof buf - 1);
  char name[128];
  if (n > 0 && master_ >= 0 && ptsname_r(master_, name, sizeof name) == 0) {
    buf[n] = 0;
    // If another simulator has since taken over the same link, the names differ and its link
    // stays.
    if (std::strcmp(buf, name) == 0) ::unlink(o_.link.c_str());
  }
}

void Server::power_cut(const char* what) {
  log(what);
  // _exit() does not flush stdio buffers, so it is done here.
  std::fflush(nullptr);
  // The line dies with the drive: its name goes too, or the register opening
  // it again could find another program's terminal under the freed number.
  drop_link();
  // Leaves without cleanup() or close_clean(): the journal stays as the last save left it, and the
  // next start has to rebuild the drive from the base and its records.
  _exit(kPowerCutExit);
}

void Server::cleanup() {
  // Must come before the master is closed, since drop_link() asks the master for the name of its
  // slave.
  drop_link();
  if (listen_ >= 0) {
    ::close(listen_);
    ::unlink(o_.control.c_str());
  }
  for (auto& c : clients_) ::close(c.fd);
  clients_.clear();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

void Server::log(const std::string& line) {
  if (!log_) return;
  uint64_t ms = kkt_now_ms();
  // The seconds come from the drive clock, which control commands can move, but the milliseconds
  // come from kkt_now_ms().
  std::fprintf(log_, "%s.%03u %s\n", format_iso(clock_.now()).c_str(), static_cast<unsigned>(ms % 1000),
               line.c_str());
  // Flushed line by line so that the log can be followed while the simulator runs.
  std::fflush(log_);
}

static std::string dump(const Bytes& b) {
  // A longest frame of 1200 bytes is logged as its first 256 bytes and " ...".
  const size_t cap = 256;
  std::string s = to_hex(b.data(), std::min(b.size(), cap), " ");
  if (b.size() > cap) s += " ...";
  return s;
}

// Hands the store the whole state and the numbers of the documents that changed. On false the
// caller must not answer the request, because the change may not be on disk.
bool Server::save() {
  std::string err;
  if (store_.save(drive_.state(), drive_.take_changed_docs(), err) != 0) {
    std::fprintf(stderr, "fnsim: %s\n", err.c_str());
    log("! state not saved: " + err);
    return false;
  }
  return true;
}

// Writes what the line accepts and waits in steps of 10 ms for room, for 5 seconds at most. On a
// write error or at the deadline the rest of the frame is given up, so the other side may see only
// its beginning.
void Server::write_master(const Bytes& b) {
  size_t done = 0;
  uint64_t deadline = kkt_monotonic_ms() + 5000;
  while (done < b.size()) {
    ssize_t w = ::write(master_, b.data() + done, b.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    if (kkt_monotonic_ms() >= deadline) {
      log("! answer not written: line full");
      break;
    }
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

void Server::send_answer(Bytes frame, const std::string& what) {
  log("< " + what + " | " + dump(frame));
  write_master(frame);
}

// Takes one valid request from the log entry to its answer. Faults that stop execution are checked
// before the drive is called, those that lose the answer after the save, and those that damage the
// frame once it is built. Noise and delay come last and can be combined with any of the damage.
void Server::handle_request(uint8_t cmd, const Bytes& data, const Bytes& raw) {
  char head[96];
  std::snprintf(head, sizeof head, "0x%02X %s", cmd, Drive::command_name(cmd));
  std::string about = describe_request(cmd, data);
  log(std::string("> ") + head + " [" + std::to_string(data.size()) + "]" + (about.empty() ? "" : " " + about) +
      " | " + dump(raw));

  // Dropping half at once means the costly shift of the vector happens once in 50000 requests
  // rather than on each one past the limit.
  if (history_.size() >= 100000) history_.erase(history_.begin(), history_.begin() + 50000);
  history_.push_back(cmd);
  // Recorded before any fault acts, so "history" and "last" also show requests that get no answer.
  last_data_[cmd] = data;
  std::vector<Fault> fired = faults_.match(cmd);
  const Fault* main_fault = nullptr;
  unsigned delay = 0, noise = 0;
  bool flag = false;
  // Delays and noise add up: two delay faults of 200 and 300 ms give 500. Of the remaining kinds
  // only the first one acts; later ones are logged as fired but have no further effect.
  for (auto& f : fired) {
    log("! fault " + std::to_string(f.id) + ": " + f.text);
    if (f.kind == Fault::Kind::Delay) delay += f.ms;
    else if (f.kind == Fault::Kind::Flag) flag = true;
    else if (f.kind == Fault::Kind::Noise) noise += f.bytes;
    else if (!main_fault) main_fault = &f;
  }
  using K = Fault::Kind;
  if (main_fault && main_fault->kind == K::PowerCut && main_fault->before) {
    power_cut("! power cut before executing");
  }
  if (main_fault && main_fault->kind == K::NoAnswer && !main_fault->exec) {
    log("! no answer");
    return;
  }
  Drive::Answer a;
  if (main_fault && main_fault->kind == K::Error) {
    // The drive is not called at all, so its state stays as it was and the answer carries no data.
    a.result = main_fault->code;
  } else {
    a = drive_.handle(cmd, data);
    // The save comes before the answer, so the register does not get a success for a change that a
    // crash could still lose. Requests that change nothing skip the disk.
    if (a.changed && !save()) {
      // The drive's memory failed: a real drive would stop answering.
      std::fprintf(stderr, "fnsim: stopping, the state file cannot be written\n");
      cleanup();
      _exit(2);
    }
  }
  // By now the change is saved: the register got no answer, yet the next start finds the command
  // executed.
  if (main_fault && main_fault->kind == K::PowerCut) {
    power_cut("! power cut after executing");
  }
  if (main_fault && main_fault->kind == K::NoAnswer) {
    log("! executed, answer lost");
    return;
  }
  uint8_t code = a.result;
  // Warnings only set the top bit and leave the result readable below it: 0x00 goes out as 0x80,
  // 0x01 as 0x81.
  if (drive_.warnings() != 0 || flag) code |= 0x80;
  Bytes frame = build_frame(code, a.data);
  char what[160];
  std::snprintf(what, sizeof what, "0x%02X %s: %s 0x%02X%s [%zu]", cmd, Drive::command_name(cmd),
                a.result ? "error" : "ok", code, a.result ? (std::string(" ") + Drive::error_name(a.result)).c_str() : "",
                a.data.size());
  std::string w = what;
  std::string summary = describe_answer(cmd, a.result, a.data);
  if (!summary.empty()) w += " " + summary;
  if (main_fault) {
    switch (main_fault->kind) {
      case K::BadCrc:
        // The last byte is the high half of the CRC. XOR with a nonzero value always changes it,
        // so the check is sure to fail.
        frame.back() ^= 0x5A;
        w += " (bad CRC)";
        break;
      case K::BadLen: {
        // Only the two LEN bytes are overwritten, low byte first: 300 is 0x012C and becomes 2C 01.
        // The data and the CRC stay as they were built.
        if (main_fault->len >= 0) {
          frame[1] = static_cast<uint8_t>(main_fault->len & 0xFF);
          frame[2] = static_cast<uint8_t>(main_fault->len >> 8);
          w += " (LEN field " + std::to_string(main_fault->len) + ")";
          break;
        }
        Bytes d = a.data;
        // Here the frame is built anew and has a correct LEN and CRC; only its DATA has an
        // unexpected size. A delta of -3 on 10 bytes leaves 7, logged as length 8 because CODE
        // counts. Cutting stops at empty, and growth is filled with zeros.
        if (main_fault->delta < 0) d.resize(d.size() > size_t(-main_fault->delta) ? d.size() - size_t(-main_fault->delta) : 0);
        else d.insert(d.end(), size_t(main_fault->delta), 0);
        frame = build_frame(code, d);
        w += " (length changed to " + std::to_string(d.size() + 1) + ")";
        break;
      }
      case K::Half:
        // An answer without data is 6 bytes long, so 3 are sent.
        frame.resize(std::max<size_t>(1, frame.size() / 2));
        w += " (half frame)";
        break;
      default:
        break;
    }
  }
  if (noise) {
    // Stray bytes in front; none of them is a start byte.
    Bytes n;
    for (unsigned i = 0; i < noise; ++i) {
      uint8_t b = static_cast<uint8_t>(0xA5 ^ (i * 7));
      // The pattern does reach the start byte: for i = 23, i * 7 is 0xA1, and 0xA5 ^ 0xA1 is 0x04.
      // That byte is sent as 0xFF.
      n.push_back(b == kStart ? 0xFF : b);
    }
    frame.insert(frame.begin(), n.begin(), n.end());
    w += " (" + std::to_string(noise) + " stray bytes first)";
  }
  if (delay) {
    // The command has already been executed and saved; only the sending waits. run() sends the
    // frame once pending_due_ is reached.
    pending_ = true;
    pending_due_ = kkt_now_ms() + delay;
    pending_frame_ = std::move(frame);
    pending_what_ = w + " (delayed " + std::to_string(delay) + " ms)";
    return;
  }
  send_answer(std::move(frame), w);
}

void Server::process_frames() {
  while (!pending_) {
    // Has to be called even when no new bytes came, as this is how a partial frame past its
    // deadline turns into a Dropped event.
    FrameReader::Result r = reader_.next(kkt_now_ms());
    if (r.skipped) log("! " + std::to_string(r.skipped) + " bytes before a start byte skipped");
    switch (r.event) {
      case FrameReader::Event::None:
        return;
      case FrameReader::Event::Frame:
        handle_request(r.code, r.data, r.raw);
        break;
      case FrameReader::Event::BadCrc:
        log("> bad CRC | " + dump(r.raw));
        // Requests that fail the frame checks are answered here directly, so they match no fault
        // and do not appear in the history. A dropped frame gets no answer.
        send_answer(build_frame(kErrUnknown, nullptr, 0), "error 0x01 bad CRC of the request");
        break;
      case FrameReader::Event::BadLen:
        log("> bad LEN | " + dump(r.raw));
        send_answer(build_frame(kErrUnknown, nullptr, 0), "error 0x01 bad LEN of the request");
        break;
      case FrameReader::Event::Dropped:
        log("> unfinished frame dropped | " + dump(r.raw));
        break;
    }
  }
}

void Server::on_master_readable() {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      reader_.feed(buf, static_cast<size_t>(n), kkt_now_ms());
      continue;
    }
    break;
  }
}

std::string Server::status_line() const {
  const DriveState& s = drive_.state();
  char b[256];
  std::snprintf(b, sizeof b, "phase=0x%02X open=0x%02X fd=%u shift=%u shift_open=%d receipt=%u unsent=%u regs=%zu "
                "warnings=0x%02X time=%s",
                s.phase, s.open.kind, s.last_fd, s.shift_number, s.shift_open ? 1 : 0, s.receipt_number,
                drive_.unsent(), s.regs.size(), drive_.warnings(), format_iso(clock_.now()).c_str());
  return b;
}

// Runs one control line and returns the answer without its newline. Answers start with "ok" or
// "error", which the exit status of "fnsim ctl" depends on.
std::string Server::control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in, rest);
  while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  if (cmd == "ping") return "ok";
  if (cmd == "status") return "ok " + status_line();
  if (cmd == "fault") {
    Fault f;
    std::string err;
    if (!parse_fault(rest, f, err)) return "error " + err;
    // The same number appears in the log when the fault fires, so a test can tell which of its
    // rules acted.
    int id = faults_.add(f);
    log("! armed fault " + std::to_string(id) + ": " + rest);
    return "ok " + std::to_string(id);
  }
  if (cmd == "clear") {
    faults_.clear();
    log("! faults cleared");
    return "ok";
  }
  if (cmd == "faults") return "ok " + faults_.describe();
  if (cmd == "warnings") {
    int64_t n;
    // Checked before the cast, which would otherwise turn 256 into 0.
    if (!parse_num(rest, n) || n < 0 || n > 255) return "error warnings needs a byte";
    drive_.set_forced_warnings(static_cast<uint8_t>(n));
    log("! warnings set to " + rest);
    return "ok";
  }
  if (cmd == "clock") {
    std::istringstream a(rest);
    std::string sub, arg;
    a >> sub >> arg;
    // "clock" alone works like "clock get". set and add go on to the shared log line and reply
    // with the new time.
    if (sub.empty() || sub == "get") return "ok " + format_iso(clock_.now());
    if (sub == "set") {
      auto t = parse_iso(arg);
      if (!t) return "error clock set needs YYYY-MM-DDTHH:MM[:SS]";
      clock_.set(*t);
    } else if (sub == "add") {
      int64_t n;
      if (!parse_num(arg, n)) return "error clock add needs seconds";
      clock_.add(n);
    } else {
      return "error clock get|set|add";
    }
    log("! clock " + rest + " -> " + format_iso(clock_.now()));
    return "ok " + format_iso(clock_.now());
  }
  if (cmd == "history") {
    if (rest == "clear") {
      history_.clear();
      last_data_.clear();
      return "ok";
    }
    std::string h;
    for (uint8_t c : history_) {
      char b[4];
      std::snprintf(b, sizeof b, "%s%02X", h.empty() ? "" : " ", c);
      h += b;
    }
    return h.empty() ? "ok" : "ok " + h;
  }
  if (cmd == "last") {
    int64_t n;
    if (!parse_num(rest, n) || n < 0 || n > 255) return "error last needs a command code";
    auto it = last_data_.find(static_cast<uint8_t>(n));
    // Keeps two cases apart: a command not received yet is an error, while one received without
    // data is a bare "ok".
    if (it == last_data_.end()) return "error no such request yet";
    return it->second.empty() ? "ok" : "ok " + to_hex(it->second);
  }
  if (cmd == "quit") {
    // Only a flag, so on_client() still sends the "ok" before the loop in run() ends and the state
    // is written.
    quit_ = true;
    return "ok";
  }
  return "error unknown command '" + cmd + "'";
}

void Server::on_client(Client& c) {
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n > 0) {
      c.in.append(buf, static_cast<size_t>(n));
      // The limit covers everything read but not yet processed, since lines are only taken out
      // below. A client over it is closed without an answer.
      if (c.in.size() > 65536) {
        ::close(c.fd);
        c.fd = -1;
        return;
      }
      continue;
    }
    // End of file closes the client before the lines below are looked at, so a client has to keep
    // its side open until it has its answer, as control_request() does.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(c.fd);
      c.fd = -1;
    }
    break;
  }
  size_t nl;
  // One read may bring several lines or part of one: "ping\nsta" answers the ping and leaves "sta"
  // for the next read.
  while (c.fd >= 0 && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer = control(line) + "\n";
    if (::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      ::close(c.fd);
      c.fd = -1;
    }
  }
}

// Opens the log first so that later steps can write to it, then loads the state and arms the
// faults, and only then opens the line, so no request can meet a drive that is not ready. Returns
// 2 for trouble with the state file at startup and 1 for other startup failures.
int Server::run() {
  if (!o_.log.empty()) {
    log_ = std::fopen(o_.log.c_str(), "a");
    if (!log_) {
      std::fprintf(stderr, "fnsim: cannot open log %s: %s\n", o_.log.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (o_.time) clock_.set(*o_.time);
  std::string err;
  int loaded = store_.load(drive_.state(), err);
  if (loaded < 0) {
    std::fprintf(stderr, "fnsim: %s\n", err.c_str());
    cleanup();
    return 2;
  }
  if (loaded == 0) {
    drive_.reset_new(o_.fresh);
    // Written at once so that the new drive exists on disk, with a generation for journal records
    // to refer to, before it takes its first request.
    if (store_.write_base(drive_.state(), err) != 0) {
      std::fprintf(stderr, "fnsim: %s\n", err.c_str());
      cleanup();
      return 2;
    }
    log("new drive " + drive_.state().number + " in " + o_.state);
  } else {
    drive_.power_up();
    log("drive " + drive_.state().number + " loaded from " + o_.state);
  }
  drive_.set_forced_warnings(o_.warnings);
  for (auto& r : o_.faults) {
    Fault f;
    if (!parse_fault(r, f, err)) {
      std::fprintf(stderr, "fnsim: --fault '%s': %s\n", r.c_str(), err.c_str());
      cleanup();
      return 1;
    }
    faults_.add(f);
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // The link first, then the control socket: once "ping" answers, the line is there.
  if (!open_pty() || !open_control()) {
    cleanup();
    return 1;
  }
  log("ready: " + status_line());
  std::printf("fnsim: ready on %s (control %s)\n", o_.link.c_str(), o_.control.c_str());
  // Output to a pipe is buffered, so without the flush a parent waiting for this line might not
  // see it.
  std::fflush(stdout);

  while (!g_stop && !quit_) {
    // Built anew each pass because clients come and go. Index 0 is the master, 1 the listening
    // socket, and i belongs to clients_[i - 2].
    std::vector<pollfd> fds;
    fds.push_back({master_, POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    int timeout = 1000;
    uint64_t now = kkt_now_ms();
    // Sleeps no longer than until the delayed answer is due or the partial frame expires; a moment
    // already past gives 0, so poll returns at once.
    if (pending_) timeout = pending_due_ > now ? static_cast<int>(std::min<uint64_t>(pending_due_ - now, 1000)) : 0;
    else if (reader_.partial())
      timeout = reader_.deadline() > now ? static_cast<int>(std::min<uint64_t>(reader_.deadline() - now, 1000)) : 0;
    if (timeout > 50) timeout = 50;  // a replaced clock may move without waking us
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) on_master_readable();
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
        // New clients go to the end and are not in fds yet, so the indexes below still match; they
        // are polled from the next pass on.
        clients_.push_back({c, {}});
      }
    }
    for (size_t i = 2; i < fds.size(); ++i)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) on_client(clients_[i - 2]);
    // Erasing inside the loop above would shift the clients against their poll entries.
    std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
    // Comes before process_frames(), so requests held back by the delay are taken in this same
    // pass.
    if (pending_ && kkt_now_ms() >= pending_due_) {
      pending_ = false;
      send_answer(std::move(pending_frame_), pending_what_);
    }
    process_frames();
  }
  // the base alone holds the drive once it has stopped
  if (store_.close_clean(drive_.state(), err) != 0) {
    std::fprintf(stderr, "fnsim: %s\n", err.c_str());
    log("! state not written at the stop: " + err);
  }
  log("stopped");
  cleanup();
  return 0;
}

}  // namespace

int run_server(const ServerOptions& o) {
  Server s(o);
  return s.run();
}

std::string control_request(const std::string& socket_path, const std::string& line, std::string& err) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof a.sun_path) {
    err = "socket path too long";
    return {};
  }
  std::memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The error text is made before close(), which may change errno.
    err = std::string("cannot reach ") + socket_path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return {};
  }
  std::string out = line + "\n";
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
    err = std::strerror(errno);
    ::close(fd);
    return {};
  }
  // Reads byte by byte up to the newline. If the simulator closes first, whatever came is
  // returned, possibly nothing, with err left as it was.
  std::string answer;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  ::close(fd);
  return answer;
}

}  // namespace fnsim
