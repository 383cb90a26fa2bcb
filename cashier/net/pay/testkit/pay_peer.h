// Test kit of the payment clients: the payment peers of tools/paysim started
// on a free loopback port with a certificate of a test CA made by the
// openssl program (the clients trust it through SSL_CERT_FILE), and their
// request logs read back.
#pragma once

#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "kkt_test.h"
#include "nginx_kit.h"

namespace paytest {

// One line of a peer's log.
struct LogLine {
  std::string event;  // "connect", "request", "state"
  int conn = 0;
  std::string path, body, answer, note;
  int status = 0;
  long long ms = 0;  // when the peer answered (its monotonic clock)
  std::string order, state;  // of "state" lines
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const;
  // A member of the body (a JSON object) as text ("" when absent); numbers as digits.
  std::string member(const std::string& key) const;
  // The body as a JSON object (owned by the line), null when it is none.
  json_object* json() const;
  std::shared_ptr<json_object> parsed;
};

class Peer {
 public:
  // program: "sberqrsim" or "sendysim"
  explicit Peer(std::string program);
  ~Peer();
  // Starts the peer with the extra arguments; waits for its ready line.
  bool Start(const std::vector<std::string>& args);
  void Stop();
  int port() const { return port_; }
  std::string Url(const std::string& path = {}) const;
  const std::string& CaFile() const { return ca_.caPem; }
  std::string Log() const;
  std::vector<LogLine> Lines() const;
  // Requests only, in order.
  std::vector<LogLine> Requests() const;
  // The paths of the requests, joined by ' ' (the last part of each).
  std::string Paths() const;
  // The number of TLS connections.
  int Connections() const;
  // The last state logged for an order ("" none).
  std::string OrderState(const std::string& order) const;
  // Every non-empty note of the requests (what the peer found wrong), joined.
  std::string Notes() const;

 private:
  std::string program_;
  files_test::TempDir dir_;
  files_test::TestCa ca_;
  bool caMade_ = false;
  int port_ = 0;
  kkt::test::Process proc_;
};

}  // namespace paytest
