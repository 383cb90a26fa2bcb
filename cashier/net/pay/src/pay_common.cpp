// What both payment clients share.
#include "pay_common.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "client_proto.h"
#include "conn.h"
#include "conn_cashier.h"
#include "uihelp.h"
#include "zuext_msgbox.h"
#include "zuext_util.h"

namespace pay {

namespace {
// The output buffer gets two bytes for each UTF-8 byte plus two more, zero-filled, and the result
// is read up to its first NUL. Used for everything this module puts on the screen.
std::string cp1251(const char* utf8) {
  std::vector<char> out(strlen(utf8) * 2 + 2, '\0');
  zuext_Utf8toWin1251Text(utf8, out.data(), out.size());
  return out.data();
}
}  // namespace

// Without a ui the answer is 2, which callers comparing with ZUEXT_MB_ANSWER_OK take as a refusal,
// so a silent run never loops on a retry question.
int Box(zuUI* ui, const char* title, const char* text, unsigned short flags) {
  if (ui == nullptr) return 2;
  return zuext_MessageBox(ui, cp1251(title).c_str(), cp1251(text).c_str(), flags);
}

void NetworkError(zuUI* ui) {
  if (ui == nullptr) return;
  ShowNetworkError(ui, cp1251(Client_GetLastError()).c_str());
}

std::string Base64(const void* data, size_t length) {
  // Four characters for each started group of three bytes, and one for the NUL that
  // EVP_EncodeBlock writes: 5 bytes need 8 + 1. The resize below drops that NUL. The text has no
  // line breaks, so it can go into a header.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), static_cast<const unsigned char*>(data),
                          static_cast<int>(length));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool CopyMember(json_object* o, const char* key, char* out, size_t size) {
  if (size == 0) return false;
  // Set before any check, so out is a valid empty string on each false return except that for size
  // 0. A null o is accepted, which lets callers pass a missing object straight on.
  out[0] = '\0';
  json_object* v = nullptr;
  if (o == nullptr || !json_object_is_type(o, json_type_object) || !json_object_object_get_ex(o, key, &v) ||
      !json_object_is_type(v, json_type_string))
    return false;
  const char* s = json_object_get_string(v);
  size_t n = strlen(s);
  if (n >= size) {
    // Example: four two-byte letters (8 bytes) into size 8. n starts at 7, s[7] is a continuation
    // byte, so n steps back to 6, the start of the fourth letter, and three whole letters are
    // copied.
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // a whole character
  }
  memcpy(out, s, n);
  out[n] = '\0';
  return true;
}

json_object* ObjectMember(json_object* o, const char* key) {
  json_object* v = nullptr;
  if (o == nullptr || !json_object_is_type(o, json_type_object) || !json_object_object_get_ex(o, key, &v) ||
      !json_object_is_type(v, json_type_object))
    return nullptr;
  // Borrowed from o: the caller must not release it, nor use it after o's root was released.
  return v;
}

namespace {
// Makes a rename or removal in path's folder durable. "/a/b" syncs "/a", "/b" syncs "/", and a
// bare name syncs ".".
int syncFolder(const char* path) {
  std::string dir = path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = fsync(fd) == 0 ? 0 : -errno;
  close(fd);
  return r;
}
}  // namespace

int WriteFileAtomic(const char* path, const void* data, size_t length, unsigned mode) {
  std::string tmp = std::string(path) + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  // The mode given to open is reduced by the umask and ignored when a leftover .tmp file already
  // exists, so it is set again here before any data is written.
  fchmod(fd, mode);
  const char* p = static_cast<const char*>(data);
  size_t left = length;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    // An interrupted write is simply repeated; a short one goes on from where it stopped. A write
    // of 0 bytes counts as EIO, otherwise the loop would not end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      close(fd);
      unlink(tmp.c_str());
      return -e;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must be on disk before the rename: otherwise a power cut could leave path naming an
  // empty or partial file.
  if (fsync(fd) != 0) {
    int e = errno;
    close(fd);
    unlink(tmp.c_str());
    return -e;
  }
  close(fd);
  if (rename(tmp.c_str(), path) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return -e;
  }
  // From here on path already names the new data; an error now concerns only whether the rename
  // itself has reached the disk.
  return syncFolder(path);
}

int RemoveFileSynced(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) return -errno;
  return syncFolder(path);
}

int LinkUp(zuUI* ui) {
  int r = Conn_OpenOfd(ui != nullptr ? Conn_CashierNotifier() : nullptr);
  // Judged by the link's real state, not by r. On failure the open is released here, so the caller
  // calls LinkRelease only after a result that is not -1.
  if (!Conn_IsActive()) {
    Conn_Release(r);
    return -1;
  }
  return r;
}

void LinkRelease(int open_result) { Conn_Release(open_result); }

}  // namespace pay
