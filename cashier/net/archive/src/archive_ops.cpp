// Packing one file and unpacking zip archives on libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "update.h"

namespace {

// Packs one file into an archive, unpacks zip archives into a folder and reads the "appinfo" entry
// of an update archive, all through libarchive. Packing and unpacking both write to a hidden file
// made by TempBeside and then hand it to CommitTemp, which flushes it and renames it, so a
// half-written file does not appear under the final name. Unpacking checks the entry's path as
// text and then its resolved parent folder before it creates anything. Failure texts go through
// the caller's buffer, where a later one replaces an earlier one.
const char* BaseName(const char* path) {
  const char* s = strrchr(path, '/');
  return s ? s + 1 : path;
}

// fmt must hold exactly one %s. Fixed texts are passed as the argument of "%s", and a null or
// zero-sized buffer is skipped.
void Say(char* buf, size_t size, const char* fmt, const char* a) {
  if (buf && size) snprintf(buf, size, fmt, a);
}

// A temporary name beside path; fd or -1.
int TempBeside(const std::string& path, std::string* temp) {
  // For "/a/b.zip" the template is "/a/.b.zip.part.XXXXXX". Staying in the same folder keeps the
  // later rename within one file system, where it replaces the old file in one step.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  *temp = dir + "." + base + ".part.XXXXXX";
  // mkstemp fills in the X characters inside the string itself, so temp then holds the real name
  // that unlink and rename need.
  int fd = mkstemp(temp->data());
  // mkstemp creates the file for its owner alone; this lets others read the finished file.
  if (fd >= 0) fchmod(fd, 0644);
  return fd;
}

bool CommitTemp(int fd, const std::string& temp, const std::string& path) {
  bool ok = fsync(fd) == 0;
  // close stands left of && so that it runs even after a failed fsync. The descriptor is thus used
  // up on every path, and callers must not close it again.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Flushing the folder makes the rename itself last through a power loss. A failure here is not
  // reported, since the file is already in place.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// An entry path that stays inside the target: relative, no "." or ".."
// parts, no empty parts.
bool SafeEntryPath(const char* p) {
  if (!p || !*p || *p == '/') return false;
  std::string s(p);
  size_t i = 0;
  // The bound includes s.size() so that the empty part after a final '/' is visited too. "a//b" is
  // refused for its empty middle part, while "a/" passes the loop and is refused by the last line.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part == ".." || part == ".") return false;
    if (part.empty() && j != s.size()) return false;
    i = j + 1;
  }
  return s.back() != '/';
}

}  // namespace

int Archive_PackFile(const char* sourcePath, const char* entryName, const char* archivePath, const char* format,
                     char* errorText, size_t errorSize) {
  if (errorText && errorSize) errorText[0] = '\0';
  if (!sourcePath || !archivePath) return -1;
  std::string temp;
  int fd = TempBeside(archivePath, &temp);
  if (fd < 0) {
    Say(errorText, errorSize, "%s", "CБОЙ ОТКРЫТИЯ ВРЕМЕННОГО ФАЙЛА ДЛЯ УПАКОВКИ.");
    return -1;
  }
  // Cleanup for failures between TempBeside and CommitTemp. The writer must be freed before this
  // runs, because it still writes to fd.
  auto drop = [&](int code) {
    close(fd);
    unlink(temp.c_str());
    return code;
  };
  archive* a = archive_write_new();
  if (!format || archive_write_set_format_by_name(a, format) != ARCHIVE_OK) {
    // a refused name leaves the writer unusable: a new one for zip
    archive_write_free(a);
    a = archive_write_new();
    archive_write_set_format_zip(a);
  }
  if (archive_write_open_fd(a, fd) != ARCHIVE_OK) {
    Say(errorText, errorSize, "CБОЙ АРХИВА: %s", archive_error_string(a));
    archive_write_free(a);
    return drop(-2);
  }
  struct stat st;
  int src = open(sourcePath, O_RDONLY | O_CLOEXEC);
  if (src < 0 || fstat(src, &st) != 0) {
    if (src >= 0) close(src);
    archive_write_free(a);
    Say(errorText, errorSize, "%s", "CБОЙ ОТКРЫТИЯ ФАЙЛА ДАННЫХ ДЛЯ УПАКОВКИ.");
    return drop(-1);
  }
  archive_entry* e = archive_entry_new();
  // Field by field: only what the entry needs (this file is built with
  // libarchive's own time_t, see CMakeLists.txt).
  archive_entry_set_filetype(e, AE_IFREG);
  // The mask drops the file type bits: 0100644 becomes 0644.
  archive_entry_set_perm(e, st.st_mode & 07777);
  // The size goes into the header ahead of the data. It comes from fstat on the open descriptor,
  // so it describes the same file that is read below.
  archive_entry_set_size(e, static_cast<la_int64_t>(st.st_size));
  archive_entry_set_mtime(e, static_cast<time_t>(st.st_mtime), 0);
  archive_entry_set_uid(e, st.st_uid);
  archive_entry_set_gid(e, st.st_gid);
  archive_entry_set_pathname(e, entryName ? entryName : BaseName(sourcePath));
  if (archive_write_header(a, e) != ARCHIVE_OK) {
    Say(errorText, errorSize, "CБОЙ ЗАПИСИ ЗАГОЛОВКА АРХИВА: %s", archive_error_string(a));
    archive_entry_free(e);
    archive_write_free(a);
    close(src);
    return drop(-2);
  }
  archive_entry_free(e);
  char buf[8192];
  ssize_t n;
  int result = 0;
  while ((n = read(src, buf, sizeof buf)) > 0) {
    if (archive_write_data(a, buf, static_cast<size_t>(n)) != n) {
      Say(errorText, errorSize, "CБОЙ ЗАПИСИ ДАННЫХ АРХИВА: %s", archive_error_string(a));
      result = -2;
      break;
    }
  }
  // A read error ends the loop just as the end of the file does; only the sign of n tells them
  // apart.
  if (n < 0 && result == 0) {
    Say(errorText, errorSize, "%s", "CБОЙ ОТКРЫТИЯ ФАЙЛА ДАННЫХ ДЛЯ УПАКОВКИ.");
    result = -1;
  }
  close(src);
  // Closing writes the archive's final records, so it can still fail after all data went in. It is
  // done apart from the free call, whose result is not looked at.
  if (result == 0 && archive_write_close(a) != ARCHIVE_OK) {
    Say(errorText, errorSize, "CБОЙ ЗАПИСИ ДАННЫХ АРХИВА: %s", archive_error_string(a));
    result = -2;
  }
  archive_write_free(a);
  if (result != 0) return drop(result);
  // CommitTemp has closed fd and removed the temporary file when it fails, so drop must not be
  // used here.
  if (!CommitTemp(fd, temp, archivePath)) {
    Say(errorText, errorSize, "%s", "CБОЙ ОТКРЫТИЯ ВРЕМЕННОГО ФАЙЛА ДЛЯ УПАКОВКИ.");
    return -1;
  }
  return 0;
}

int Archive_Extract(const char* archivePath, const char*, const char* targetFolder, char* message,
                    size_t messageSize) {
  if (message && messageSize) message[0] = '\0';
  if (!archivePath) return -1;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  int result = 0;
  char root[PATH_MAX];
  if (!targetFolder || !realpath(targetFolder, root) ||
      archive_read_open_filename(a, archivePath, 8192) != ARCHIVE_OK) {
    Say(message, messageSize, "НЕ СМОГ ОТКРЫТЬ АРХИВ:\n%s", BaseName(archivePath));
    archive_read_free(a);
    unlink(archivePath);
    return -1;
  }
  // The closing slash makes the prefix test below compare whole folder names: "/data/pub/" is no
  // prefix of "/data/public/".
  const std::string rootDir = std::string(root) + "/";
  auto readFail = [&](int code) {
    if (message && messageSize) snprintf(message, messageSize, "СБОЙ %i ЧТЕНИЯ АРХИВА:\n%s", code, BaseName(archivePath));
    result = -1;
  };
  for (;;) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    // The libarchive failure codes are negative and fall with severity. A warning still delivers a
    // usable entry, so only codes below ARCHIVE_WARN end the run.
    if (r < ARCHIVE_WARN) {
      readFail(r);
      break;
    }
    const char* name = archive_entry_pathname(e);
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) continue;  // folders are not made; the target's must exist
    // Links, devices, pipes and paths that would leave the target are refused.
    bool hostile = type != AE_IFREG || archive_entry_hardlink(e) || archive_entry_symlink(e) ||
                   !SafeEntryPath(name);
    std::string path;
    if (!hostile) {
      path = rootDir + name;
      size_t slash = path.rfind('/');
      char parent[PATH_MAX];
      // The text check cannot see symbolic links already on the disk. realpath follows them, so a
      // folder inside the target that points elsewhere shows its true place.
      if (!realpath(path.substr(0, slash).c_str(), parent)) {
        Say(message, messageSize, "ОШИБКА ОТКРЫТИЯ ФАЙЛА НА ЗАПИСЬ:\n%s", name);
        continue;  // a folder the entry needs does not exist: skipped
      }
      std::string pdir = std::string(parent) + "/";
      hostile = pdir.compare(0, rootDir.size(), rootDir) != 0;
      // The path is rebuilt from the resolved parent, so the file is created in the very folder
      // that was compared.
      path = pdir + path.substr(slash + 1);
    }
    if (hostile) {
      Say(message, messageSize, "ОШИБКА ОТКРЫТИЯ ФАЙЛА НА ЗАПИСЬ:\n%s", name ? name : "");
      // A refused entry makes the whole result -1, but the entries after it are still unpacked.
      result = -1;
      continue;
    }
    // Entries known to be empty create no file. An entry whose size is not recorded in its header
    // goes on and is read to its end.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) <= 0) continue;
    std::string temp;
    int fd = TempBeside(path, &temp);
    if (fd < 0) {
      Say(message, messageSize, "ОШИБКА ОТКРЫТИЯ ФАЙЛА НА ЗАПИСЬ:\n%s", name);
      continue;
    }
    char buf[2048];
    la_ssize_t n;
    bool ok = true;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) {
      if (write(fd, buf, static_cast<size_t>(n)) != n) {
        ok = false;
        Say(message, messageSize, "ОШИБКА ЗАПИСИ ФАЙЛА:\n%s", name);
        result = -1;
        break;
      }
    }
    if (n < 0) {
      readFail(static_cast<int>(n));
      close(fd);
      unlink(temp.c_str());
      break;
    }
    if (!ok) {
      close(fd);
      unlink(temp.c_str());
      // A write failure ends the run. Files committed from earlier entries stay in place.
      break;
    }
    if (!CommitTemp(fd, temp, path)) {
      Say(message, messageSize, "ОШИБКА ЗАПИСИ ФАЙЛА:\n%s", name);
      result = -1;
      break;
    }
  }
  archive_read_free(a);
  unlink(archivePath);
  return result;
}

int Archive_ReadAppInfo(const char* archivePath, char* out, size_t size, char* message, size_t messageSize) {
  if (message && messageSize) message[0] = '\0';
  int fd = archivePath ? open(archivePath, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    Say(message, messageSize, "%s", "НЕ СМОГ ОТКРЫТЬ АРХИВ ОБНОВЛЕНИЯ");
    return -1;
  }
  struct stat st;
  // An empty file is refused here because mmap does not accept a length of zero.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    Say(message, messageSize, "%s", "НЕ СМОГ ПРОЧИТАТЬ АРХИВ ОБНОВЛЕНИЯ");
    return -1;
  }
  size_t len = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) {
    Say(message, messageSize, "%s", "НЕ СМОГ ПРОЧИТАТЬ АРХИВ ОБНОВЛЕНИЯ");
    return -1;
  }
  const char* data = static_cast<const char*>(map);
  size_t use = len;
  // a signed archive carries its signature in its last 284 bytes
  if (len >= 284 && memcmp(data + len - 16, "SIGNED_VER:", 11) == 0) use = len - 284;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  int r = archive_read_open_memory(a, data, use);
  int got = -1;
  archive_entry* e;
  // Without an "appinfo" entry the loop ends with r at ARCHIVE_EOF, and that code goes into the
  // message below.
  while (r == ARCHIVE_OK && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    if (strcmp(archive_entry_pathname(e), "appinfo") != 0) continue;
    // One byte is kept for the NUL, so a longer entry is cut to size - 1 bytes.
    la_ssize_t n = size > 0 ? archive_read_data(a, out, size - 1) : 0;
    if (n >= 0) {
      out[n] = '\0';
      got = static_cast<int>(n);
    } else {
      r = static_cast<int>(n);
    }
    break;
  }
  archive_read_free(a);
  // The reader works directly on the mapped bytes, so it is freed before they are unmapped.
  munmap(map, len);
  if (got < 0 && message && messageSize) snprintf(message, messageSize, "ПОВРЕЖДЕННЫЙ АРХИВ ОБНОВЛЕНИЯ (код %i)", r);
  return got;
}
