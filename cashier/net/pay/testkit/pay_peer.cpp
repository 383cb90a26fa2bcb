// Test kit of the payment clients.
#include "pay_peer.h"

#include <stdlib.h>

#include <sstream>

namespace paytest {

std::string LogLine::header(const std::string& name) const {
  for (const auto& h : headers)
    if (h.first == name) return h.second;
  return {};
}

json_object* LogLine::json() const { return parsed.get(); }

std::string LogLine::member(const std::string& key) const {
  json_object* v = nullptr;
  if (!parsed || !json_object_object_get_ex(parsed.get(), key.c_str(), &v)) return {};
  if (json_object_is_type(v, json_type_string)) return json_object_get_string(v);
  return json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

Peer::Peer(std::string program) : program_(std::move(program)) {}

Peer::~Peer() { Stop(); }

bool Peer::Start(const std::vector<std::string>& args) {
  Stop();
  if (!caMade_) {
    if (!ca_.Make(dir_.path())) return false;
    caMade_ = true;
  }
  setenv("SSL_CERT_FILE", ca_.caPem.c_str(), 1);
  // a fresh log for each start
  files_test::WriteFile(dir_ / "requests.log", "");
  files_test::WriteFile(dir_ / "peer.out", "");
  port_ = files_test::FreePort();
  std::vector<std::string> a = {"--port", std::to_string(port_), "--cert", ca_.srvPem, "--key", ca_.srvKey,
                                "--log", dir_ / "requests.log"};
  a.insert(a.end(), args.begin(), args.end());
  proc_ = kkt::test::Process::start(kkt::test::bin_path(program_), a, dir_ / "peer.out");
  return kkt::test::wait_until([&] { return files_test::ReadFile(dir_ / "peer.out").find("ready on") != std::string::npos; },
                               10000) &&
         proc_.running();
}

void Peer::Stop() {
  if (proc_.pid() > 0) proc_.stop(2000);
}

std::string Peer::Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

std::string Peer::Log() const {
  return files_test::ReadFile(dir_ / "requests.log") + files_test::ReadFile(dir_ / "peer.out");
}

std::vector<LogLine> Peer::Lines() const {
  std::vector<LogLine> out;
  std::istringstream in(files_test::ReadFile(dir_ / "requests.log"));
  std::string text;
  while (std::getline(in, text)) {
    json_object* o = json_tokener_parse(text.c_str());
    if (o == nullptr) continue;
    LogLine l;
    auto str = [&](const char* k) {
      json_object* v = nullptr;
      return json_object_object_get_ex(o, k, &v) && json_object_is_type(v, json_type_string) ? std::string(json_object_get_string(v))
                                                                                             : std::string();
    };
    auto num = [&](const char* k) {
      json_object* v = nullptr;
      return json_object_object_get_ex(o, k, &v) ? json_object_get_int(v) : 0;
    };
    l.event = str("event");
    l.conn = num("conn");
    l.path = str("path");
    l.body = str("body");
    l.answer = str("answer");
    l.note = str("note");
    l.status = num("status");
    json_object* msv = nullptr;
    if (json_object_object_get_ex(o, "ms", &msv)) l.ms = json_object_get_int64(msv);
    l.order = str("order");
    l.state = str("state");
    json_object* hs = nullptr;
    if (json_object_object_get_ex(o, "headers", &hs) && json_object_is_type(hs, json_type_object)) {
      json_object_object_foreach(hs, k, v) l.headers.emplace_back(k, json_object_get_string(v));
    }
    json_object* body = json_tokener_parse(l.body.c_str());
    if (body != nullptr && json_object_is_type(body, json_type_object))
      l.parsed = std::shared_ptr<json_object>(body, [](json_object* p) { json_object_put(p); });
    else if (body != nullptr)
      json_object_put(body);
    json_object_put(o);
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<LogLine> Peer::Requests() const {
  std::vector<LogLine> out;
  for (auto& l : Lines())
    if (l.event == "request") out.push_back(l);
  return out;
}

std::string Peer::Paths() const {
  std::string out;
  for (const auto& l : Requests()) {
    std::string p = l.path;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) p = p.substr(slash + 1);
    out += (out.empty() ? "" : " ") + p;
  }
  return out;
}

int Peer::Connections() const {
  int n = 0;
  for (const auto& l : Lines())
    if (l.event == "connect") ++n;
  return n;
}

std::string Peer::OrderState(const std::string& order) const {
  std::string s;
  for (const auto& l : Lines())
    if (l.event == "state" && l.order == order) s = l.state;
  return s;
}

std::string Peer::Notes() const {
  std::string out;
  for (const auto& l : Requests())
    if (!l.note.empty()) out += l.path + ": " + l.note + "\n";
  return out;
}

}  // namespace paytest
