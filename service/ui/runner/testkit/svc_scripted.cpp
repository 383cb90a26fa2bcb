// The scripted fiscal port and the recording notifier (svc_scripted.h).
#include "svc_scripted.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "KxCommand.h"
#include "kkt/clock.h"

namespace svctest {

// Plays the fiscal service and the screen for tests: the port answers from scripted replies and
// the notifier records what it is asked to show. IO answers within the call, while SendCmd puts
// the answer into the inbox for a later Recv, which is the path a printing run takes. Frames and
// command codes are logged in order, so a test can check what was sent and how often.
std::string AnswerFrame(unsigned char id, unsigned char code, unsigned char main, unsigned char sub,
                        unsigned char hard, unsigned short dyn, const std::vector<std::string>& fields) {
  char h[64];
  // The dynamic status goes low byte first: 0x1234 is written as 3412. The literal is split after
  // \x1C because the zeros that follow would otherwise be read as part of the hex escape.
  snprintf(h, sizeof h, "\x02%c%02X\x1C%02X\x1C%02X%02X\x1C%02X%02X\x1C" "0000000000\x1C", id, code, hard, dyn & 0xFF,
           dyn >> 8, main, sub);
  std::string f = h;
  for (const std::string& x : fields) f += x + "\x1C";
  f += "\x03";
  // The sum covers the frame from the leading 0x02 to the closing 0x03, so it must be taken after
  // both are in place. It is added low byte first as well.
  unsigned short s = KxCommand::CalcBCC(f.data(), (unsigned)f.size());
  char t[5];
  snprintf(t, sizeof t, "%02X%02X", s & 0xFF, s >> 8);
  return f + t;
}

// The last reply of a code is kept and repeated: with A and B scripted, three commands get A, B
// and B. A code without a script gets a default Reply.
Reply ScriptedPort::Next(int code) {
  auto it = replies.find(code);
  if (it == replies.end() || it->second.empty()) return Reply{};
  Reply r = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return r;
}

int ScriptedPort::IO(KxCommand& cmd, unsigned) {
  if (!queue) return -2;
  int code = cmd.GetCmdCode() & 0xFF;
  sent.emplace_back(cmd.GetBuffer(), cmd.GetLength());
  codes.push_back(code);
  Reply r = Next(code);
  if (r.io != 0) return r.io;
  // A silent reply fails at once with no real waiting, but the command is already logged.
  if (r.silent) return -4;
  std::string a = AnswerFrame(cmd.GetPacketId(), (unsigned char)code, r.main, r.sub, r.hard, r.dyn, r.fields);
  return cmd.SetPacket(a.data(), (unsigned)a.size()) > 0 ? 0 : -5;
}

int ScriptedPort::SendCmd(const void* data, unsigned len) {
  if (!queue) return -2;
  std::string f(static_cast<const char*>(data), len);
  sent.push_back(f);
  // Raw two-byte controls are logged with a minus, apart from command codes: '6' (0x36) becomes
  // -54. Only '8' queues a message, which ends the reprint wait in Svc_WaitPrintJob.
  if (len == 2 && f[0] == 0x10) {
    codes.push_back(-f[1]);
    if (f[1] == '8') inbox.emplace_back(KX_KIND_CMD, std::string(1, '\x06'));
    return 0;
  }
  KxCommand c;
  // A frame that cannot be parsed stays in sent but adds no code and gets no answer.
  if (c.SetPacket(f.data(), len) < 1) return 0;
  int code = c.GetCmdCode() & 0xFF;
  codes.push_back(code);
  Reply r = Next(code);
  if (r.io != 0) return r.io;
  if (!r.silent)
    inbox.emplace_back(KX_KIND_CMD,
                       AnswerFrame((unsigned char)c.GetCmdId(), (unsigned char)code, r.main, r.sub, r.hard, r.dyn, r.fields));
  return 0;
}

int ScriptedPort::SendPrn() {
  if (!queue) return -2;
  sent.push_back("<prn>");
  if (prnAnswers) inbox.emplace_back(KX_KIND_PRN, std::string(reinterpret_cast<const char*>(&prn), sizeof prn));
  return 0;
}
int ScriptedPort::SendInfo() {
  sent.push_back("<info>");
  return queue ? 0 : -2;
}
int ScriptedPort::SendVer() {
  sent.push_back("<ver>");
  return queue ? 0 : -2;
}

// Does not wait. The full message size is returned even when fewer bytes fit, so the caller must
// limit it to its buffer.
int ScriptedPort::Recv(unsigned char* kind, void* buf, unsigned len, unsigned) {
  if (!queue) return -2;
  if (inbox.empty()) return -4;
  auto m = inbox.front();
  inbox.pop_front();
  *kind = m.first;
  memcpy(buf, m.second.data(), std::min<size_t>(len, m.second.size()));
  return (int)m.second.size();
}

int ScriptedPort::SendBypass(const void* data, unsigned len) {
  bypassIn.emplace_back(static_cast<const char*>(data), len);
  return queue ? 0 : -2;
}

int ScriptedPort::RecvBypass(void* buf, unsigned len, unsigned) {
  if (bypassOut.empty()) return -4;
  std::string s = bypassOut.front();
  bypassOut.pop_front();
  size_t n = std::min<size_t>(len, s.size());
  memcpy(buf, s.data(), n);
  return (int)n;
}

int ScriptedPort::Print(const char* data, unsigned len, unsigned) {
  printed.emplace_back(data, len);
  return queue ? 0 : -2;
}

int ScriptedPort::Activate(unsigned, unsigned) {
  if (!activations.empty()) {
    int r = activations.front();
    activations.pop_front();
    return r;
  }
  return activate;
}

// Cut to 2 ms, so long pauses in the code under test pass quickly.
void ScriptedPort::Sleep(unsigned ms) { kkt_sleep_ms(ms < 2 ? ms : 2); }

int ScriptedPort::CountSent(int code) const { return (int)std::count(codes.begin(), codes.end(), code); }

int RecordingNotifier::Box(const char* title, const char* text, unsigned short kind) {
  boxes.push_back({title ? title : "", text ? text : "", kind});
  // Only the two question kinds use up a scripted answer; with none left the answer is yes.
  if (kind == 3 || kind == 11) {
    if (answers.empty()) return 1;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  return 1;
}

int RecordingNotifier::WaitOpen(const char*, bool cancellable) {
  ++opens;
  open = true;
  lastCancellable = cancellable;
  running_ = false;
  return 0;
}

void RecordingNotifier::WaitShow() {
  ++shows;
  running_ = true;
}

bool RecordingNotifier::WaitRunning() {
  ++looks;
  // The count runs on across forms, as WaitOpen does not reset it. With endAfterLooks at 3 the
  // fourth look reads as ended; a negative value never ends the form.
  if (endAfterLooks >= 0 && looks > endAfterLooks) running_ = false;
  return running_;
}

int RecordingNotifier::Count(const std::string& part) const {
  int n = 0;
  for (auto& b : boxes) n += b.text.find(part) != std::string::npos;
  return n;
}

}  // namespace svctest
