/*
 * Stands in for the user and the fiscal service in tests, recording what the client code shows and
 * sends. Boxes are converted to UTF-8 and kept in order, and questions are answered from a queue.
 * The port builds real answer frames with a checksum and has KxCommand parse them, so a scripted
 * exchange runs the same decoding as a live one. Requests sent without waiting take another path:
 * a callback fills the inbox, and a later receive empties it from the front.
 */
#include "fr_testkit.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "KxFrame.h"
#include "KxInterface.h"

namespace frtest {

std::string Utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    unsigned cp = c;
    // The Russian letters lie in one run in both sets: 0xFF becomes 0x410 + 0x3F = 0x44F. High
    // bytes without a rule here keep their own value as the code point.
    if (c >= 0xC0) cp = 0x410 + (c - 0xC0);
    else if (c == 0xA8) cp = 0x401;
    else if (c == 0xB8) cp = 0x451;
    else if (c == 0xB9) cp = 0x2116;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // 0x410 gives the bytes D0 90.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Reached by the number sign alone: 0x2116 gives E2 84 96.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

int RecordingNotifier::MessageBox(int style, const char* title, const char* text) {
  boxes.push_back({style, Utf8(title ? title : ""), Utf8(text ? text : "")});
  // The box is stored before the callback and the answer is taken after it, so a callback may
  // still queue the answer to this very question. It gets a reference into boxes, which adding a
  // box would invalidate.
  if (onBox) onBox(boxes.back());
  if (style == FR_BOX_QUESTION || style == FR_BOX_ERROR_QUESTION) {
    if (answers.empty()) return FR_YES;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  return 0;
}
int RecordingNotifier::MessageBeep(const char* title, const char* text) {
  boxes.push_back({0, Utf8(title ? title : ""), Utf8(text ? text : "")});
  return beepResult;
}
void RecordingNotifier::ShowStatus(const char* text) { statuses.push_back(Utf8(text)); }
void RecordingNotifier::ShowWaitCount(const char* text, bool border) {
  waitText = text;
  waitBorder = border;
}
void RecordingNotifier::ShowAuth(const char* text, bool border) {
  authText = text;
  (void)border;
}
int RecordingNotifier::PrintDialogOpen(const char* text, bool cancellable) {
  ++dialogs;
  // The poll count starts again with each dialog, so closeAfterPolls applies to every one
  // separately.
  polls_ = 0;
  dialogCancellable = cancellable;
  dialogText = Utf8(text);
  return 0;
}
// With closeAfterPolls at 2 the first two polls return false and the third true; a negative value
// never closes.
bool RecordingNotifier::PrintDialogClosed() { return closeAfterPolls >= 0 && ++polls_ > closeAfterPolls; }
void RecordingNotifier::PrintDialogEnd() {}
int RecordingNotifier::DateTimeDialog(FrDateTimeForm* form) { return dateTime ? dateTime(form) : 0; }
std::vector<Box> RecordingNotifier::Shown() const {
  std::vector<Box> out;
  for (auto& b : boxes)
    if (b.style != FR_BOX_WAIT) out.push_back(b);
  return out;
}

std::string AnswerFrame(int code, int packetId, int hard, int dyn, int main, int sub,
                        const std::vector<std::string>& data) {
  char head[64];
  std::string f;
  f += static_cast<char>(kx::STX);
  snprintf(head, sizeof head, "%c%02X", packetId, code & 0xFF);
  f += head;
  f += static_cast<char>(kx::FS);
  snprintf(head, sizeof head, "%02X", hard & 0xFF);
  f += head;
  f += static_cast<char>(kx::FS);
  // Low byte first: a dyn of 0x0800 is written as "0008".
  snprintf(head, sizeof head, "%02X%02X", dyn & 0xFF, (dyn >> 8) & 0xFF);
  f += head;
  f += static_cast<char>(kx::FS);
  snprintf(head, sizeof head, "%02X%02X", main & 0xFF, sub & 0xFF);
  f += head;
  f += static_cast<char>(kx::FS);
  f += "0000000000";
  f += static_cast<char>(kx::FS);
  for (auto& d : data) {
    f += d;
    f += static_cast<char>(kx::FS);
  }
  f += static_cast<char>(kx::ETX);
  // The sum runs from STX through ETX, so it is taken before its own digits are appended, low byte
  // first.
  unsigned short sum = KxCommand::CalcBCC(f.data(), static_cast<unsigned>(f.size()));
  snprintf(head, sizeof head, "%02X%02X", sum & 0xFF, (sum >> 8) & 0xFF);
  f += head;
  return f;
}

int ScriptedPort::IO(KxCommand& cmd, unsigned) {
  int code = cmd.GetCmdCode() & 0xFF;
  // Recorded before the lookup, so commands that fail or have no script are listed too.
  codes.push_back(code);
  auto it = replies.find(code);
  if (it == replies.end()) return KX_ERR_NO_ANSWER;
  const Reply& r = it->second;
  if (r.transport != 0) return r.transport;
  // The answer repeats the command's own packet id, which ties it to the request.
  std::string f = AnswerFrame(code, cmd.GetPacketId(), r.hard, r.dyn, r.main, r.sub, r.data);
  return cmd.SetPacket(f.data(), static_cast<unsigned>(f.size())) > 0 ? 0 : KX_ERR_BAD_ANSWER;
}

int ScriptedPort::SendCmdRequest(const void* data, unsigned len) {
  std::string f(static_cast<const char*>(data), len);
  {
    // The lock ends before onSend runs; m is not recursive, so a callback that locked it would
    // otherwise deadlock.
    std::lock_guard<std::mutex> l(m);
    sent.push_back(f);
  }
  if (onSend) onSend(f);
  return 0;
}

int ScriptedPort::SendPrnRequest() {
  if (onPrnRequest) onPrnRequest();
  return 0;
}

int ScriptedPort::RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned) {
  std::lock_guard<std::mutex> l(m);
  if (inbox.empty()) return KX_ERR_NO_ANSWER;
  auto a = inbox.front();
  inbox.erase(inbox.begin());
  *kind = a.first;
  memcpy(buf, a.second.data(), std::min<size_t>(len, a.second.size()));
  // The full size is returned even when fewer bytes were copied. An empty inbox fails at once
  // without waiting.
  return static_cast<int>(a.second.size());
}

}  // namespace frtest
