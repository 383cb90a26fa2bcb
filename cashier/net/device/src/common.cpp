/*
 * Holds the bound environment pointer and the small helpers the USB and network-time code relies
 * on: finding a settings element by path, reading its text, formatting a string and showing a box.
 * Dev_BindEnv has to run first, since Dev_Env returns null until then. The usual flow is
 * Settings() from the environment, Section to the wanted element, Text for its value, then Format
 * and Box to tell the user.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dev_internal.h"

namespace {
DevEnv* g_env = nullptr;
}

void Dev_BindEnv(DevEnv* env) { g_env = env; }

DevEnv* Dev_Env() {
  if (g_env == nullptr) fprintf(stderr, "device: environment not bound\n");
  return g_env;
}

namespace dev {

mxml_node_t* Section(mxml_node_t* root, const char* path) {
  if (root == nullptr || path == nullptr) return nullptr;
  mxml_node_t* cur = root;
  std::string p(path);
  size_t at = 0;
  // The tree may be the document or its top element: a first name equal to
  // the top element's own name is taken as that element.
  for (;;) {
    size_t slash = p.find('/', at);
    std::string name = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    const char* own = mxmlGetElement(cur);
    mxml_node_t* next = nullptr;
    // The node itself may match just the first name; later names are looked up among children, so
    // a trailing '/' leaves an empty name and ends in null.
    if (at == 0 && own != nullptr && name == own) {
      next = cur;
    } else {
      for (mxml_node_t* c = mxmlGetFirstChild(cur); c != nullptr; c = mxmlGetNextSibling(c)) {
        if (mxmlGetType(c) == MXML_ELEMENT && name == mxmlGetElement(c)) {
          next = c;
          break;
        }
      }
    }
    if (next == nullptr) return nullptr;
    cur = next;
    if (slash == std::string::npos) return cur;
    at = slash + 1;
  }
}

std::string Text(mxml_node_t* element) {
  std::string s;
  if (element == nullptr) return s;
  for (mxml_node_t* c = mxmlGetFirstChild(element); c != nullptr; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) == MXML_OPAQUE) {
      const char* o = mxmlGetOpaque(c);
      if (o != nullptr) s += o;
    } else if (mxmlGetType(c) == MXML_TEXT) {
      int ws = 0;
      const char* t = mxmlGetText(c, &ws);
      if (t != nullptr) {
        if (ws && !s.empty()) s += ' ';
        s += t;
      }
    }
  }
  // Surrounding blanks and line ends of a pretty-printed file are not part of it.
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Format(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  // Output is cut at 4095 bytes, so a longer text loses its tail instead of overrunning the
  // buffer.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

int Box(DevPorts* ui, const char* title, const char* text, int flags) {
  if (ui == nullptr || ui->ui == nullptr) return 0;
  return ui->ui->MessageBox(title, text, flags);
}

}  // namespace dev
