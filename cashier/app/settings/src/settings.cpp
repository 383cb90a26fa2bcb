// The settings tree: load, save, free and slash-path accessors.
#include "settings.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "atomic_file.h"
#include "kkt/devroot.h"
#include "xmltext.h"
#include "zuext_util.h"

namespace {

// Holds one parsed settings document in g_tree and moves it between disk and callers. A load
// parses and checks its file first and then swaps the result in under the mutex, dropping the old
// tree even when the new file is unusable. The accessors resolve a path on each call and hand out
// pointers into the tree, so a node or attribute string is void after the next load or free. The
// restore works on disk alone: its values show up only after a following Settings_Load.
std::mutex g_mutex;           // load, save, free
mxml_node_t* g_tree = nullptr;

// Under the device root of the moment (tests move it between cases).
std::string data_dir() { return kkt::path(SETTINGS_DATA_DIR); }
std::string settings_path() { return data_dir() + SETTINGS_FILE_NAME; }

// Loads and checks a file; the document or null with the result code.
mxml_node_t* load_checked(const char* path, int* result) {
  int err = 0;
  mxml_node_t* tree = Xml_LoadFile(path, &err);
  if (!tree) {
    *result = err == -ENOENT ? SETTINGS_MISSING : (err == -EBADMSG ? SETTINGS_BAD_XML : SETTINGS_UNREADABLE);
    return nullptr;
  }
  if (!mxml_GetByPath(tree, "cortalyfn")) {
    mxmlDelete(tree);
    *result = SETTINGS_NO_ROOT;
    return nullptr;
  }
  *result = SETTINGS_OK;
  // Ownership passes to the caller: load_into_store keeps the tree, Settings_CheckFile deletes it.
  return tree;
}

int load_into_store(const char* path) {
  int result;
  mxml_node_t* tree = load_checked(path, &result);
  // Parsing is over by now, so the lock covers only the swap. A null tree is stored too, so values
  // of a former file can't be saved over one that failed to load.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_tree) mxmlDelete(g_tree);
  g_tree = tree;
  return result;
}

}  // namespace

const char* Settings_Path(void) {
  static thread_local std::string p;
  // The pointer holds until this thread calls the function again; copy the text to keep it longer.
  p = settings_path();
  return p.c_str();
}
const char* Settings_DataDir(void) {
  static thread_local std::string d;
  d = data_dir();
  return d.c_str();
}

int Settings_CheckFile(const char* path) {
  int result;
  mxml_node_t* tree = load_checked(path, &result);
  if (tree) mxmlDelete(tree);
  return result;
}

int Settings_LoadFrom(const char* path) { return load_into_store(path); }

int Settings_RestoreFrom(const char* src) {
  int fd = src ? open(src, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return errno == ENOENT || !src ? SETTINGS_MISSING : SETTINGS_UNREADABLE;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal may interrupt the read before any byte came; that is no end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return SETTINGS_UNREADABLE;
    }
    if (n == 0) break;
    data.append(buf, (size_t)n);
  }
  close(fd);
  // the bytes checked are the bytes written
  mxml_node_t* tree = mxmlLoadString(nullptr, data.c_str(), MXML_OPAQUE_CALLBACK);
  if (!tree) return SETTINGS_BAD_XML;
  // Without an XML declaration the element cortalyfn is itself the top node; after a declaration
  // it is a child of the ?xml node, which the path search finds.
  const char* top = mxmlGetElement(tree);
  bool root = (top && strcmp(top, "cortalyfn") == 0) || mxml_GetByPath(tree, "cortalyfn");
  mxmlDelete(tree);
  if (!root) return SETTINGS_NO_ROOT;
  int rc = Dir_MakePath(data_dir().c_str(), 0755);
  if (rc != 0) return rc;
  return File_WriteAtomic(settings_path().c_str(), data.data(), data.size(), 0600);
}

int Settings_Load(void) {
  int rc = load_into_store(settings_path().c_str());
  if (rc != SETTINGS_OK) {
    fprintf(stderr, "settings: %s unusable (%d)\n", settings_path().c_str(), rc);
    return rc;
  }
  // Not null: load_checked has just found this path. An absent counter gives "0", "9" gives "10".
  mxml_node_t* root = Settings_GetNode("cortalyfn");
  const char* old = mxmlElementGetAttr(root, "session_num");
  unsigned long n = old ? strtoul(old, nullptr, 10) + 1 : 0;
  char buf[16];
  snprintf(buf, sizeof buf, "%u", (unsigned)n);
  mxmlElementSetAttr(root, "session_num", buf);
  int saved = Settings_Save();
  if (saved != 0) {
    fprintf(stderr, "settings: cannot save %s (%s)\n", settings_path().c_str(), strerror(-saved));
    return SETTINGS_NOT_SAVED;
  }
  return SETTINGS_OK;
}

// Takes the non-recursive mutex itself, so no caller may hold it; Settings_Load comes here after
// load_into_store has released it.
int Settings_Save(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_tree) return -1;
  int rc = Dir_MakePath(data_dir().c_str(), 0755);
  if (rc != 0) return rc;
  return Xml_SaveFileAtomic(g_tree, settings_path().c_str(), 0600);
}

void Settings_Free(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_tree) mxmlDelete(g_tree);
  // Makes a second call a no-op and lets the accessors return null.
  g_tree = nullptr;
}

mxml_node_t* Settings_GetRoot(void) { return g_tree; }

mxml_node_t* Settings_GetNode(const char* path) { return g_tree ? mxml_GetByPath(g_tree, path) : nullptr; }

const char* Settings_GetAttr(const char* path, const char* name) {
  mxml_node_t* n = Settings_GetNode(path);
  return n && name ? mxmlElementGetAttr(n, name) : nullptr;
}

int Settings_SetAttr(const char* path, const char* name, const char* value) {
  mxml_node_t* n = Settings_GetNode(path);
  if (!n || !name) return -1;
  // A null value is stored as an empty string; the attribute isn't removed.
  mxmlElementSetAttr(n, name, value ? value : "");
  return 0;
}

mxml_node_t* Settings_GetNtpNode(void) { return Settings_GetNode("cortalyfn/ntp"); }
mxml_node_t* Settings_GetOfdNode(void) { return Settings_GetNode("cortalyfn/shift/ofd"); }

int Settings_ForEachBackImage(void (*fn)(const char* path, void* ctx), void* ctx) {
  mxml_node_t* init = Settings_GetNode("cortalyfn/init");
  int calls = 0;
  // Mini-XML returns null for the first child of a null node, so a missing init section gives 0
  // calls.
  for (mxml_node_t* c = mxmlGetFirstChild(init); c; c = mxmlGetNextSibling(c)) {
    const char* name = mxmlGetElement(c);
    if (!name || strcmp(name, "backimage") != 0) continue;
    std::string text = Xml_ElementText(c) ? Xml_ElementText(c) : "";
    // surrounding blanks of the element's text are no part of the name
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) continue;
    text = text.substr(b, e - b + 1);
    if (!Path_IsInside(text.c_str())) {
      fprintf(stderr, "settings: background image \"%s\" refused (outside the data folder)\n", text.c_str());
      continue;
    }
    // The path is a temporary that ends with the call: fn must copy what it keeps.
    if (fn) fn((data_dir() + text).c_str(), ctx);
    ++calls;
  }
  return calls;
}

int Settings_GetBacklightTime(unsigned* seconds) {
  mxml_node_t* term = Settings_GetNode("cortalyfn/terminal");
  for (mxml_node_t* c = mxmlGetFirstChild(term); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char* var = mxmlElementGetAttr(c, "var");
    const char* value = mxmlElementGetAttr(c, "value");
    if (var && value && strcmp(var, "backlighttime") == 0) {
      if (seconds) *seconds = zuext_StrToUint(value);
      return 0;
    }
  }
  return -1;
}

int Settings_GetIntro(char* dst, size_t size) {
  const char* text = Xml_ElementText(Settings_GetNode("cortalyfn/intro"));
  if (!text || !*text) {
    // The buffer becomes an empty string, so a caller may show it unchecked.
    if (dst && size) dst[0] = 0;
    return -1;
  }
  return Xml_TextCp1251(text, dst, size);
}

int Settings_GetCardModuleParams(SettingsCardParams* params) {
  if (!g_tree || !params) return -1;
  const char* cur = Settings_GetAttr("cortalyfn/kavret", "currency_id");
  // Three characters and the terminator fit, as in "643"; a longer value is ignored, not cut.
  if (cur && strlen(cur) < sizeof params->currency) strcpy(params->currency, cur);
  const char* rev = Settings_GetAttr("cortalyfn/kavret", "reverse_oper_code");
  if (rev && *rev) params->reverse_oper_code = (uint16_t)zuext_StrToUint(rev);
  return 0;
}
