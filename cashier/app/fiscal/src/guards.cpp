// The battery guard and the interrupted-operation flag file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fr_internal.h"
#include "kkt/devroot.h"

namespace {

// Stops an operation on a weak battery and leaves a trace on disk of one that was interrupted.
// Guard_SetFlagFile writes an eight-byte head (code and data length, little-endian) followed by
// the data, and Guard_ClearFlagFile removes the file. If Guard_CheckFlagFile still finds it later,
// the operation did not reach its end, and for a shift close the saved record is copied to the
// replay file. Both files are written by WriteFileSafe, so a power cut leaves either the old
// content or the complete new one.
const char kFlag[] = "/data/tmp/fiscal_flag";
const char kReplay[] = "/home/user0/cortalyfn//data/closeshift";

// write may take fewer bytes than asked, so the rest is sent in further rounds. An interrupted
// call is repeated; another error or a zero result ends it with false.
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A rename or unlink changes the folder, not the file, so the folder needs its own fsync to
// survive a power cut. Failures here are not reported.
void SyncFolder(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/'));
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
}

// Written through a temporary file and a rename, 0600, no link followed;
// on disk (file and folder) before it returns true.
bool WriteFileSafe(const std::string& path, const void* a, size_t na, const void* b, size_t nb) {
  std::string tmp = path + ".tmp";
  // A temporary file left by an interrupted run would make O_EXCL refuse the open below.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data has to be on disk before the rename, or a power cut could leave the final name on an
  // empty or partial file.
  bool ok = WriteAll(fd, a, na) && (nb == 0 || WriteAll(fd, b, nb)) && fsync(fd) == 0;
  // close stands first so that the descriptor is released even when writing failed.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

// Fixes the byte order whatever the processor: 0x01020304 is stored as 04 03 02 01, and GetLe32
// reverses it.
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetLe32(const unsigned char* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Makes the folders before each slash, not the last part: for "/data/tmp/fiscal_flag" these are
// "/data" and "/data/tmp". The search starts at 1 to skip the root. Results are ignored because an
// existing folder also gives an error.
void MakeFolders(const std::string& path) {
  for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; ++i) mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

// The tests run from strongest to weakest: 0x2000 skips the check, 0x1000 refuses outright, and
// then the level is compared. A level equal to the limit still asks, so 20 against a limit of 20
// brings up the question. Without a ui a low level lets the operation continue.
int Guard_CheckBattery(FrNotifier* ui) {
  unsigned s = Battery_GetStatus();
  if (s & 0x2000) return 0;
  if (s & 0x1000) {
    fr::Box(ui, FR_BOX_ERROR, fr::TitleWarning(),
            T("СЛИШКОМ CЛАБЫЙ ЗАРЯД БАТАРЕИ ДЛЯ ВЫПОЛНЕНИЯ ДЕЙСТВИЯ\n\nПОДСОЕДИНИТЕ ПИТАНИЕ!"));
    return -1;
  }
  int low = FR_Env()->LowChargeLevel();
  if (static_cast<int>(s & 0xFF) > low) return 0;
  if (ui == nullptr) return 0;
  return ui->MessageBox(FR_BOX_QUESTION, fr::TitleWarning(),
                        T("НИЗКИЙ ЗАРЯД БАТАРЕИ\nПОДСОЕДИНИТЕ ЗАРЯДНОЕ УСТРОЙСТВО\nПРОДОЛЖИТЬ ВЫПОЛНЕНИЕ?")) == FR_NO
             ? -1
             : 0;
}

int Guard_SetFlagFile(unsigned code, const void* data, unsigned len) {
  std::string path = kkt::path(kFlag);
  MakeFolders(path);
  unsigned char head[8];
  PutLe32(head, code);
  PutLe32(head + 4, data != nullptr ? len : 0);
  return WriteFileSafe(path, head, sizeof head, data, data != nullptr ? len : 0) ? 0 : -1;
}

// Returns 1 for a flag file with at least one byte in it, whatever the content and whether or not
// the replay file could be written. An absent or empty file counts as no interrupted operation.
int Guard_CheckFlagFile() {
  std::string path = kkt::path(kFlag);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 1) {
    close(fd);
    return 0;
  }
  if (st.st_size >= 8) {
    unsigned char head[8];
    // Code and length must both match before the data is taken for a receipt record.
    if (read(fd, head, 8) == 8 && GetLe32(head) == FR_FLAG_SHIFT_CLOSE && GetLe32(head + 4) == FR_RECEIPT_RECORD_SIZE) {
      std::string rec(FR_RECEIPT_RECORD_SIZE, '\0');
      size_t got = 0;
      while (got < rec.size()) {
        ssize_t n = read(fd, &rec[got], rec.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // A record cut short is not passed on, and the existing replay file stays as it was.
      if (got == rec.size()) {
        std::string replay = kkt::path(kReplay);
        MakeFolders(replay);
        WriteFileSafe(replay, rec.data(), rec.size(), nullptr, 0);
      }
    }
  }
  close(fd);
  return 1;
}

void Guard_ClearFlagFile() {
  std::string path = kkt::path(kFlag);
  unlink(path.c_str());
  // Makes the removal durable; otherwise the flag could reappear after a power cut and report a
  // finished operation as interrupted.
  SyncFolder(path);
}
