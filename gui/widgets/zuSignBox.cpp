// The signature box.
#include "zuSignBox.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "zuFrameBuffer.h"
#include "zuTouchPad.h"
#include "zuViewContainerObject.h"
#include "zu_util.h"

namespace {
constexpr unsigned char kBackspace = 8;
// Size of everything before the pixel data: 14 bytes of file header, 40 of info header and two
// 4-byte palette entries.
constexpr int kBmpHeader = 62;
}  // namespace

zuSignBox::zuSignBox(short px, short py, unsigned short w, unsigned short h)
    : zuWidget(px, py, w, h), rowBytes(static_cast<unsigned short>((w + 7) / 8)) {
  // Rows are whole bytes, so a width of 10 takes 2 bytes a row. The trailing () zeroes the bitmap;
  // a failed allocation leaves bits null, which the methods using it must check.
  const size_t n = static_cast<size_t>(rowBytes) * h;
  bits = new (std::nothrow) unsigned char[n > 0 ? n : 1]();
  flags |= ZU_WIDGET_SELECTABLE;
  setFormColors(18);
}

zuSignBox::~zuSignBox() { delete[] bits; }

// Also the Backspace action in HandleEvent. The line width is kept.
void zuSignBox::Reset() {
  if (bits != nullptr) memset(bits, 0, static_cast<size_t>(rowBytes) * height);
  signedFlag = 0;
  lastX = lastY = 0;
}

void zuSignBox::SetLineWidth(unsigned short w) {
  if (w >= 1 && w <= 3) lineWidth = w;
}

bool zuSignBox::IsInk(int px, int py) const {
  if (bits == nullptr || px < 0 || py < 0 || px >= width || py >= height) return false;
  // The leftmost pixel is the high bit, as in a BMP row: px = 10 tests byte 1 with mask 0x20.
  return (bits[static_cast<size_t>(py) * rowBytes + px / 8] & (0x80 >> (px % 8))) != 0;
}

// Clips to the box but does not check bits, so callers must have done that.
void zuSignBox::setPixel(int px, int py) {
  if (px < 0 || py < 0 || px >= width || py >= height) return;
  bits[static_cast<size_t>(py) * rowBytes + px / 8] |= static_cast<unsigned char>(0x80 >> (px % 8));
}

void zuSignBox::makePoint(unsigned short px, unsigned short py) {
  if (bits == nullptr) return;
  // Width 1 gives one pixel, 2 a 2x2 block reaching up and left of the point, 3 a 3x3 block
  // centred on it.
  const int from = lineWidth == 1 ? 0 : -1;
  const int to = lineWidth == 3 ? 1 : 0;
  for (int dy = from; dy <= to; ++dy)
    for (int dx = from; dx <= to; ++dx) setPixel(px + dx, py + dy);
}

void zuSignBox::makeLine(unsigned short x1, unsigned short y1, unsigned short x2, unsigned short y2) {
  if (bits == nullptr) return;
  int cx = x1, cy = y1;
  const int ex = x2, ey = y2;
  const int dx = cx > ex ? cx - ex : ex - cx, dy = cy > ey ? cy - ey : ey - cy;
  const int sx = cx < ex ? 1 : -1, sy = cy < ey ? 1 : -1;
  // e holds the balance between the axes, and one pass may step both. From (0,0) to (3,1) it
  // starts at 2 and the pen visits (0,0), (1,0), (2,1), (3,1).
  int e = dx - dy;
  while (cx != ex || cy != ey) {
    makePoint(static_cast<unsigned short>(cx), static_cast<unsigned short>(cy));
    const int e2 = 2 * e;
    if (e2 > -dy) {
      e -= dy;
      cx += sx;
    }
    if (e2 < dx) {
      e += dx;
      cy += sy;
    }
  }
  makePoint(x2, y2);
}

// The event's own position only decides the selection; the ink comes from the touch pad's
// collected points. lastX and lastY carry the stroke from one event to the next, with 0,0 meaning
// that no stroke is open.
int zuSignBox::HandleEvent(zuEvent* event) {
  if (event == nullptr) return 0;
  int r = 0;
  if (event->phase == ZU_PHASE_NONE) {
    lastX = lastY = 0;
  } else {
    short px = zu_clamp_pos(event->x), py = zu_clamp_pos(event->y);
    const bool converted = parent != nullptr && parent->ConvertPoint(px, py);
    if (converted && IsInside(px, py) && event->phase != ZU_PHASE_RELEASE) {
      Select();
      r = ZU_RESULT_REDRAW;
    } else if (IsSelect()) {
      UnSelect();
      r = ZU_RESULT_REDRAW;
    }
    bool taken = false;
    if (event->phase == ZU_PHASE_PRESS || event->phase == ZU_PHASE_MOVE) {
      for (unsigned short i = 0; i < zuTouchPad::pointsCount; ++i) {
        unsigned short tx = 0, ty = 0;
        zuTouchPad::GetPoint(i, &tx, &ty);
        short qx = zu_clamp_pos(tx), qy = zu_clamp_pos(ty);
        if (parent == nullptr || !parent->ConvertPoint(qx, qy) || !IsInside(qx, qy)) {
          // Leaving the box ends the stroke, so coming back starts with a new point and not a line
          // across the gap.
          lastX = lastY = 0;
          taken = false;
          continue;
        }
        // qx and qy are in the same coordinates as x and y, as are lastX and lastY; subtracting
        // the box's origin gives bitmap positions.
        const int bx = qx - x, by = qy - y;
        if (lastX == 0 && lastY == 0)
          makePoint(static_cast<unsigned short>(bx), static_cast<unsigned short>(by));
        else
          makeLine(static_cast<unsigned short>(lastX - x), static_cast<unsigned short>(lastY - y),
                   static_cast<unsigned short>(bx), static_cast<unsigned short>(by));
        signedFlag = 1;
        lastX = qx;
        lastY = qy;
        taken = true;
        r = ZU_RESULT_REDRAW;
      }
    }
    // taken reflects the last point examined, so a release, or an event without points, also ends
    // the stroke.
    if (!taken) lastX = lastY = 0;
  }
  if (event->keyCode == kBackspace) {
    event->handled = 1;
    Reset();
    return ZU_RESULT_REDRAW;
  }
  return r;
}

int zuSignBox::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return -1;
  if (bits == nullptr) return ZU_ERR_LIST;
  if (fb->GetPixels() == nullptr) return ZU_ERR_NOFB;
  if (!signedFlag) return 0;
  const zuPixel ink = IsSelect() ? activeFrontColor : passiveFrontColor;
  unsigned short sx = 0, sy = 0, w = width, h = height;
  short tx = x, ty = y;
  // From here on sx, sy is the starting point in the bitmap and tx, ty the one in the frame
  // buffer.
  zuViewPort::Recalculate(port, sx, sy, tx, ty, w, h);
  if (w == 0 || h == 0) return 0;
  for (int r = 0; r < h; ++r) {
    const int by = sy + r, py = ty + r;
    if (py < 0 || py >= fb->PixelHeight()) continue;
    for (int c = 0; c < w; ++c) {
      const int px = tx + c;
      if (px < 0 || px >= fb->PixelWidth()) continue;
      // Pixels without ink are left alone, so whatever was drawn beneath stays visible.
      if (IsInk(sx + c, by)) *fb->PixelAddress(px, py) = ink;
    }
  }
  return 0;
}

int zuSignBox::SaveData(const char* path) {
  if (bits == nullptr) return ZU_ERR_LIST;
  if (path == nullptr || path[0] == '\0') return -7;
  // BMP rows are padded to a multiple of 4 bytes: 5 bytes of pixels take 8.
  const unsigned stride = (rowBytes + 3u) & ~3u;
  const unsigned dataSize = stride * height;
  // The zero fill supplies the row padding and the header fields not set below.
  std::vector<unsigned char> file(kBmpHeader + dataSize, 0);
  unsigned char* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  dword_to_intel(kBmpHeader + dataSize, p + 2);
  dword_to_intel(kBmpHeader, p + 10);
  dword_to_intel(40, p + 14);
  dword_to_intel(width, p + 18);
  dword_to_intel(height, p + 22);
  word_to_intel(1, p + 26);
  word_to_intel(1, p + 28);
  dword_to_intel(0, p + 30);
  dword_to_intel(dataSize, p + 34);
  dword_to_intel(3780, p + 38);
  dword_to_intel(3780, p + 42);
  p[54] = p[55] = p[56] = 0xFF;  // palette 0: white background; palette 1 stays black
  // A positive BMP height means rows run bottom up, so the bitmap's last row is written first.
  for (int r = 0; r < height; ++r)
    memcpy(p + kBmpHeader + static_cast<size_t>(r) * stride, bits + static_cast<size_t>(height - 1 - r) * rowBytes,
           rowBytes);

  // A new file beside the target, never an existing one or a link; renamed
  // over the target only once it is complete.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[48];
    // The process id separates processes and the atomic counter separates threads and attempts.
    snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(getpid()), ++counter);
    temp = std::string(path) + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a name already in use is worth another try; other errors would repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return -7;
  size_t done = 0;
  while (done < file.size()) {
    const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
    // write may be interrupted or accept only part of the data, so the loop resumes from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == file.size() && ::fsync(fd) == 0;
  // The order matters: close runs in every case, and rename only after a full write, fsync and
  // close have succeeded.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path) != 0) {
    ::unlink(temp.c_str());
    return -9;
  }
  // An unsigned box is saved too and gives 0, so only a negative result means failure.
  return signedFlag;
}
