/*
 * Makes SSH keys with ssh-keygen and runs two SFTP servers as child processes: sshd for the login
 * by key and a Python script for the login by password. SshKeys::Make has to succeed first, since
 * both Start methods pass on its host key and Sshd also copies the client's public key into its
 * authorized_keys. Each Start takes a free port, launches the server and waits until a connection
 * is accepted.
 */
#include "ssh_kit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace files_test {

namespace {

const char kKeygen[] = "/usr/bin/ssh-keygen";

}  // namespace

bool SshKeys::Make(const std::string& folder) {
  dir = folder;
  std::string log = dir + "/keygen.log";
  hostKey = dir + "/host_key";
  hostPub = hostKey + ".pub";
  std::string other = dir + "/other_host_key";
  otherPub = other + ".pub";
  clientKey = dir + "/id_client";
  clientPub = clientKey + ".pub";
  // ssh-keygen asks before it overwrites a file, so the folder must not hold keys of an earlier
  // run. The host keys get an empty pass phrase because a server loads them unattended.
  return Run({kKeygen, "-q", "-t", "ecdsa", "-b", "256", "-N", "", "-f", hostKey}, log) == 0 &&
         Run({kKeygen, "-q", "-t", "ecdsa", "-b", "256", "-N", "", "-f", other}, log) == 0 &&
         Run({kKeygen, "-q", "-t", "ecdsa", "-b", "256", "-m", "PEM", "-N", passphrase, "-f", clientKey}, log) == 0;
}

std::string KnownHostsLine(int port, const std::string& pubPath) {
  std::istringstream in(ReadFile(pubPath));
  std::string type, key;
  in >> type >> key;
  return "[127.0.0.1]:" + std::to_string(port) + " " + type + " " + key + "\n";
}

std::string Sshd::User() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "root";
}

Sshd::~Sshd() { Stop(); }

std::string Sshd::Url(const std::string& path) const {
  // sshd is not confined to a folder here, so the path in the URL is a real absolute path and
  // defaults to root_.
  return "sftp://127.0.0.1:" + std::to_string(port_) + (path.empty() ? root_ : path);
}

std::string Sshd::Log() const { return ReadFile(dir_ / "sshd.log"); }

bool Sshd::Start(const SshKeys& keys) {
  const std::string d = dir_.path();
  root_ = d + "/files";
  mkdir(root_.c_str(), 0755);
  // sshd started by root separates its privileges into this folder
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  WriteFile(d + "/authorized_keys", ReadFile(keys.clientPub));
  chmod((d + "/authorized_keys").c_str(), 0600);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    std::ostringstream c;
    // StrictModes is off because sshd would otherwise reject an authorized_keys file below the
    // world-writable /tmp. prohibit-password still lets root in by key when the tests run as root.
    c << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << keys.hostKey << "\nPidFile " << d
      << "/sshd.pid\nAuthorizedKeysFile " << d << "/authorized_keys\nStrictModes no\nUsePAM no\n"
      << "PubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
      << "PermitRootLogin prohibit-password\nAllowUsers " << User() << "\nSubsystem sftp internal-sftp\n"
      << "LogLevel VERBOSE\n";
    WriteFile(d + "/sshd_config", c.str());
    // -D keeps sshd in the foreground, so its pid is the one proc_ stops, and -e sends its
    // messages to standard error instead of syslog.
    proc_ = kkt::test::Process::start("/usr/sbin/sshd", {"-D", "-e", "-f", d + "/sshd_config"}, d + "/sshd.log");
    bool up = kkt::test::wait_until([&] { return !proc_.running() || PortAccepts(port_); }, 10000, 20);
    if (up && proc_.running()) return true;
    proc_.stop(1000);
  }
  return false;
}

void Sshd::Stop() {
  if (proc_.pid() > 0) proc_.stop(2000);
}

PasswordSftp::~PasswordSftp() { Stop(); }

std::string PasswordSftp::Url(const std::string& path) const {
  // The default is "/", not the real path of the folder as in Sshd::Url.
  return "sftp://127.0.0.1:" + std::to_string(port_) + (path.empty() ? "/" : path);
}

std::string PasswordSftp::Log() const { return ReadFile(dir_ / "server.log"); }

bool PasswordSftp::Start(const SshKeys& keys) {
  const std::string d = dir_.path();
  root_ = d + "/files";
  mkdir(root_.c_str(), 0755);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    // The script takes its arguments by position: port, host key, served folder, login, password.
    proc_ = kkt::test::Process::start(
        "/usr/bin/python3",
        {FILES_TESTKIT_DIR "/sftp_password_server.py", std::to_string(port_), keys.hostKey, root_, "kkt", "secret"},
        d + "/server.log");
    bool up = kkt::test::wait_until([&] { return !proc_.running() || PortAccepts(port_); }, 15000, 20);
    if (up && proc_.running()) return true;
    proc_.stop(1000);
  }
  return false;
}

void PasswordSftp::Stop() {
  if (proc_.pid() > 0) proc_.stop(2000);
}

}  // namespace files_test
