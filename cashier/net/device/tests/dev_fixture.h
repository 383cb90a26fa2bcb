// Test helpers of the device room: a recording Notifier, an environment to
// set, the SNTP peer (tools/sntpsim) and chronyd as processes on free
// loopback ports.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device.h"
#include "fr_testkit.h"
#include "kkt/clock.h"
#include "kkt_test.h"

namespace devtest {

struct Shown {
  std::string title, text;  // UTF-8
  int flags;
};

class RecordingNotifier : public DevNotifier {
 public:
  int MessageBox(const char* title, const char* text, int flags) override {
    boxes.push_back({frtest::Utf8(title), frtest::Utf8(text), flags});
    return 1;
  }
  int Form(const char* file, const char* need, DevForm* form,
           const std::function<int(int, DevForm*)>& key) override {
    forms.push_back(file);
    if (!buildable) return -1;
    (void)need;
    for (int k : keys) {
      if (key && key(k, form)) ++redraws;
      shownValues.push_back(form->values["ussd"]);
    }
    for (auto& v : set) form->values[v.first] = v.second;
    hidden = form->hidden;
    return state;
  }
  // Boxes other than wait boxes (flags 4).
  std::vector<Shown> Final() const {
    std::vector<Shown> out;
    for (auto& b : boxes)
      if (b.flags != 4) out.push_back(b);
    return out;
  }
  std::vector<Shown> boxes;
  std::vector<std::string> forms;
  std::vector<int> keys;                       // posted to a form's key step
  std::vector<std::string> shownValues;        // `ussd` after each key
  std::map<std::string, std::string> set;      // values the user leaves in the form
  std::set<std::string> hidden;
  int state = 1;
  bool buildable = true;
  int redraws = 0;
};

class FakeEnv : public DevEnv {
 public:
  mxml_node_t* Settings() override { return tree; }
  const char* SerialNo() override { return serial.c_str(); }
  std::string TextReportPath() override { return textReport; }
  std::string XmlReportPath() override { return xmlReport; }
  void DeleteTextReport() override {
    ++textDeleted;
    unlink(textReport.c_str());
  }
  void DeleteXmlReport() override {
    ++xmlDeleted;
    unlink(xmlReport.c_str());
  }
  int SimSlots() override { return slots; }
  void Reboot() override { ++reboots; }
  mxml_node_t* tree = nullptr;
  std::string serial = "0012345678";
  std::string textReport, xmlReport;
  int textDeleted = 0, xmlDeleted = 0, slots = 1, reboots = 0;
};

// A UDP port free at the moment of asking (127.0.0.1).
inline int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  close(fd);
  return ntohs(a.sin_port);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The SNTP peer with a script; its port once it is bound.
class SntpPeer {
 public:
  SntpPeer(const std::string& dir, const std::string& script) {
    portFile_ = dir + "/sntpsim.port." + std::to_string(++count_);
    log_ = portFile_ + ".log";
    proc_ = kkt::test::Process::start(kkt::test::bin_path("sntpsim"),
                                      {"--port-file", portFile_, "--script", script, "--log", log_});
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::string p = ReadAll(portFile_);
      if (!p.empty()) port_ = atoi(p.c_str());
      else usleep(10000);
    }
  }
  int port() const { return port_; }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  int requests() const {
    std::string l = ReadAll(log_);
    int n = 0;
    for (size_t at = 0; (at = l.find("request", at)) != std::string::npos; ++at) ++n;
    return n;
  }

 private:
  static inline int count_ = 0;
  std::string portFile_, log_;
  int port_ = 0;
  kkt::test::Process proc_;
};

// chronyd in the foreground as this user, serving its local clock on a high
// loopback port; it never sets the host's clock (-x) and keeps its files in
// the test's folder.
class Chrony {
 public:
  explicit Chrony(const std::string& dir) {
    port_ = FreeUdpPort();
    const std::string conf = dir + "/chrony.conf";
    std::ofstream f(conf);
    f << "port " << port_ << "\n"
      << "bindaddress 127.0.0.1\n"
      << "allow 127.0.0.1\n"
      << "local stratum 8\n"
      << "cmdport 0\n"
      << "pidfile " << dir << "/chronyd.pid\n"
      << "driftfile " << dir << "/chrony.drift\n";
    f.close();
    const char* user = getenv("USER");
    std::string who = getuid() == 0 ? "root" : (user != nullptr ? user : "");
    std::vector<std::string> args = {"-d", "-x", "-f", conf};
    if (!who.empty()) {
      args.push_back("-u");
      args.push_back(who);
    }
    proc_ = kkt::test::Process::start(Path(), args, dir + "/chronyd.log");
  }
  static std::string Path() { return "/usr/sbin/chronyd"; }
  static bool Installed() { return access(Path().c_str(), X_OK) == 0; }
  int port() const { return port_; }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits until it answers (up to 10 s).
  bool Ready() {
    for (int i = 0; i < 100; ++i) {
      int64_t t = 0;
      if (Sntp_Query(server().c_str(), 100, &t) == 0) return true;
      if (!proc_.running()) return false;
      usleep(100000);
    }
    return false;
  }

 private:
  int port_ = 0;
  kkt::test::Process proc_;
};

}  // namespace devtest
