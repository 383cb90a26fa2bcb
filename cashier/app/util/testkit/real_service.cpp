/*
 * Runs the real service against a drive simulator and sends it commands through the client
 * library. Start brings the parts up in order and returns only when a command has been answered or
 * a step has failed. After that ServicePort::Run carries commands and notes failures, and Fields
 * uses it to collect answer data. Stop ends the processes, removes the queue and stops the
 * simulator.
 */
#include "real_service.h"

#include <stdlib.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include "KxInterface.h"
#include "fnsim_client.h"

namespace cfntest {

int ServicePort::Run(KxCommand& cmd, unsigned timeout_ms, bool) {
  // Copied before IO, because cmd holds the answer afterwards and the failure note needs the code
  // sent, two hex digits at offset 6.
  std::string frame(cmd.GetBuffer() ? cmd.GetBuffer() : "", cmd.GetLength());
  int r = KxInterface::IO(cmd, timeout_ms);
  // A client error takes precedence; otherwise the main error of the answer decides.
  r = r != 0 ? r : cmd.GetMainError();
  if (r != 0)
    failures.push_back(std::to_string(r) + " " + (frame.size() > 8 ? frame.substr(6, 2) : "?") + " sub " +
                       std::to_string(cmd.GetSubError()));
  return r;
}

int ServicePort::PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) {
  // The client call takes a non-const pointer, so it gets a copy.
  KX_PRN_PARAM p = param;
  return KxInterface::PrintParam(&p, timeout_ms);
}

RealService::RealService(const kkt::test::DeviceRoot& root) : root_(root) {}
RealService::~RealService() { Stop(); }

std::string RealService::Start() {
  root_.install_kkt();
  sim_ = std::make_unique<fnsim_test::Sim>(root_);
  if (!sim_->start()) return "the drive simulator did not start";
  kkt::test::Process p = kkt::test::Process::start(root_.path("/home/user0/kkt/kkt"), {"3"}, root_.path("/tmp/kkt.log"));
  int st = p.wait(30000);
  // The started program is expected to exit with 0 while the service goes on; the queue it serves
  // is awaited next.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "kkt 3 ended with " + std::to_string(st);
  if (!kkt::test::wait_until([&] { return msgget(root_.service_key(), 0) >= 0; }, 10000)) return "no service queue";
  KxInterface::msgQueue = -1;  // a queue of an earlier root is gone
  if (KxInterface::Init() != 0) return "the client found no service";
  // the core serves commands once its start-up is over
  int last = -100;
  bool up = kkt::test::wait_until([&] {
    KxCommand c;
    // -99 marks a command that could not be built, -100 that no attempt was made; both can appear
    // in the error text.
    last = c.CmdGetDateTime() > 0 ? KxInterface::IO(c, 2000) : -99;
    if (last == 0) last = c.GetMainError();
    return last == 0;
  }, 30000, 100);
  return up ? "" : "the service does not answer (" + std::to_string(last) + ")";
}

void RealService::Stop() {
  for (const char* f : {"/home/user0/kx/server.lock", "/tmp/kkt_server.pid"}) {
    if (!root_.exists(f)) continue;
    pid_t pid = atoi(root_.read_file(f).c_str());
    // A missing number reads as 0 and is skipped, as 0 or a negative pid would address process
    // groups.
    if (pid > 0) kkt::test::stop_pid(pid);
  }
  int q = msgget(root_.service_key(), 0);
  // A System V queue outlives its processes and has to be removed explicitly.
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  if (sim_) sim_->stop();
  sim_.reset();
}

std::vector<std::string> RealService::Fields(KxCommand& c) {
  std::vector<std::string> out;
  if (port.Run(c, 5000, false) != 0) return out;
  for (int i = 5; i < c.GetFieldCount(); ++i) {
    char buf[256];
    c.GetFieldString((unsigned)i, buf, sizeof buf);
    out.push_back(buf);
  }
  return out;
}

}  // namespace cfntest
