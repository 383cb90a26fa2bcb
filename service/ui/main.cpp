// The service program kkt.
//
//   kkt [mode]   0 (or none): fiscal-drive initialisation, then the service menus
//                1: device information, then the service menus
//                2: terminal console first
//                3: only make sure the fiscal service runs, then end
//
// Whatever the mode, when no server holds the service's lock
// ("/home/user0/kx/server.lock") the program forks and the child becomes the
// fiscal service's server process (it never returns; its pid is in the lock
// and in "/tmp/kkt_server.pid" under the device root, its messages in
// "/tmp/kkt_server.log").  The program waits until the server serves its
// queue; with mode 3 it then ends with status 0, or with 1 and the reason
// on standard error when the service cannot run.  Modes 0-2 then build the
// service menus (svc_shell.h); a program that cannot make its UI or its main
// menu says why on standard error and ends with status 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/file.h>
#include <sys/msg.h>
#include <unistd.h>

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kkt_startup.h"
#include "server_main.h"
#include "svc_shell.h"

// The toolkit hands the program's arguments to DirectFB.
int* __argc = nullptr;
char*** __argv = nullptr;


namespace {

constexpr int kStartReportMs = 20000;  // the server's start up to its queue
constexpr int kQueueWaitMs = 5000;     // a server that holds its lock makes its queue

int ModeOf(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return 0;
  return atoi(argv[1]);
}

std::string LogPath() {
  char log[512];
  return kkt_path(kServerLogFile, log, sizeof log) ? std::string(log) : std::string(kServerLogFile);
}

// True while a server process holds its lock.  The lock lies in the
// service's private folder, where no other user can remove or plant it; a
// queue without a holder of the lock was left by a server that ended.
bool ServerAlive() {
  char path[512];
  if (!kkt_path(kServerLockFile, path, sizeof path)) return false;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // only looks: taking even a shared lock here could make a server that
  // starts at this moment think another one runs
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

bool QueueThere() { return msgget(kkt_service_key(), 0) >= 0; }

// The child: the server process, away from the caller's terminal, its
// messages in a log of its own; it reports its start on report_fd.
[[noreturn]] void BecomeServer(int report_fd) {
  setsid();
  // Nothing of the caller's stays open in the server but what it points at
  // its own files below: a caller that captures the output (a command
  // substitution, a pipe) gets its end of file once the start is reported.
  if (report_fd != 3) {
    if (dup2(report_fd, 3) == 3) {
      close(report_fd);
      report_fd = 3;
    }
  }
  close_range((unsigned)report_fd + 1, ~0U, 0);
  if (report_fd > 3) close_range(3, (unsigned)report_fd - 1, 0);
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    if (null_fd != STDIN_FILENO) {
      dup2(null_fd, STDIN_FILENO);
      close(null_fd);
    }
  }
  std::string log = LogPath();
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st;
  if (log_fd >= 0 && (fstat(log_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(log_fd);
    log_fd = -1;
  }
  if (log_fd < 0) {
    // no log: the failure goes to the report, which the parent prints
    log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    if (log_fd > STDERR_FILENO) close(log_fd);
  }
  ServerSetStartReport(report_fd);
  ServerMain(ServerRealCore());
}

// The line the server reports (without its newline); empty when it ended
// without one, "timeout" when none came within kStartReportMs of start.
std::string ReadReport(int fd, uint64_t start) {
  std::string line;
  for (;;) {
    uint64_t now = kkt_now_ms();
    if (now - start >= (uint64_t)kStartReportMs) return "timeout";
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, (int)(kStartReportMs - (now - start)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    if (line.size() < 1024) line += c;
  }
}

// Makes sure that a server serves the queue: forks one when none holds the
// lock.  False (with the reason on standard error) when the service cannot
// run.
bool EnsureService() {
  if (!ServerAlive()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      fprintf(stderr, "kkt: the fiscal service cannot be started: %s\n", strerror(errno));
      return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      BecomeServer(fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      fprintf(stderr, "kkt: the fiscal service cannot be started: %s\n", strerror(errno));
      return false;
    }
    // Faults the server's file checks found come first, each on its line;
    // the service runs with them in its fatal state, and says why here.
    uint64_t start = kkt_now_ms();
    std::string report;
    const size_t prefix = strlen(kServerFoundPrefix);
    for (;;) {
      report = ReadReport(fds[0], start);
      if (report.compare(0, prefix, kServerFoundPrefix) != 0) break;
      fprintf(stderr, "kkt: %s\n", report.c_str() + prefix);
    }
    close(fds[0]);
    if (report == "ok") return true;
    if (report != "busy") {
      if (report.empty()) report = "its server process ended while starting";
      if (report == "timeout") report = "its server process did not report its start in time";
      fprintf(stderr, "kkt: the fiscal service cannot start: %s (log: %s)\n", report.c_str(), LogPath().c_str());
      return false;
    }
    // another start won the lock: its server serves, or says why not
  }
  uint64_t start = kkt_now_ms();
  while (!QueueThere()) {
    if (kkt_now_ms() - start >= (uint64_t)kQueueWaitMs || !ServerAlive()) {
      fprintf(stderr, "kkt: the fiscal service does not serve its queue (log: %s)\n", LogPath().c_str());
      return false;
    }
    kkt_sleep_ms(20);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int mode = ModeOf(argc, argv);
  __argc = &argc;
  __argv = &argv;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write, as a full disk does
  bool served = EnsureService();
  if (mode == 3) return served ? 0 : 1;
  return Svc_Main(mode == 1 || mode == 2 ? mode : 0);
}
