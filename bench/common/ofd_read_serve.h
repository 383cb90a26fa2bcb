// A scripted service's answers to the OFD read-out, shared by the benchmarks
// of both programs' read-outs: the OFD status (0x2B), the FFD version (0x88),
// the read's start (0x5A: the message's size), its blocks (0x5B: the bytes
// offset, offset+1, ... of the asked block) and the date and time (0x43).
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "fake_service.h"

namespace benchofd {

inline std::string Hex(const unsigned char* p, unsigned n) {
  std::string s(2 * n, '0');
  KxCommand::ByteToHex(p, n, &s[0]);
  return s;
}
inline std::string HexW(unsigned v) {
  unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)(v >> 8)};
  return Hex(b, 2);
}

// Answers a command request at once: 0x2B with `waiting` messages waiting,
// 0x5A with a message of `size` bytes; any other code with no fields.
// `requests`, where given, counts the command requests answered.
inline void ServeOfdRead(kxtest::FakeService& s, const kxtest::Message& m, unsigned waiting, unsigned size,
                         std::atomic<long>* requests = nullptr) {
  if (m.type != KX_MSG_REQUEST || m.text.size() < 14 || m.text[0] != KX_KIND_CMD) return;
  std::string f(m.text.begin() + 1, m.text.end());
  KxCommand c;
  if (c.SetPacket(f.data(), (unsigned)f.size()) <= 0) return;
  if (requests != nullptr) ++*requests;
  unsigned char id = (unsigned char)c.GetCmdId(), code = (unsigned char)c.GetCmdCode();
  std::vector<std::string> fields;
  char a[16] = {}, b[16] = {};
  switch (code) {
    case 0x2B: fields = {"00", "00", HexW(waiting)}; break;  // nothing open
    case 0x88: fields = {"02"}; break;
    case 0x5A: fields = {HexW(size)}; break;
    case 0x5B: {
      c.GetFieldValue(1, a, sizeof a);
      c.GetFieldValue(2, b, sizeof b);
      unsigned off = KxCommand::HexToWord(a), len = KxCommand::HexToWord(b);
      std::vector<unsigned char> bytes(len);
      for (unsigned i = 0; i < len; ++i) bytes[i] = (unsigned char)(off + i);
      fields = {Hex(bytes.data(), len)};
      break;
    }
    case 0x43: fields = {"271226", "1200"}; break;
    default: break;
  }
  s.answer(KX_KIND_CMD, kxtest::answer_frame(id, code, 0, 0, fields));
}

inline double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace benchofd
