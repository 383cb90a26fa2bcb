/*
 * Runs the peer process for a test and records what the exchange shows in its dialog. Starting the
 * peer waits for its output file to announce the port it chose, and only then can a test connect
 * or send control lines. Each control line travels over its own socket connection, while the log
 * is read afresh from disk at each request. The recording side plays the user: it stores boxes and
 * lines and decides, tick by tick, when Escape is pressed.
 */
#include "ofd_testkit.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fr_testkit.h"

namespace ofdtest {

namespace {
std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

Peer::Peer(const kkt::test::DeviceRoot& root, const std::string& name) {
  control = root.path("/tmp/" + name + ".ctl");
  logPath = root.path("/tmp/" + name + ".log");
  outPath = root.path("/tmp/" + name + ".out");
}

Peer::~Peer() { stop(); }

bool Peer::start(const std::vector<std::string>& extra) {
  std::vector<std::string> a = {"--port", "0", "--control", control, "--log", logPath};
  a.insert(a.end(), extra.begin(), extra.end());
  // An old output file could still hold a ready line and give the port of an earlier run.
  unlink(outPath.c_str());
  proc_ = kkt::test::Process::start(kkt::test::bin_path("ofdsim"), a, outPath);
  // At most 500 waits of 10 ms, about 5 s; a process that exits earlier ends the wait at once.
  for (int i = 0; i < 500; ++i) {
    std::string out = slurp(outPath);
    size_t at = out.find("ready on ");
    // The line feed must be there too, or a half-written line could give a port with digits
    // missing.
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      size_t colon = out.find(':', at + 9);
      port = static_cast<unsigned>(atoi(out.c_str() + colon + 1));
      return port != 0;
    }
    if (!proc_.running()) return false;
    usleep(10000);
  }
  return false;
}

void Peer::stop() {
  // The destructor comes here too, so a peer that was never started must pass without a stop.
  if (proc_.pid() > 0) proc_.stop(2000);
}

std::string Peer::ctl(const std::string& line) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un su{};
  su.sun_family = AF_UNIX;
  snprintf(su.sun_path, sizeof su.sun_path, "%s", control.c_str());
  if (connect(s, reinterpret_cast<sockaddr*>(&su), sizeof su) != 0) {
    close(s);
    return "error connect";
  }
  std::string l = line + "\n", out;
  if (write(s, l.data(), l.size()) < 0) {
    close(s);
    return "error write";
  }
  char c;
  while (read(s, &c, 1) == 1 && c != '\n') out.push_back(c);
  close(s);
  return out;
}

std::string Peer::log() const { return slurp(logPath); }

void RecordingUi::Box(int flags, const char* title, const char* text, unsigned autoclose_ms) {
  boxes.push_back({flags, frtest::Utf8(title ? title : ""), frtest::Utf8(text ? text : ""), autoclose_ms});
}

void RecordingUi::AddLine(const char* text) {
  lines.push_back(frtest::Utf8(text));
  if (!info.empty() && info.back() != '\n') info.push_back('\n');
  // The text stays in its own encoding here, while lines gets the UTF-8 form that HasLine
  // searches.
  info += text;
}

bool RecordingUi::WaitTick() {
  usleep(20000);
  if (escapeOnError)
    for (auto& l : lines)
      if (l.rfind("ОШИБКА", 0) == 0) return true;
  return ++ticks >= escapeAfter;
}

bool RecordingUi::HasLine(const std::string& utf8) const {
  for (auto& l : lines)
    if (l.find(utf8) != std::string::npos) return true;
  return false;
}

}  // namespace ofdtest
