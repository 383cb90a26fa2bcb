// Test kit of the FTP client: vsftpd started by the test as the test user
// (run_as_launching_user, anonymous login with write rights, a free loopback
// port and passive range, configuration, banner and logs in a temporary
// folder), implicit FTPS with a test certificate; the server's processes
// (the listener and its sessions) stopped, paused and resumed by their pids.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "nginx_kit.h"

namespace files_test {

struct VsftpdOptions {
  bool tls = false;              // implicit_ssl with require_ssl_reuse
  std::string cert, key;         // the server's certificate (tls)
  std::string banner;            // non-empty: a banner file of these lines
  std::string pasvAddress;       // non-empty: the address PASV announces
  long maxRate = 0;              // bytes per second of a transfer (0: no cap)
  bool dirMessage = true;        // ".message" of a folder shown on CWD
};

class Vsftpd {
 public:
  Vsftpd() = default;
  ~Vsftpd();
  bool Start(const VsftpdOptions& options = {});
  void Stop();
  // SIGSTOP / SIGCONT to the listener and every session process.
  void Pause();
  void Resume();
  int port() const { return port_; }
  const std::string& root() const { return root_; }  // the anonymous folder
  std::string Url(const std::string& path = {}) const;
  std::string Log() const;

 private:
  std::vector<pid_t> Tree() const;
  TempDir dir_;
  std::string root_;
  int port_ = 0;
  bool tls_ = false;
  kkt::test::Process proc_;
};

// The pids of a process and all its descendants (from /proc).
std::vector<pid_t> ProcessTree(pid_t root);

}  // namespace files_test
