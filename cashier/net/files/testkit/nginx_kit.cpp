/*
 * Provides the helpers the server kits share (free ports, temporary folders, whole-file access,
 * blocking program runs), a throwaway certificate authority and an nginx process. TestCa::Make
 * drives the openssl program through Run and gives up at the first step that fails. Nginx::Start
 * writes a configuration into its own temporary folder, launches the server and polls PortAccepts
 * until a connection succeeds; the port, folder and TLS flag it stores are what Url and www()
 * return afterwards.
 */
#include "nginx_kit.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace files_test {

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed before the return, so the number is not reserved and the Start methods try again with
// another one if the server does not come up. Returns 0 when no port could be bound.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/kkt-files-XXXXXX";
  const char* d = mkdtemp(tmpl);
  // Without a folder of its own the object falls back to /tmp itself, which the destructor must
  // then leave alone.
  path_ = d ? d : "/tmp";
}

TempDir::~TempDir() {
  // "/tmp" has 4 characters and a folder from mkdtemp here has 21, so the length test keeps the
  // fallback from being deleted. Setting KKT_KEEP_ROOT in the environment keeps the folder and its
  // logs for a look after the run.
  if (path_.size() > 5 && !getenv("KKT_KEEP_ROOT")) Run({"/bin/rm", "-rf", path_});
}

// A missing file reads as an empty string, so the log getters work before a server has written
// anything, but a caller cannot tell a missing file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The connection is closed at once, so the server under test sees a short connection without any
// data before the test's own.
bool PortAccepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Replaces the old contents. If the open failed, the stream is already in a failed state, the
// write does nothing and the result is false.
bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Each 32-bit draw fills four bytes, lowest first, and the inner bound cuts the last group: n =
  // 6 takes two draws and two bytes of the second. The same seed gives the same bytes on each run.
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = rng();
    for (size_t k = 0; k < 4 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

int Run(const std::vector<std::string>& argv, const std::string& logPath) {
  pid_t pid = fork();
  if (pid == 0) {
    // Opened for appending, so the successive openssl runs of TestCa::Make collect in one log.
    int fd = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    // execv uses neither a shell nor PATH: the first argument must be the program's full path, and
    // the others need no quoting.
    execv(v[0], v.data());
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent, which would otherwise write their contents twice.
    _exit(127);
  }
  int st = 0;
  // -1 stands for a failed fork or wait and for a program ended by a signal; a program that could
  // not be started gives 127. Callers compare with 0.
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

namespace {

const char kOpenssl[] = "/usr/bin/openssl";

bool Key(const std::string& path, const std::string& log) {
  return Run({kOpenssl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path}, log) == 0;
}

// Makes a signing request for the key, then has the CA sign it. The extensions go through a file
// because they are given to the signing step and not to the request. The .csr and .ext files stay
// beside the certificate.
bool Issue(const TestCa& ca, const std::string& key, const std::string& out, const std::string& cn,
           const std::string& ext, const std::string& log) {
  std::string csr = out + ".csr", extFile = out + ".ext";
  if (!WriteFile(extFile, ext)) return false;
  if (Run({kOpenssl, "req", "-new", "-key", key, "-subj", "/CN=" + cn, "-out", csr}, log) != 0) return false;
  return Run({kOpenssl, "x509", "-req", "-in", csr, "-CA", ca.caPem, "-CAkey", ca.caKey, "-CAcreateserial", "-days",
              "2", "-extfile", extFile, "-out", out},
             log) == 0;
}

}  // namespace

bool TestCa::Make(const std::string& folder) {
  dir = folder;
  std::string log = dir + "/openssl.log";
  caPem = dir + "/ca.pem";
  caKey = dir + "/ca.key";
  srvPem = dir + "/server.pem";
  srvKey = dir + "/server.key";
  otherPem = dir + "/other.pem";
  otherKey = dir + "/other.key";
  cliPem = dir + "/client.pem";
  cliKey = dir + "/client.key";
  p7bPem = dir + "/bundle.p7b";
  p7bDer = dir + "/bundle-der.p7b";
  // The order matters: the CA certificate needs its key, the three issued certificates need the
  // CA's key and certificate, and the bundles need the certificates.
  if (!Key(caKey, log) || !Key(srvKey, log) || !Key(otherKey, log) || !Key(cliKey, log)) return false;
  if (Run({kOpenssl, "req", "-x509", "-new", "-key", caKey, "-subj", "/CN=KKT Test CA", "-days", "2", "-addext",
           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", caPem},
          log) != 0)
    return false;
  if (!Issue(*this, srvKey, srvPem, "127.0.0.1",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n", log) ||
      !Issue(*this, otherKey, otherPem, "other.example",
             "subjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\n", log) ||
      !Issue(*this, cliKey, cliPem, "kkt-client", "extendedKeyUsage=clientAuth\n", log))
    return false;
  if (Run({kOpenssl, "crl2pkcs7", "-nocrl", "-certfile", caPem, "-certfile", srvPem, "-certfile", cliPem, "-out",
           p7bPem},
          log) != 0)
    return false;
  return Run({kOpenssl, "crl2pkcs7", "-nocrl", "-certfile", caPem, "-certfile", srvPem, "-certfile", cliPem,
              "-outform", "DER", "-out", p7bDer},
             log) == 0;
}

Nginx::~Nginx() { Stop(); }

std::string Nginx::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Nginx::ErrorLog() const { return ReadFile(dir_ / "error.log"); }

bool Nginx::Start(const NginxOptions& o) {
  const std::string d = dir_.path();
  www_ = d + "/www";
  // nginx creates the last part of a path like tmp/body itself but not its parent, so tmp has to
  // exist before the launch.
  for (const char* sub : {"/www", "/www/private", "/www/ssi", "/tmp", "/logs"}) mkdir((d + sub).c_str(), 0755);
  tls_ = o.tls;
  // htpasswd: {PLAIN} is understood by nginx's auth_basic
  WriteFile(d + "/htpasswd", o.user + ":{PLAIN}" + o.password + "\n");
  std::string user;
  // The user directive has an effect when nginx is started by root; otherwise it is left out and
  // nginx runs as the test user.
  if (geteuid() == 0) user = "user root root;\n";
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    std::ostringstream c;
    // With neither a daemon nor a master process, the pid held in proc_ is the one that serves, so
    // Kill leaves no workers behind.
    c << user << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "error_log " << d << "/error.log info;\npid " << d << "/nginx.pid;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n  access_log " << d << "/access.log;\n"
      << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d << "/tmp/proxy;\n"
      << "  fastcgi_temp_path " << d << "/tmp/fcgi;\n  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
      << "  scgi_temp_path " << d << "/tmp/scgi;\n"
      << "  client_max_body_size 0;\n  default_type application/octet-stream;\n  sendfile on;\n"
      << "  server {\n    listen 127.0.0.1:" << port_ << (o.tls ? " ssl" : "") << ";\n"
      << "    root " << www_ << ";\n";
    if (o.tls) {
      c << "    ssl_certificate " << o.cert << ";\n    ssl_certificate_key " << o.key << ";\n";
      // From here on nginx asks for a client certificate and answers a request without a valid one
      // with an error.
      if (!o.clientCa.empty())
        c << "    ssl_client_certificate " << o.clientCa << ";\n    ssl_verify_client on;\n";
    }
    c << "    location / {\n      dav_methods PUT DELETE MOVE;\n      create_full_put_path on;\n"
      << "      dav_access user:rw group:r all:r;\n";
    if (!o.limitRate.empty()) c << "      limit_rate " << o.limitRate << ";\n";
    // The longest matching prefix wins, so limit_rate above does not reach /private/ or /ssi/.
    // Without create_full_put_path a PUT under /private/ needs an existing folder. The "="
    // locations answer from the configuration without any file, and the two status texts show
    // which path the client really asked for.
    c << "    }\n"
      << "    location /private/ {\n      auth_basic \"kkt\";\n      auth_basic_user_file " << d << "/htpasswd;\n"
      << "      dav_methods PUT DELETE MOVE;\n    }\n"
      << "    location /ssi/ { ssi on; ssi_types *; }\n"
      << "    location = /api/order/v1/status { return 200 'api-status'; }\n"
      << "    location = /order/v1/status { return 200 'root-status'; }\n"
      << "    location = /api/fail { return 500 '{\"error\":\"broken\"}'; }\n"
      << "  }\n}\n";
    WriteFile(d + "/nginx.conf", c.str());
    proc_ = kkt::test::Process::start("/usr/sbin/nginx", {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"},
                                      d + "/stdout.log");
    // Ends early if nginx exits, for instance over its configuration, instead of waiting out the
    // limit.
    bool up = kkt::test::wait_until([&] { return !proc_.running() || PortAccepts(port_); }, 10000, 20);
    if (up && proc_.running()) return true;
    proc_.stop(1000);
  }
  return false;
}

void Nginx::Stop() {
  if (proc_.pid() > 0) proc_.stop(2000);
}

void Nginx::Kill() {
  if (proc_.pid() > 0) proc_.kill_hard();
}

// Sorted because readdir returns entries in no fixed order, so tests can compare with a literal
// list. A folder that cannot be opened gives an empty list, like an empty one.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace files_test
