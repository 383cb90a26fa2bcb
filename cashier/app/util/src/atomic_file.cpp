// Atomic file replacement and XML file loading.
#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Flushes the directory that holds path, so that a rename made in it survives a power loss. The
// parent is cut from the text: "a.xml" gives ".", "/a.xml" gives "/", "/d/a.xml" gives "/d".
int sync_dir_of(const std::string& path) {
  std::string dir = path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int rc = fsync(fd) == 0 ? 0 : -errno;
  close(fd);
  return rc;
}

// Opens "<path>.tmp" fresh with mode (whatever an old leftover had).
int open_tmp(const std::string& tmp, mode_t mode) {
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return -errno;
  // The mode passed to open is reduced by the umask and ignored for a file that already exists;
  // fchmod sets it exactly in both cases.
  if (fchmod(fd, mode) != 0) {
    // errno is saved first because close and unlink may overwrite it.
    int e = -errno;
    close(fd);
    unlink(tmp.c_str());
    return e;
  }
  return fd;
}

// Syncs, closes and renames; removes the temporary file on failure.
int finish(int fd, const std::string& tmp, const char* path) {
  int rc = 0;
  // The data has to reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0) rc = -errno;
  if (close(fd) != 0 && rc == 0) rc = -errno;
  if (rc == 0 && rename(tmp.c_str(), path) != 0) rc = -errno;
  if (rc != 0) {
    unlink(tmp.c_str());
    return rc;
  }
  // An error from here comes after the rename: path already shows the new content, only its
  // directory entry may not be on disk yet.
  return sync_dir_of(path);
}

}  // namespace

int File_WriteAtomic(const char* path, const void* data, size_t len, mode_t mode) {
  if (!path || !*path || (!data && len)) return -EINVAL;
  std::string tmp = std::string(path) + ".tmp";
  int fd = open_tmp(tmp, mode);
  if (fd < 0) return fd;
  const char* p = (const char*)data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as -EIO instead of looping
      // forever.
      int e = n < 0 ? -errno : -EIO;
      close(fd);
      unlink(tmp.c_str());
      return e;
    }
    p += n;
    len -= (size_t)n;
  }
  return finish(fd, tmp, path);
}

int Xml_SaveFileAtomic(mxml_node_t* tree, const char* path, mode_t mode) {
  if (!tree || !path || !*path) return -EINVAL;
  std::string tmp = std::string(path) + ".tmp";
  int fd = open_tmp(tmp, mode);
  if (fd < 0) return fd;
  mxmlSetWrapMargin(0);
  // Cleared so that a failure without its own errno is not reported with a stale one.
  errno = 0;
  if (mxmlSaveFd(tree, fd, MXML_NO_CALLBACK) != 0) {
    int e = errno ? -errno : -EIO;
    close(fd);
    unlink(tmp.c_str());
    return e;
  }
  return finish(fd, tmp, path);
}

mxml_node_t* Xml_LoadFile(const char* path, int* err) {
  if (err) *err = 0;
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    if (err) *err = path ? -errno : -EINVAL;
    return nullptr;
  }
  // Opaque loading keeps an element's text as one node with its blanks; text mode would split it
  // into words.
  mxml_node_t* tree = mxmlLoadFd(nullptr, fd, MXML_OPAQUE_CALLBACK);
  close(fd);
  if (!tree) {
    if (err) *err = -EBADMSG;
    return nullptr;
  }
  const char* name = mxmlGetElement(tree);
  // A file without an XML declaration gets one as its parent, so callers receive a tree topped by
  // "?xml" in both cases.
  if (!name || strncmp(name, "?xml", 4) != 0) {
    mxml_node_t* doc = mxmlNewXML("1.0");
    mxmlAdd(doc, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, tree);
    tree = doc;
  }
  return tree;
}

int Dir_MakePath(const char* dir, mode_t mode) {
  if (!dir || !*dir) return -EINVAL;
  struct stat st;
  if (stat(dir, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
  std::string d = dir;
  // Creates each prefix that ends before a slash or at the end: "/a/b" makes "/a", then "/a/b".
  // Starting at 1 skips the root slash. EEXIST is also what mkdir gives for a plain file, hence
  // the stat afterwards.
  for (size_t i = 1; i <= d.size(); ++i) {
    if (i < d.size() && d[i] != '/') continue;
    std::string part = d.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return -errno;
  }
  if (stat(d.c_str(), &st) != 0) return -errno;
  return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

int Path_IsBaseName(const char* name) {
  if (!name || !*name || strchr(name, '/')) return 0;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int Path_IsInside(const char* rel) {
  if (!rel || !*rel || rel[0] == '/') return 0;
  const char* p = rel;
  while (*p) {
    const char* e = strchr(p, '/');
    size_t n = e ? (size_t)(e - p) : strlen(p);
    // Only a whole ".." component is refused: "a/../b" fails, "a..b/c" passes.
    if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!e) break;
    p = e + 1;
  }
  return 1;
}
