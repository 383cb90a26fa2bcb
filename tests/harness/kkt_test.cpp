/*
 * Gives end-to-end tests a throwaway copy of the device's file tree and control over the programs
 * run in it. DeviceRoot builds the folders, picks free message queue keys and exports them through
 * the environment, so it has to exist before Process::start forks a child that is to inherit them.
 * Process then owns that child by pid until it is reaped, while Pty, printer_jobs and control_line
 * let the test talk to it or read what it left behind. Waiting is done by polling against a
 * deadline. The environment and the fake time are shared by the whole test process, not held per
 * object.
 */
#include "kkt_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kkt/clock.h"

#ifndef KKT_TEST_BIN_DIR
#error "KKT_TEST_BIN_DIR must name the folder of the built programs"
#endif
#ifndef KKT_TEST_SOURCE_DIR
#error "KKT_TEST_SOURCE_DIR must name the source tree"
#endif

namespace kkt::test {

namespace {

// Creates one prefix per slash: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the empty
// prefix before the leading slash. Results of mkdir are ignored, so existing folders are fine and
// a real failure shows up later, when the folder is used.
void make_dirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
}

void remove_tree(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a link to a folder is unlinked as a link and its target
  // outside the tree is left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        remove_tree(path + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Without IPC_CREAT msgget just looks the key up. A queue that exists but may not be opened fails
// with another errno and so counts as taken.
bool key_free(key_t k) { return msgget(k, 0) < 0 && errno == ENOENT; }

// Keys unique to this process and root: pid in the high bits, a counter low.
key_t fresh_key() {
  static std::atomic<int> counter{0};
  for (;;) {
    int c = counter.fetch_add(1);
    // Six low bits hold the counter and 22 bits above them the pid: pid 1000 with counter 0 gives
    // 0x20000000 + 1000 * 64 = 0x2000FA00. The counter part repeats after 64 calls, hence the
    // check below. Nothing reserves the key; it stays free until some program creates the queue.
    key_t k = static_cast<key_t>(0x20000000 + ((getpid() & 0x3FFFFF) << 6) + (c & 0x3F));
    if (key_free(k)) return k;
  }
}

void remove_queue(key_t k) {
  int id = msgget(k, 0);
  if (id >= 0) msgctl(id, IPC_RMID, nullptr);
}

#ifdef KKT_TEST_EMULATOR
// A cross build's programs run on this machine under an emulator, which the
// kernel does not start by itself when one program execs another: each
// program is reached through a small script (in bin/emu) that starts it under
// the emulator with the name it was called by.
std::string runnable(const std::string& program) {
  std::string dir = std::string(KKT_TEST_BIN_DIR) + "/emu";
  make_dirs(dir);
  std::string script = dir + "/" + program.substr(program.rfind('/') + 1);
  std::string text = "#!/bin/sh\nexec " KKT_TEST_EMULATOR " -0 \"$0\" '" + program + "' \"$@\"\n";
  std::ifstream old(script, std::ios::binary);
  std::stringstream have;
  have << old.rdbuf();
  // Rewritten just when the text differs, so repeated calls leave a script alone that another test
  // may be starting.
  if (have.str() != text) {
    std::string tmp = script + ".tmp" + std::to_string(getpid());
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f << text;
    }
    chmod(tmp.c_str(), 0755);
    // The rename swaps the finished, executable script in at one stroke; the pid in the temporary
    // name keeps parallel test programs from writing the same file.
    rename(tmp.c_str(), script.c_str());
  }
  return script;
}
#else
std::string runnable(const std::string& program) { return program; }
#endif

}  // namespace

std::string program_of(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length has to come from its result.
  std::string program(exe, static_cast<size_t>(n));
#ifdef KKT_TEST_EMULATOR
  // Started through runnable(): emulator words, "-0", the name, the program.
  std::ifstream f(proc + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(f, a, '\0');) args.push_back(a);
  // For the words "emu", "-0", "script", "program" the match is at 1 and the answer is word 3. The
  // bound keeps i + 2 inside the list.
  for (size_t i = 1; i + 2 < args.size(); ++i)
    if (args[i] == "-0") return args[i + 2];
#endif
  return program;
}

std::string bin_path(const std::string& name) { return runnable(std::string(KKT_TEST_BIN_DIR) + "/" + name); }
std::string self_exe() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "/proc/self/exe";
  return runnable(std::string(self, static_cast<size_t>(n)));
}
std::string source_path(const std::string& relative) {
  return std::string(KKT_TEST_SOURCE_DIR) + "/" + relative;
}

DeviceRoot::DeviceRoot() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kktroot.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  dir_ = buf.data();
  service_key_ = fresh_key();
  card_key_ = fresh_key();
  for (const char* d : {"/home/user0/kx", "/home/user0/kkt", "/home/user0/cortalyfn/data", "/tmp", "/dev",
                        "/media/usb1", "/data", "/var/printer", "/etc"})
    make_dirs(dir_ + d);
  // The printer device exists on every terminal.
  write_file("/dev/printer0", "");
  // Comes last because it exports the folder and both keys, which must be set by then.
  activate();
}

DeviceRoot::~DeviceRoot() {
  // The queues belong to the kernel and would outlive this process, so they are removed even when
  // the folder is kept.
  remove_queue(service_key_);
  remove_queue(card_key_);
  if (getenv("KKT_KEEP_ROOT") == nullptr) remove_tree(dir_);
  else fprintf(stderr, "device root kept: %s\n", dir_.c_str());
}

void DeviceRoot::activate() const {
  setenv("KKT_ROOT", dir_.c_str(), 1);
  setenv("KKT_SERVICE_KEY", std::to_string(service_key_).c_str(), 1);
  setenv("KKT_CARD_KEY", std::to_string(card_key_).c_str(), 1);
}

void DeviceRoot::write_file(const std::string& fixed, const std::string& content) const {
  std::string p = path(fixed);
  make_dirs(p.substr(0, p.rfind('/')));
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

// A missing file reads as "", the same as an empty one; exists() tells them apart.
std::string DeviceRoot::read_file(const std::string& fixed) const {
  std::ifstream f(path(fixed), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool DeviceRoot::exists(const std::string& fixed) const {
  struct stat st{};
  // With lstat a link whose target is gone still counts as existing.
  return lstat(path(fixed).c_str(), &st) == 0;
}

void DeviceRoot::install_kkt() const {
  make_dirs(path("/home/user0/kkt"));
  // symlink fails when the name is already there, so an earlier link goes first and the call can
  // be repeated.
  unlink(path("/home/user0/kkt/kkt").c_str());
  if (symlink(bin_path("kkt").c_str(), path("/home/user0/kkt/kkt").c_str()) != 0) perror("symlink kkt");
}

// Returns right after the fork, without knowing whether the program could be started: a failed
// exec shows up later as exit code 127. A failed fork leaves pid -1, which the other methods treat
// as no child.
Process Process::start(const std::string& path, const std::vector<std::string>& args,
                       const std::string& log_path) {
  Process p;
  pid_t pid = fork();
  if (pid == 0) {
    if (!log_path.empty()) {
      // Appending lets several starts share one log. If it cannot be opened, the child keeps the
      // inherited output.
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  p.pid_ = pid;
  return p;
}

// Clearing the source's pid leaves one owner, so its destructor does not stop the child that was
// handed over.
Process::Process(Process&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    // The child held so far is stopped first; overwriting its pid would leave it running with no
    // owner.
    if (pid_ > 0) stop();
    pid_ = o.pid_;
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}
Process::~Process() {
  if (pid_ > 0) stop();
}

bool Process::running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    // Once reaped, the pid may be given to an unrelated process, so it is forgotten here and the
    // status kept for a later wait() or stop().
    pid_ = -1;
    return false;
  }
  return r == 0;
}

// Returns the raw waitpid status, so exit code 127 comes back as 0x7F00. A result of -1 means
// either a timeout, where pid_ stays set, or a child that can no longer be waited for, where pid_
// is cleared.
int Process::wait(int timeout_ms) {
  if (pid_ <= 0) return status_;
  uint64_t deadline = kkt_monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      pid_ = -1;
      return st;
    }
    if (r < 0) {
      pid_ = -1;
      return -1;
    }
    if (kkt_monotonic_ms() >= deadline) return -1;
    kkt_sleep_ms(5);
  }
}

int Process::stop(int grace_ms) {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  int st = wait(grace_ms);
  // Tests pid_ rather than st, because -1 alone does not tell a timeout from a lost child.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    st = wait(10000);
  }
  return st;
}

void Process::kill_hard() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait(10000);
}

bool pid_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return false;
  // A zombie child of ours is not alive.
  int st = 0;
  // This reaps the child and drops its status; a Process still holding the same pid would then get
  // -1 from wait().
  if (waitpid(pid, &st, WNOHANG) == pid) return false;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return false;
  char buf[512] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  // The program name stands in parentheses and may itself contain ")", so the search runs from the
  // end. In "812 (a) b) Z 1" the last ")" is followed by a space and the state letter.
  const char* rp = strrchr(buf, ')');
  return rp == nullptr || rp[1] == '\0' || rp[2] != 'Z';
}

void stop_pid(pid_t pid, int grace_ms) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Polls because waitpid works for own children only, and this pid may belong to another parent.
  if (wait_until([&] { return !pid_alive(pid); }, grace_ms, 5)) return;
  kill(pid, SIGKILL);
  wait_until([&] { return !pid_alive(pid); }, 10000, 5);
}

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    perror("pty");
    abort();
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) abort();
  slave_ = name;
  slave_keep_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_keep_ >= 0 && tcgetattr(slave_keep_, &t) == 0) {
    // Raw mode turns off echo and newline translation, so binary bytes pass through unchanged.
    cfmakeraw(&t);
    tcsetattr(slave_keep_, TCSANOW, &t);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  if (slave_keep_ >= 0) close(slave_keep_);
  if (master_ >= 0) close(master_);
}

bool Pty::link_at(const std::string& path) const {
  make_dirs(path.substr(0, path.rfind('/')));
  unlink(path.c_str());
  return symlink(slave_.c_str(), path.c_str()) == 0;
}

// The five seconds cover the whole call. On false, part of the data may already have been sent.
bool Pty::write(const void* data, size_t n) const {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  uint64_t deadline = kkt_monotonic_ms() + 5000;
  while (done < n) {
    ssize_t w = ::write(master_, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (kkt_monotonic_ms() >= deadline) return false;
    pollfd pfd{master_, POLLOUT, 0};
    poll(&pfd, 1, 10);
  }
  return true;
}

// Returns early once max bytes are in, otherwise whatever came by the deadline. Reading before
// checking the time means a timeout of 0 still collects waiting bytes.
std::vector<uint8_t> Pty::read(size_t max, int timeout_ms) const {
  std::vector<uint8_t> out;
  uint64_t deadline = kkt_monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  while (out.size() < max) {
    uint8_t buf[4096];
    ssize_t r = ::read(master_, buf, std::min(sizeof buf, max - out.size()));
    if (r > 0) {
      out.insert(out.end(), buf, buf + r);
      continue;
    }
    uint64_t now = kkt_monotonic_ms();
    if (now >= deadline) break;
    pollfd pfd{master_, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 50)));
  }
  return out;
}

std::vector<PrintJob> printer_jobs(const DeviceRoot& root) {
  std::vector<PrintJob> jobs;
  std::string dir = root.path("/var/printer");
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".rows") == 0) names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no order, so the age order rests on file names that sort by age.
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    PrintJob j;
    j.rows_path = dir + "/" + n;
    j.png_path = dir + "/" + n.substr(0, n.size() - 5) + ".png";
    std::ifstream f(j.rows_path, std::ios::binary);
    // One row is 48 bytes, or 384 dots at one bit each; an incomplete row at the end of the file
    // is dropped.
    std::array<uint8_t, 48> row{};
    while (f.read(reinterpret_cast<char*>(row.data()), 48)) j.rows.push_back(row);
    jobs.push_back(std::move(j));
  }
  return jobs;
}

long status_value(const std::string& status, const std::string& key) {
  // The space and "=" make the key match whole: "shift" does not find " shift_open=1". A key at
  // the very start of the line, with no space before it, is not found.
  size_t at = status.find(" " + key + "=");
  if (at == std::string::npos) return -1;
  // The 2 skips the space and "=". Base 0 also reads "0x10" as 16, and a leading zero means octal.
  return strtol(status.c_str() + at + key.size() + 2, nullptr, 0);
}

std::string local_time_iso() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%dT%H:%M", &tm);
  return b;
}

bool wait_until(const std::function<bool()>& pred, int timeout_ms, int poll_ms) {
  uint64_t deadline = kkt_monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  for (;;) {
    // The condition is tested before the time, so it runs at least once and once more after the
    // last sleep.
    if (pred()) return true;
    if (kkt_monotonic_ms() >= deadline) return false;
    kkt_sleep_ms(static_cast<uint32_t>(poll_ms));
  }
}

// Opens a new connection per request. Reading has no deadline: it blocks until a newline arrives
// or the peer closes, and in the latter case returns what came so far.
std::string control_line(const std::string& socket_path, const std::string& line) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (socket_path.size() >= sizeof a.sun_path) {
    close(s);
    return "";
  }
  memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
  std::string out;
  std::string req = line + "\n";
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
    char c;
    while (read(s, &c, 1) == 1 && c != '\n') out += c;
  }
  close(s);
  return out;
}

namespace {
// The clock hook is a plain function without an object, so the time lives here and FakeClock
// objects share it. Being atomic, it can be advanced while other threads read it.
std::atomic<uint64_t> g_fake_now{0};
uint64_t fake_source() { return g_fake_now.load(); }
}  // namespace

FakeClock::FakeClock(uint64_t start_ms) {
  // The time is set before the source is installed, so no reader sees a value left by an earlier
  // FakeClock.
  g_fake_now.store(start_ms);
  kkt_set_clock_source(&fake_source);
}
FakeClock::~FakeClock() { kkt_set_clock_source(nullptr); }
void FakeClock::advance(uint64_t ms) { g_fake_now.fetch_add(ms); }
void FakeClock::set(uint64_t ms) { g_fake_now.store(ms); }
uint64_t FakeClock::now() const { return g_fake_now.load(); }

bool under_emulator() {
#ifdef KKT_TEST_EMULATOR
  return true;
#else
  return false;
#endif
}

}  // namespace kkt::test
