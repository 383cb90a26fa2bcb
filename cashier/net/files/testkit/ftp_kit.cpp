/*
 * Runs vsftpd as a child process for tests and finds its processes through /proc. Start writes a
 * configuration into the object's temporary folder, launches the server and polls until its port
 * answers; the port, folder and TLS flag it sets are what Url and the tests then use. Stop, Pause
 * and Resume read the process tree anew on each call, because vsftpd forks processes for its
 * sessions as clients come and go.
 */
#include "ftp_kit.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace files_test {

// The result doubles as the queue of the walk: root at index 0, a parent before its children. A
// root of zero or less gives an empty list.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> out;
  if (root <= 0) return out;
  out.push_back(root);
  // parents of every process, then a walk from the root
  std::vector<std::pair<pid_t, pid_t>> all;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    // atoi gives 0 for entries such as "self", which skips whatever is not a process folder.
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(f, line);
    // A command name may itself hold spaces or brackets, so the last ")" ends it. From "12 (a) b)
    // S 7" the text after it is "S 7": state S, parent 7. A process that has just ended gives no
    // line and is skipped.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    all.emplace_back(pid, ppid);
  }
  closedir(d);
  // Indexed, since push_back may move the vector while it grows.
  for (size_t i = 0; i < out.size(); ++i)
    for (auto& [pid, ppid] : all)
      if (ppid == out[i]) out.push_back(pid);
  return out;
}

Vsftpd::~Vsftpd() { Stop(); }

std::string Vsftpd::Url(const std::string& path) const {
  return std::string(tls_ ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Vsftpd::Log() const { return ReadFile(dir_ / "vsftpd.log") + ReadFile(dir_ / "stdout.log"); }

std::vector<pid_t> Vsftpd::Tree() const { return ProcessTree(proc_.pid()); }

bool Vsftpd::Start(const VsftpdOptions& o) {
  const std::string d = dir_.path();
  root_ = d + "/root";
  mkdir(root_.c_str(), 0755);
  mkdir((d + "/empty").c_str(), 0755);
  tls_ = o.tls;
  const passwd* pw = getpwuid(geteuid());
  const std::string user = pw ? pw->pw_name : "root";
  if (!o.banner.empty()) WriteFile(d + "/banner", o.banner);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port is not reserved between this call and vsftpd's own bind, hence a new number on each
    // attempt.
    port_ = FreePort();
    int pasv = FreePort();
    std::ostringstream c;
    c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
      << "background=NO\nrun_as_launching_user=YES\nftp_username=" << user << "\nnopriv_user=" << user << "\n"
      << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
      << "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_world_readable_only=NO\n"
      << "anon_umask=022\nanon_root=" << root_ << "\nsecure_chroot_dir=" << d << "/empty\n"
      << "seccomp_sandbox=NO\nconnect_from_port_20=NO\npasv_enable=YES\n"
      << "pasv_min_port=" << pasv << "\npasv_max_port=" << pasv + 8 << "\n"
      << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" << d
      << "/vsftpd.log\n"
      << "dirmessage_enable=" << (o.dirMessage ? "YES" : "NO") << "\nmessage_file=.message\n"
      << "idle_session_timeout=60\ndata_connection_timeout=60\n";
    if (!o.banner.empty()) c << "banner_file=" << d << "/banner\n";
    if (!o.pasvAddress.empty()) c << "pasv_address=" << o.pasvAddress << "\n";
    if (o.maxRate > 0) c << "anon_max_rate=" << o.maxRate << "\n";
    if (o.tls)
      c << "ssl_enable=YES\nimplicit_ssl=YES\nallow_anon_ssl=YES\nforce_anon_data_ssl=YES\n"
        << "force_anon_logins_ssl=YES\nrequire_ssl_reuse=YES\nssl_request_cert=NO\n"
        << "rsa_cert_file=" << o.cert << "\nrsa_private_key_file=" << o.key << "\n";
    WriteFile(d + "/vsftpd.conf", c.str());
    proc_ = kkt::test::Process::start("/usr/sbin/vsftpd", {d + "/vsftpd.conf"}, d + "/stdout.log");
    // An early exit of the server ends the wait too, so running() is asked again below.
    bool up = kkt::test::wait_until([&] { return !proc_.running() || PortAccepts(port_); }, 10000, 20);
    if (up && proc_.running()) return true;
    proc_.stop(1000);
  }
  return false;
}

void Vsftpd::Stop() {
  if (proc_.pid() <= 0) return;
  // The tree is read before any process ends, as orphaned sessions would get another parent and
  // drop out of it. SIGCONT comes first because a paused process does not act on SIGTERM until it
  // continues.
  std::vector<pid_t> tree = Tree();
  for (pid_t p : tree) kill(p, SIGCONT);
  for (size_t i = 1; i < tree.size(); ++i) kkt::test::stop_pid(tree[i], 1000);
  proc_.stop(2000);
}

void Vsftpd::Pause() {
  for (pid_t p : Tree()) kill(p, SIGSTOP);
}

void Vsftpd::Resume() {
  for (pid_t p : Tree()) kill(p, SIGCONT);
}

}  // namespace files_test
