/*
 * Answers commands from a script instead of a service. Run records each command, looks its code up
 * in the errors and answers maps, and loads a frame built by MakeAnswer into the command, so the
 * calling code reads it like a received one. Tests fill the maps before the calls and inspect the
 * recorded lists afterwards.
 */
#include "scripted_port.h"

#include <stdio.h>

#include "KxCommand.h"
#include "KxFrame.h"

namespace cfntest {

std::string MakeAnswer(int code, int main_error, const std::vector<std::string>& data) {
  std::string f;
  f += (char)kx::STX;
  f += ' ';
  char hex[8];
  snprintf(hex, sizeof hex, "%02X", code & 0xFF);
  f += hex;
  f += (char)kx::FS;
  // These four fields follow the code, which is field 0, so data starts at field 5. A main error
  // of 31 is written as "1F00".
  f += "00";
  f += (char)kx::FS;
  f += "0000";
  f += (char)kx::FS;
  snprintf(hex, sizeof hex, "%02X00", main_error & 0xFF);
  f += hex;
  f += (char)kx::FS;
  f += "00";
  f += (char)kx::FS;
  for (const std::string& d : data) {
    f += d;
    f += (char)kx::FS;
  }
  f += (char)kx::ETX;
  unsigned char sum[4];
  // The sum covers everything from STX up to and including ETX.
  kx::PutFrameSum(sum, kx::FrameSum((const unsigned char*)f.data(), (unsigned)f.size()));
  f.append((const char*)sum, 4);
  return f;
}

std::vector<std::string> CommandFields(const std::string& frame) {
  std::vector<std::string> out;
  size_t start = frame.find((char)kx::FS);
  if (start == std::string::npos) return out;
  size_t etx = frame.rfind((char)kx::ETX);
  for (size_t i = start + 1; i < etx;) {
    size_t e = frame.find((char)kx::FS, i);
    // A field counts only if an FS closes it before ETX. Two FS in a row give an empty field, so
    // positions are kept.
    if (e == std::string::npos || e > etx) break;
    out.push_back(frame.substr(i, e - i));
    i = e + 1;
  }
  return out;
}

int ScriptedPort::Run(KxCommand& cmd, unsigned timeout_ms, bool with_ui) {
  std::string frame(cmd.GetBuffer() ? cmd.GetBuffer() : "", cmd.GetLength());
  int code = -1;
  // The code is two hex digits at offset 6; a shorter frame is recorded with code -1.
  if (frame.size() > 8) code = kx::HexByte((const unsigned char*)frame.data() + 6);
  sent.push_back({code, CommandFields(frame), timeout_ms, with_ui});
  auto e = errors.find(code);
  // A negative entry acts as a client failure: it is returned at once and cmd gets no answer. A
  // positive one is put into the answer frame and also returned.
  if (e != errors.end() && e->second < 0) return e->second;
  int main = e != errors.end() ? e->second : 0;
  auto a = answers.find(code);
  std::string ans = MakeAnswer(code, main, a != answers.end() ? a->second : std::vector<std::string>{});
  // -3 means that the command did not accept the built frame.
  if (cmd.SetPacket(ans.data(), (unsigned)ans.size()) <= 0) return -3;
  return main;
}

int ScriptedPort::PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) {
  params.push_back(param);
  param_timeouts.push_back(timeout_ms);
  return param_result;
}

void ScriptedPort::Notify(const char* title, const char* text, int style) {
  notes.push_back(std::string(title ? title : "") + "|" + (text ? text : "") + "|" + std::to_string(style));
}

std::vector<int> ScriptedPort::Codes() const {
  std::vector<int> c;
  for (const Sent& s : sent) c.push_back(s.code);
  return c;
}

}  // namespace cfntest
