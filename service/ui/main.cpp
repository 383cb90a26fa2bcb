// The service program kkt.
//
//   kkt [mode]   0 (or none): fiscal-drive initialisation, then the service menus
//                1: device information, then the service menus
//                2: terminal console first
//                3: only make sure the fiscal service runs, then end
//
// Whatever the mode, when the service queue does not exist (or no server
// holds it any more) the program forks and the child becomes the fiscal
// service's server process (it never
// returns; its pid is in "/tmp/kkt_server.pid" under the device root, its
// messages in "/tmp/kkt_server.log").
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/file.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kkt/devroot.h"
#include "kkt_startup.h"
#include "server_main.h"


namespace {

int ModeOf(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return 0;
  return atoi(argv[1]);
}

// True while a server process holds its lock file.  The server takes the
// lock before it creates the queue, so a queue without a holder of the lock
// was left by a server that ended (it was killed or crashed).
bool ServerAlive() {
  char path[512];
  if (!kkt_path(kServerPidFile, path, sizeof path)) return true;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}

// Forks the server process when the service queue is missing (or was left
// by a server that is gone).
void EnsureService() {
  if (msgget(kkt_service_key(), 0) >= 0 && ServerAlive()) return;
  pid_t pid = fork();
  if (pid != 0) return;  // the parent (or a failed fork) goes on
  // the child: its own session, away from the caller's terminal; it keeps
  // none of the caller's pipes open (its messages go to a log of its own)
  setsid();
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  char log[512];
  int log_fd = -1;
  if (kkt_path("/tmp/kkt_server.log", log, sizeof log))
    log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log_fd < 0) log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    close(log_fd);
  }
  ServerMain(ServerRealCore());
}

}  // namespace

int main(int argc, char** argv) {
  int mode = ModeOf(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  EnsureService();
  if (mode == 3) return 0;
  fprintf(stderr, "kkt: mode %d: the service menus are not part of this build yet\n", mode);
  return 1;
}
