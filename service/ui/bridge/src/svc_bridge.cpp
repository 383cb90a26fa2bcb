// The PC bridge's relay (svc_bridge.h).
#include "svc_bridge.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_runner.h"

namespace {

// Relays bytes between a PC on a serial port and the fiscal service, stepping in for a few
// commands. Relay makes one pass: FromService sends the service's answers to the PC, then FromPc
// fills in_ and Handle takes it apart from the front. What those bytes mean depends on last_,
// width_ and height_: bitmap bytes after 0x4F, print data after 0x70, otherwise frames and control
// bytes. held_ keeps a copy of the 0x70 answer, sent again with the outcome when the upload or the
// print data end. Reset must come before the first pass.
constexpr unsigned char kStx = 0x02, kEtx = 0x03, kDle = 0x10, kNak = 0x15, kEsc = 0x1B;
constexpr unsigned kSliceMs = 20;  // the service's answers are looked at this often during a wait

const char kHex[] = "0123456789ABCDEF";

// The four checksum characters of a frame recomputed over what precedes them.
void FixChecksum(std::string& f) {
  if (f.size() < 5) return;
  // The last four characters are overwritten, so the caller must already have put four there. The
  // low byte goes first: a sum of 0x12AB is written as AB12.
  const size_t n = f.size() - 4;
  unsigned short bcc = KxCommand::CalcBCC(f.data(), (unsigned)n);
  const unsigned char lo = (unsigned char)(bcc & 0xFF), hi = (unsigned char)(bcc >> 8);
  f[n] = kHex[lo >> 4];
  f[n + 1] = kHex[lo & 15];
  f[n + 2] = kHex[hi >> 4];
  f[n + 3] = kHex[hi & 15];
}

// An answer's main error (offsets 13 and 14) set, its checksum made anew.
void SetMainError(std::string& f, unsigned char e) {
  if (f.size() <= 15) return;
  f[13] = kHex[e >> 4];
  f[14] = kHex[e & 15];
  FixChecksum(f);
}

const char* Prefix() { return KxCommand::cmdPrefix ? KxCommand::cmdPrefix : KxCommand::PREFIX; }

bool MakeDataDir() {
  const std::string dir = kkt::path("/home/user0/kkt/kktdata");
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string Bridge_GraphPath() { return kkt::path("/home/user0/kkt/kktdata/graph"); }

int Bridge_FrameCode(const char* data, unsigned len) {
  if (data == nullptr) return -1;
  // Short input is a control sequence, not a frame: a lone NAK gives 0x1500 and DLE with 0x31
  // gives 0x1031, the values Handle puts in last_. Empty input gives 0.
  if (len <= 2) {
    unsigned v = len > 0 ? (unsigned char)data[0] * 256u : 0u;
    if (len > 1) v += (unsigned char)data[1];
    return (int)v;
  }
  KxCommand c;
  if (c.SetPacket(data, len) < 1) return -1;
  return c.GetCmdCode();
}

// Returns -1 for bad arguments or a file that does not open, -2 when it holds fewer bytes than the
// size asks for, -3 when the replacement cannot be written. On failure the raw upload stays in
// place.
int Bridge_MakeBmp(const char* path, unsigned w, unsigned h) {
  if (path == nullptr || w == 0 || h == 0) return -1;
  const size_t total = (size_t)w * h * 8;
  std::vector<unsigned char> src(total);
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < total) {
    ssize_t n = read(fd, src.data() + got, total - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got != total) return -2;
  // BMP rows are padded to four bytes, but the last one written is not. For w = 3 and h = 2, pad
  // is 1, rows is 16 and fileSize is 16 * 4 - 1 + 62 = 125.
  const unsigned pad = (4 - w % 4) % 4;
  const unsigned rows = h * 8;
  const uint32_t fileSize = rows * (w + pad) - pad + 62;
  const uint32_t imageSize = rows * (w + pad) - pad + 8;
  std::vector<unsigned char> out;
  out.reserve(fileSize);
  auto u16 = [&](uint32_t v) {
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  u32(fileSize);
  u32(0);
  u32(62);
  u32(40);
  u32(w * 8);
  u32(rows);
  u16(1);
  u16(1);
  u32(0);
  u32(imageSize);
  u32(3780);
  u32(3780);
  u32(0);
  u32(0);
  for (unsigned char b : {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}) out.push_back(b);
  static_assert(2 + 4 * 3 + 4 * 3 + 2 * 2 + 4 * 6 + 8 == 62, "the BMP header is 62 bytes");
  for (unsigned r = 0; r < rows; ++r) {
    // A BMP starts with its bottom row, so r = 0 takes the last band, and bit 0 is the lowest line
    // of a band. With h = 2, r = 15 gives band 0, bit 7: the top line.
    const unsigned band = (rows - 1 - r) / 8, bit = r % 8;
    for (unsigned x = 0; x < w; ++x) {
      unsigned char v = 0;
      for (unsigned k = 0; k < 8; ++k) {
        const unsigned column = 8 * x + k;
        // The upload runs column by column, h bytes to a pixel column, while the BMP packs eight
        // columns into a byte with the leftmost in the top bit.
        if (src[(size_t)column * h + band] & (1u << bit)) v |= (unsigned char)(0x80 >> k);
      }
      out.push_back(v);
    }
    if (r + 1 < rows)
      for (unsigned p = 0; p < pad; ++p) out.push_back(0);
  }
  // replaced in one step
  const std::string tmp = std::string(path) + ".tmp";
  // A leftover temporary file would make O_EXCL fail. The data are synced before the rename, so
  // path holds either the raw upload or a whole BMP.
  unlink(tmp.c_str());
  fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -3;
  bool ok = write(fd, out.data(), out.size()) == (ssize_t)out.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return -3;
  }
  return 0;
}

int Bridge_OpenPort(std::string* path) {
  for (const char* fixed : {"/dev/ttyUSB5", "/dev/ttyUSB0"}) {
    const std::string p = kkt::path(fixed);
    // The port is non-blocking, which is why the writers below wait in poll when they get EAGAIN.
    int fd = open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    tty_property_config(fd, 57600, 8, 'n', 1, 'n');
    if (path) *path = p;
    return fd;
  }
  return -1;
}

// ---- the relay ----

void SvcBridge::Reset(int fd) {
  fd_ = fd;
  gone_ = fd < 0;
  received_ = sent_ = 0;
  fill_ = 0;
  last_ = 0;
  held_.clear();
  width_ = height_ = 0;
  graphed_ = 0;
  lastByte_ = 0;
  pendingWord_ = 0;
  awaiting_ = false;
  printFailed_ = false;
  printStatus_ = 0;
  MakeDataDir();
}

void SvcBridge::Log(const char* fmt, ...) {
  if (!log) return;
  char b[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  log(b);
}

void SvcBridge::WritePc(const char* data, unsigned n) {
  size_t done = 0;
  while (done < n && fd_ >= 0 && !gone_) {
    ssize_t w = write(fd_, data + done, n - done);
    if (w > 0) {
      done += (size_t)w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd_, POLLOUT, 0};
      if (poll(&p, 1, 500) <= 0) break;
      continue;
    }
    break;
  }
}

bool SvcBridge::FromService(unsigned waitMs) {
  SvcFiscalPort* port = Svc_Fiscal();
  bool any = false;
  static char buf[KX_MSG_TEXT_MAX];
  for (bool first = true;; first = false) {
    unsigned char kind = 0xFF;
    // Only the first receive waits; the later ones empty the queue without delay, and a negative
    // result ends the loop.
    int n = port->Recv(&kind, buf, sizeof buf, first ? waitMs : 0);
    if (n < 0) break;
    if (kind != KX_KIND_CMD) continue;
    any = true;
    sent_ += (unsigned)n;
    if (counters) counters();
    std::string a(buf, (size_t)n);
    int code = -1;
    if (a.size() > 7) {
      code = KxCommand::HexToByte(a.data() + 2);
      // HandleFrame and HandlePrintData print the header on their own account. The PC did not ask
      // for it, so its answer is dropped unless the PC's last command was 0x1D itself.
      if (code == 0x1D && last_ != 0x1D) continue;  // the bridge's own header print
      if (code == 0x70) {
        // The service was sent 0x70 in place of the PC's 0x4F, so the code is put back, and the
        // checksum made anew because it covers the code.
        if (last_ == 0x4F) {
          a[2] = '4';
          a[3] = 'F';
          FixChecksum(a);
        }
        // Only a copy is held: the answer itself still goes to the PC below.
        held_ = a;
      }
      if (code == 0x4C) {
        KxCommand c;
        // The word asked for in HandleFrame is kept only once the service has accepted it without
        // an error.
        if (c.SetPacket(a.data(), (unsigned)a.size()) > 0 && c.GetMainError() == 0) Svc_SetParamWord(pendingWord_);
      }
    }
    size_t done = 0;
    ssize_t w = 0;
    while (done < a.size() && fd_ >= 0 && !gone_) {
      w = write(fd_, a.data() + done, a.size() - done);
      if (w > 0) {
        done += (size_t)w;
      } else if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
        struct pollfd p = {fd_, POLLOUT, 0};
        if (poll(&p, 1, 500) <= 0) break;
      } else {
        break;
      }
    }
    if (done < a.size())
      Log(KX_CP1251("Сбой %i ответа на команду %02X [%uбайт]"), (int)(w < 0 ? -errno : w), code & 0xFF,
          (unsigned)a.size());
    else if (a.size() <= 7)
      Log(KX_CP1251("Ответ на кор. команду %02X"), (unsigned char)a[0]);
    else
      Log(KX_CP1251("Ответ на команду %02X [%uбайт]"), code & 0xFF, (unsigned)a.size());
  }
  return any;
}

void SvcBridge::UploadFailed(int result) {
  Log(KX_CP1251("Сбой %i граф.заголовок"), result);
  // When the service's answer has come, it is repeated to the PC with the error set. Zeroing the
  // sizes then makes Handle read the following bytes as frames again.
  if (held_.size() > 15) {
    SetMainError(held_, 0x30);
    WritePc(held_.data(), (unsigned)held_.size());
  }
  width_ = height_ = 0;
  graphed_ = 0;
  held_.clear();
}

bool SvcBridge::HandleUpload() {
  const unsigned long total = (unsigned long)width_ * height_ * 8;
  // Bytes past the bitmap stay in in_ for the next frame. For 2 by 3 the total is 48; with 40
  // stored and 20 waiting, 8 are taken and 12 remain.
  const unsigned take = (unsigned)std::min<unsigned long>(fill_, total - graphed_);
  const std::string path = Bridge_GraphPath();
  int fd = graphed_ == 0 ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                         : open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    UploadFailed(-errno);
    return true;
  }
  ssize_t w = write(fd, in_, take);
  int closed = close(fd);
  if (w != (ssize_t)take || closed != 0) {
    UploadFailed(w < 0 ? -errno : -1);
    return true;
  }
  memmove(in_, in_ + take, fill_ - take);
  fill_ -= take;
  graphed_ += take;
  lastByte_ = kkt_now_ms();
  if (graphed_ < total) return true;
  // The PC gets its answer before the BMP is made and set, so a failure of those steps shows only
  // in the log.
  if (held_.size() > 7) WritePc(held_.data(), (unsigned)held_.size());
  held_.clear();
  int r = Bridge_MakeBmp(path.c_str(), width_, height_);
  if (r == 0) r = KxInterface::SetPrnHeader(path.c_str());
  if (r != 0)
    Log(KX_CP1251("Сбой %i граф.заголовок"), r);
  else
    Log(KX_CP1251("Уст. граф.заголовок %ux%u"), width_ * 8, height_ * 8);
  width_ = height_ = 0;
  graphed_ = 0;
  return true;
}

// false: the frame waits for more bytes.
bool SvcBridge::HandleFrame() {
  if (fill_ < 5) return false;
  auto drop = [&](unsigned n) {
    memmove(in_, in_ + n, fill_ - n);
    fill_ -= n;
  };
  // A frame is STX, four prefix characters, one byte, two hex digits of the code, the fields, ETX
  // and four checksum characters. On a mismatch one byte is dropped, so that Handle looks for a
  // start again from the next.
  if (memcmp(in_ + 1, Prefix(), 4) != 0) {
    drop(1);
    return true;
  }
  const void* e = memchr(in_ + 1, kEtx, fill_ - 1);
  if (e == nullptr) {
    if (fill_ >= kInput) drop(1);  // no frame fits: the STX was no frame's
    return fill_ >= kInput;
  }
  const unsigned etx = (unsigned)((const unsigned char*)e - in_);
  if (fill_ < etx + 5) return false;
  if (etx < 8) {
    drop(1);
    return true;
  }
  const unsigned len = etx + 5;
  const char* frame = reinterpret_cast<const char*>(in_);
  const unsigned code = KxCommand::HexToByte(frame + 6);
  last_ = (uint16_t)code;
  Log(KX_CP1251("Норм. команда: %02X"), code);
  SvcFiscalPort* port = Svc_Fiscal();
  if (code == 0x70) {
    // Bit 0x10 of the option word chooses where the header goes: set, it is printed here before
    // the document; clear, HandlePrintData sends it after the data's end.
    if (Svc_ParamWord() & 0x10) {
      KxCommand h;
      if (h.CmdPrintHeader() > 0) port->IO(h, 5000);
    }
    port->SendCmd(frame, len);
    // its answer first: the print requests of the data that follow would
    // take the answer off the queue while they wait for their own
    held_.clear();
    const uint64_t sent = kkt_now_ms();
    while (held_.empty() && kkt_now_ms() - sent < kOpenWaitMs) FromService(100);
  } else if (code == 0x4F) {
    KxCommand c;
    if (c.SetPacket(frame, len) > 0) {
      // Both sizes are at most 255. If either is 0, Handle does not enter the upload and the next
      // bytes are read as usual.
      width_ = (unsigned)c.GetFieldHexB(2) & 0xFF;
      height_ = (unsigned)c.GetFieldHexB(3) & 0xFF;
    } else {
      width_ = height_ = 0;
    }
    // The service is sent an 0x70 frame instead, with the PC's byte at offset 5 carried over. The
    // four zeros only make room for the checksum.
    std::string sub;
    sub += (char)kStx;
    sub.append(Prefix(), 4);
    sub += frame[5];
    sub += "70";
    sub += (char)0x1C;
    sub += (char)kEtx;
    sub += "0000";
    FixChecksum(sub);
    static_assert(1 + 4 + 1 + 2 + 1 + 1 + 4 == 14, "the substitute frame is 14 bytes");
    held_.clear();
    unlink(Bridge_GraphPath().c_str());
    graphed_ = 0;
    lastByte_ = kkt_now_ms();
    port->SendCmd(sub.data(), (unsigned)sub.size());
    awaiting_ = true;
  } else if (code == 0x4C) {
    port->SendCmd(frame, len);
    awaiting_ = true;
    KxCommand c;
    if (c.SetPacket(frame, len) > 0) pendingWord_ = (uint16_t)c.GetFieldHexW(1);
  } else {
    port->SendCmd(frame, len);
    awaiting_ = true;
  }
  // frame points into in_, so the bytes may be moved only after the last use of it.
  drop(len);
  return true;
}

void SvcBridge::PrintChunk(unsigned n) {
  int r = Svc_Fiscal()->Print(reinterpret_cast<const char*>(in_), n, 10000);
  if (r != 0) Log(KX_CP1251("Ошибка печати: %i"), r);
  const KX_PRN_ANSWER& p = KxInterface::prnResponse;
  if (r != 0 || p.result != 0) {
    // The failure is remembered across chunks until the closing pair, where HandlePrintData
    // reports it in the held answer.
    printFailed_ = true;
    printStatus_ = p.status;
  }
}

bool SvcBridge::HandlePrintData() {
  if (fill_ < 2) return false;
  unsigned d = 0;
  bool found = false;
  for (; d + 1 < fill_; ++d)
    if (in_[d] == kEsc && in_[d + 1] == kEsc) {
      found = true;
      break;
    }
  if (found) {
    if (d > 0) PrintChunk(d);
    // the data's end: the held answer with the print's outcome (also when
    // the data were printed in full chunks before the pair)
    if (!held_.empty()) {
      if (printFailed_) SetMainError(held_, printStatus_ == 2 ? 0x19 : 0x28);
      WritePc(held_.data(), (unsigned)held_.size());
      held_.clear();
    }
    printFailed_ = false;
    memmove(in_, in_ + d + 2, fill_ - d - 2);
    fill_ -= d + 2;
    if (!(Svc_ParamWord() & 0x10)) {
      KxCommand h;
      if (h.CmdPrintHeader() > 0) Svc_Fiscal()->SendCmd(h.GetBuffer(), h.GetLength());
    }
    return true;
  }
  if (fill_ < kInput) return false;
  // An ESC in the last place may be the first half of the closing pair, so it is kept back: 4095
  // bytes are printed and one stays for the next read.
  const unsigned n = in_[kInput - 1] == kEsc ? kInput - 1 : kInput;
  PrintChunk(n);
  memmove(in_, in_ + n, fill_ - n);
  fill_ -= n;
  return true;
}

void SvcBridge::Handle() {
  SvcFiscalPort* port = Svc_Fiscal();
  while (fill_ > 0) {
    // The upload is checked before the control bytes because bitmap bytes may have the values of
    // STX, DLE or NAK. Each turn takes at least one byte or ends the upload, so the loop moves on.
    if (last_ == 0x4F && width_ != 0 && height_ != 0) {
      HandleUpload();
      continue;
    }
    const unsigned char b = in_[0];
    if (b == kNak) {
      port->SendCmd(in_, 1);
      awaiting_ = true;
      Log("%s", KX_CP1251("Получен NAK 0x15"));
      last_ = 0x1500;
      memmove(in_, in_ + 1, --fill_);
      continue;
    }
    if (b == kDle) {
      if (fill_ < 2) return;
      port->SendCmd(in_, 2);
      awaiting_ = true;
      Log(KX_CP1251("Кор. команда: %02X%02X"), in_[0], in_[1]);
      last_ = (uint16_t)(0x1000 | in_[1]);
      memmove(in_, in_ + 2, fill_ - 2);
      fill_ -= 2;
      continue;
    }
    if (b == kStx) {
      if (!HandleFrame()) return;
      continue;
    }
    if (last_ == 0x70) {
      if (!HandlePrintData()) return;
      continue;
    }
    unsigned k = 1;
    while (k < fill_ && in_[k] != kDle && in_[k] != kStx && in_[k] != kNak) ++k;
    memmove(in_, in_ + k, fill_ - k);
    fill_ -= k;
  }
}

bool SvcBridge::FromPc(unsigned waitMs) {
  const uint64_t start = kkt_now_ms();
  bool readable = false;
  for (bool first = true;; first = false) {
    const uint64_t spent = kkt_now_ms() - start;
    if (spent >= waitMs && !first) break;
    // With waitMs = 500 and 490 ms spent the slice is 10 ms. With waitMs = 0 the port is still
    // polled once.
    const unsigned slice = spent >= waitMs ? 0 : (unsigned)std::min<uint64_t>(kSliceMs, waitMs - spent);
    if (gone_) {
      kkt_sleep_ms(slice);
    } else {
      struct pollfd p = {fd_, POLLIN, 0};
      int r = poll(&p, 1, (int)slice);
      // Readable data are checked before a hang-up, so the bytes a closing port still holds are
      // read first.
      if (r > 0 && (p.revents & POLLIN)) {
        readable = true;
        break;
      }
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        gone_ = true;
        Log("%s", KX_CP1251("ПОРТ ЗАКРЫТ"));
      }
    }
    if (FromService(0)) return true;  // an answer goes out at once
  }
  if (!readable) return false;
  // A full buffer would make the read ask for 0 bytes, and its result of 0 would be taken for the
  // port's end.
  if (fill_ >= kInput) fill_ = 0;
  ssize_t n = read(fd_, in_ + fill_, kInput - fill_);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    gone_ = true;
    Log("%s", KX_CP1251("ПОРТ ЗАКРЫТ"));
    return false;
  }
  fill_ += (unsigned)n;
  received_ += (unsigned)n;
  if (counters) counters();
  Handle();
  return true;
}

int SvcBridge::Relay(unsigned waitMs) {
  // after a request the service's answer is waited for in the receive
  // itself (taken the moment it comes), then the PC's port again
  const unsigned answerWait = awaiting_ ? std::min(waitMs, kAnswerWaitMs) : 0;
  awaiting_ = false;
  bool any = FromService(answerWait);
  // The time counts from the 0x4F frame or the last stored chunk, so an upload that never begins
  // fails too.
  if (width_ != 0 && height_ != 0 && last_ == 0x4F && kkt_now_ms() - lastByte_ > kUploadQuietMs) {
    UploadFailed(-4);  // the upload stopped short: its later bytes are frames again
    any = true;
  }
  if (FromPc(any ? 0 : waitMs)) any = true;
  return any ? 2 : 0;
}
