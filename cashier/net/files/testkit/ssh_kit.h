// Test kit of the SFTP client: sshd started by the test as the test user with
// its own host key, configuration and authorized_keys in a temporary folder
// (key login only: sshd run by a user who is not root cannot check a
// password), and a small SFTP server on python3-asyncssh that checks a
// password, for the password login.
#pragma once

#include <string>

#include "kkt_test.h"
#include "nginx_kit.h"

namespace files_test {

// Keys made with ssh-keygen: the server's host key, another host key, and
// the client's key pair encrypted with a pass phrase.
struct SshKeys {
  std::string dir;
  std::string hostKey, hostPub;    // ECDSA P-256
  std::string otherPub;            // another host's key
  std::string clientKey, clientPub;
  std::string passphrase = "kkt-pass-phrase";
  bool Make(const std::string& folder);
};

// The known_hosts line "[127.0.0.1]:port <type> <base64>" of a .pub file.
std::string KnownHostsLine(int port, const std::string& pubPath);

class Sshd {
 public:
  Sshd() = default;
  ~Sshd();
  bool Start(const SshKeys& keys);
  void Stop();
  int port() const { return port_; }
  const std::string& root() const { return root_; }  // a folder for the files
  std::string Url(const std::string& path = {}) const;
  std::string Log() const;
  static std::string User();  // the test user's name

 private:
  TempDir dir_;
  std::string root_;
  int port_ = 0;
  kkt::test::Process proc_;
};

// python3-asyncssh: SFTP chrooted into root(), login "kkt" / "secret" by
// password only.
class PasswordSftp {
 public:
  PasswordSftp() = default;
  ~PasswordSftp();
  bool Start(const SshKeys& keys);
  void Stop();
  int port() const { return port_; }
  const std::string& root() const { return root_; }
  std::string Url(const std::string& path = {}) const;
  std::string Log() const;

 private:
  TempDir dir_;
  std::string root_;
  int port_ = 0;
  kkt::test::Process proc_;
};

}  // namespace files_test
