// What the monitor's numbers name: the core's files and its memory image.
#include <string.h>

#include "cmos.h"
#include "core_state.h"
#include "fn_link.h"
#include "monitor.h"
#include "monitor_internal.h"
#include "storage.h"

using core::CMOS, core::CmosSettingsSound, core::FMState, core::FlashHeader, core::StorageRead,
    core::StorageSize, core::StorageWriteFile, core::WriteCmosFile, core::kStorageCmos, core::kStorageFn,
    core::kStorageJournal;

namespace monitor {

namespace {

struct MemoryArea {
  uint8_t* data;
  uint32_t size;
};

// The core's memory image, one area after another.  Only these images are
// shown: never any other memory of the process.
const MemoryArea kMemory[] = {
    {FlashHeader, sizeof FlashHeader},
    {FMState, sizeof FMState},
    {core::WBuff, sizeof core::WBuff},
    {fn::BufReceiveAKL, sizeof fn::BufReceiveAKL},
    {fn::BufAnswerAKL, sizeof fn::BufAnswerAKL},
};

uint32_t MemorySize() {
  uint32_t n = 0;
  for (const auto& a : kMemory) n += a.size;
  return n;
}

int StorageKind(int n) { return n == 0 ? kStorageFn : n == 1 ? kStorageJournal : kStorageCmos; }

}  // namespace

uint32_t ImageSize(int n) {
  if (n >= 0 && n <= 3) return (uint32_t)StorageSize(StorageKind(n));
  if (n == kMemoryImage) return MemorySize();
  return 0;
}

bool ReadImage(int n, uint32_t offset, uint8_t* out, uint32_t len) {
  uint32_t size = ImageSize(n);
  if (offset > size || len > size - offset) return false;
  if (n == kMemoryImage) {
    uint32_t base = 0;
    for (const auto& a : kMemory) {
      while (len > 0 && offset >= base && offset < base + a.size) {
        uint32_t k = base + a.size - offset;
        if (k > len) k = len;
        memcpy(out, a.data + (offset - base), k);
        out += k;
        offset += k;
        len -= k;
      }
      base += a.size;
    }
    return len == 0;
  }
  while (len > 0) {
    unsigned short k = len > 0x8000 ? 0x8000 : (unsigned short)len;
    if (!StorageRead(StorageKind(n), (int)offset, out, k)) return false;
    out += k;
    offset += k;
    len -= k;
  }
  return true;
}

bool LoadImage(int n, std::vector<uint8_t>* out) {
  if (n < 0 || n > 3) return false;
  if (n >= 2) {
    out->assign(CMOS, CMOS + cmos::kSize);
    return true;
  }
  out->resize(ImageSize(n));
  return ReadImage(n, 0, out->data(), (uint32_t)out->size());
}

bool CommitImage(int n, const std::vector<uint8_t>& image) {
  if (n < 0 || n > 3 || image.size() != ImageSize(n)) return false;
  if (n >= 2) {
    // The image becomes the core's own and is written as the core writes it;
    // one whose marker, settings sum or signature is wrong is refused (its
    // settings, the transfer password first, would be taken as they are).
    if (!CmosSettingsSound(image.data())) return false;
    std::vector<uint8_t> before(CMOS, CMOS + cmos::kSize);
    memcpy(CMOS, image.data(), cmos::kSize);
    if (WriteCmosFile()) return true;
    memcpy(CMOS, before.data(), cmos::kSize);
    return false;
  }
  return StorageWriteFile(StorageKind(n), image.data(), (int)image.size()) == 1;
}

}  // namespace monitor
