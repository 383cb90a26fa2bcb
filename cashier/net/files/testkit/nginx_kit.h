// Test kit of the file exchange: nginx started by the test as the test user
// on a free loopback port (prefix, configuration, logs and temporary folders
// in a temporary folder of its own, one process, stopped by its pid), a test
// CA made with the openssl program, and a progress port that records boxes.
#pragma once

#include <string>
#include <vector>

#include "client_proto.h"
#include "kkt_test.h"

namespace files_test {

// A free TCP port on 127.0.0.1.
int FreePort();
// A temporary folder removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);
// True when a TCP connection to the loopback port is accepted.
bool PortAccepts(int port);
// n pseudo-random bytes (a fixed seed).
std::string RandomBytes(size_t n, unsigned seed = 1);
// Runs a program with an argument vector; its exit status (0 success).
int Run(const std::vector<std::string>& argv, const std::string& logPath = {});

// A test CA with server and client certificates (EC P-256, two days).
struct TestCa {
  std::string dir;
  std::string caPem, caKey;
  std::string srvPem, srvKey;      // for 127.0.0.1 and localhost
  std::string otherPem, otherKey;  // for another host name
  std::string cliPem, cliKey;      // a client certificate
  std::string p7bPem, p7bDer;      // CA, server and client certificates in that order
  bool Make(const std::string& folder);
};

struct NginxOptions {
  bool tls = false;
  std::string cert, key;       // the server's certificate
  std::string clientCa;        // non-empty: ssl_verify_client on
  std::string limitRate;       // e.g. "256k"
  std::string user = "kkt", password = "secret";  // auth_basic under /private/
};

class Nginx {
 public:
  Nginx() = default;
  ~Nginx();
  // Starts nginx and waits until it accepts connections.
  bool Start(const NginxOptions& options = {});
  void Stop();
  // SIGKILL by its pid.
  void Kill();
  int port() const { return port_; }
  const std::string& www() const { return www_; }  // the served folder
  std::string Url(const std::string& path = {}) const;
  std::string ErrorLog() const;

 private:
  TempDir dir_;
  std::string www_;
  int port_ = 0;
  bool tls_ = false;
  kkt::test::Process proc_;
};

class RecordingUi : public ClientUi {
 public:
  void Box(const char* title, const char* text, int flags) override {
    boxes.push_back(std::string(title) + "|" + text + "|" + std::to_string(flags));
  }
  std::vector<std::string> boxes;
};

// The entries of a folder (names only, sorted).
std::vector<std::string> ListDir(const std::string& path);

}  // namespace files_test
