// The settings store (svc_settings.h).
#include "svc_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "kkt/devroot.h"

namespace {

// Ends in a slash, which SaveLocked cuts off before it makes the folders.
constexpr const char* kDir = "/home/user0/kkt/kktdata/";
constexpr const char* kFile = "/home/user0/kkt/kktdata/kktsettings.xml";

// Owns all nodes. Texts and nodes handed out by the getters point into it and die with the tree or
// with their own element.
mxml_node_t* g_tree = nullptr;
// The file opened but did not parse: it is moved aside before the first save.
bool g_keepBroken = false;
std::mutex g_lock;  // taken by Close (the program's exit)

// Kept outside the functions so that the c_str() results stay valid after return, until the same
// function is called again.
std::string g_path, g_dir;

const std::string& FilePath() {
  // Built anew at each call, so a changed device root takes effect at once.
  g_path = kkt::path(kFile);
  return g_path;
}
const std::string& DirPath() {
  g_dir = kkt::path(kDir);
  return g_dir;
}

// Returns the declaration node with `settings` below it, not the element itself; SettingsElement
// finds the way down.
mxml_node_t* NewTree() {
  mxml_node_t* top = mxmlNewXML("1.0");
  if (top != nullptr) mxmlNewElement(top, "settings");
  return top;
}

// The root-level `settings` element, null when none.
mxml_node_t* SettingsElement() {
  if (g_tree == nullptr) return nullptr;
  // A file with another root, such as `config`, gives null here, so nothing is read from it or
  // stored in it.
  for (mxml_node_t* n = mxmlGetFirstChild(g_tree); n != nullptr; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) == MXML_ELEMENT && strcmp(mxmlGetElement(n), "settings") == 0) return n;
  }
  // a tree whose top node is the element itself (a file without declaration)
  if (mxmlGetType(g_tree) == MXML_ELEMENT && mxmlGetElement(g_tree) != nullptr &&
      strcmp(mxmlGetElement(g_tree), "settings") == 0)
    return g_tree;
  return nullptr;
}

mxml_node_t* ChildElement(mxml_node_t* parent, const char* name) {
  for (mxml_node_t* n = mxmlGetFirstChild(parent); n != nullptr; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) == MXML_ELEMENT && strcmp(mxmlGetElement(n), name) == 0) return n;
  }
  return nullptr;
}

// Creates the folder chain of the settings (0700 for what is made here).
void MakeDirs(const std::string& dir) {
  std::string partial;
  size_t at = 0;
  while (at < dir.size()) {
    // Searching from at + 1 skips the slash already handled: "/home/user0" gives "/home", then
    // "/home/user0".
    size_t slash = dir.find('/', at + 1);
    if (slash == std::string::npos) slash = dir.size();
    partial = dir.substr(0, slash);
    // The result is ignored because most folders exist already; a real failure shows when the
    // temporary file cannot be opened.
    if (!partial.empty()) mkdir(partial.c_str(), 0700);
    at = slash;
  }
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as repeating it could loop forever.
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

// Makes the rename itself durable. A failure is not reported, since the new file is already in
// place.
void SyncDir(const std::string& dir) {
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
}

// Moves an unreadable file aside under a name not yet used.
bool KeepBroken(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    std::string aside = path + ".bad" + (i ? std::to_string(i) : std::string());
    // A hard link fails with EEXIST where a rename would overwrite an earlier copy. The names run
    // from ".bad" over ".bad1" to ".bad99"; when all are taken the save is refused.
    if (link(path.c_str(), aside.c_str()) == 0) return true;
    if (errno == ENOENT) return true;  // nothing to keep
    if (errno != EEXIST) return false;
  }
  return false;
}

int SaveLocked() {
  // Nothing loaded means nothing to write, and a broken file stays where it is.
  if (g_tree == nullptr) return 0;
  const std::string& dir = DirPath();
  const std::string& path = FilePath();
  MakeDirs(dir.substr(0, dir.size() - 1));
  if (g_keepBroken) {
    // Must come before the rename below, which replaces the broken file. The flag falls only on
    // success, so a failed save tries again next time.
    if (!KeepBroken(path)) return -1;
    g_keepBroken = false;
  }
  char* text = mxmlSaveAllocString(g_tree, MXML_NO_CALLBACK);
  if (text == nullptr) return -1;
  std::string tmp = path + ".tmp";
  // A leftover from an interrupted save would make O_EXCL fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    free(text);
    return -1;
  }
  // The data must be on disk before the rename, or a power cut could leave the final name on an
  // incomplete file.
  bool ok = WriteAll(fd, text, strlen(text)) && fsync(fd) == 0;
  free(text);
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return -1;
  }
  SyncDir(dir);
  return 0;
}

}  // namespace

const char* SvcSettings_Path() { return FilePath().c_str(); }
const char* SvcSettings_Dir() { return DirPath().c_str(); }

void SvcSettings_Reset() {
  if (g_tree != nullptr) mxmlDelete(g_tree);
  g_tree = nullptr;
  g_keepBroken = false;
}

void SvcSettings_Load() {
  SvcSettings_Reset();
  int fd = open(FilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    g_tree = NewTree();
    return;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    g_tree = mxmlLoadFd(nullptr, fd, MXML_OPAQUE_CALLBACK);
  }
  close(fd);
  // Also set for something that is not a regular file. There is no tree then until a Set or Create
  // makes one.
  if (g_tree == nullptr) g_keepBroken = true;
}

void SvcSettings_Create() {
  if (g_tree == nullptr) g_tree = NewTree();
}

mxml_node_t* SvcSettings_Root() { return g_tree; }

const char* SvcSettings_Get(const char* group, const char* name) {
  if (group == nullptr || name == nullptr) return nullptr;
  mxml_node_t* s = SettingsElement();
  if (s == nullptr) return nullptr;
  mxml_node_t* g = ChildElement(s, group);
  if (g == nullptr) return nullptr;
  mxml_node_t* v = ChildElement(g, name);
  if (v == nullptr) return nullptr;
  const char* text = mxmlGetOpaque(v);
  // An element without text gives "", so callers can tell an empty value from a missing one, which
  // is null.
  return text != nullptr ? text : "";
}

void SvcSettings_Set(const char* group, const char* name, const char* text) {
  if (group == nullptr || name == nullptr || text == nullptr) return;
  SvcSettings_Create();
  mxml_node_t* s = SettingsElement();
  if (s == nullptr) return;
  mxml_node_t* g = ChildElement(s, group);
  if (g == nullptr) g = mxmlNewElement(s, group);
  if (g == nullptr) return;
  // Deleting first keeps one element per name. It also frees the old text, so `text` must not be a
  // pointer that Get returned for this same entry.
  if (mxml_node_t* old = ChildElement(g, name)) mxmlDelete(old);
  mxml_node_t* v = mxmlNewElement(g, name);
  // An empty text adds no child node; Get reads such an element back as "".
  if (v != nullptr && *text != '\0') mxmlNewOpaque(v, text);
}

int SvcSettings_Save() { return SaveLocked(); }

mxml_node_t* SvcSettings_GetNode(const char* path) {
  if (g_tree == nullptr || path == nullptr) return nullptr;
  mxml_node_t* n = mxmlFindPath(g_tree, path);
  // for an element holding only a value Mini-XML gives the value's node
  if (n != nullptr && mxmlGetType(n) != MXML_ELEMENT) n = mxmlGetParent(n);
  return n;
}

const char* SvcSettings_GetAttr(const char* path, const char* attr) {
  mxml_node_t* n = SvcSettings_GetNode(path);
  if (n == nullptr || attr == nullptr) return nullptr;
  return mxmlElementGetAttr(n, attr);
}

int SvcSettings_Close() {
  std::lock_guard<std::mutex> g(g_lock);
  int r = SaveLocked();
  // The tree is freed even when the save failed, so the values are then lost and the result is the
  // only sign of it.
  SvcSettings_Reset();
  return r;
}
