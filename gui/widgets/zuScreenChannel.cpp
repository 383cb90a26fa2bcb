// The screen channel: screen.png and screen.txt after each flip, keys from
// the FIFO into the window's event buffer.
#include "zuScreenChannel.h"

#include <directfb.h>
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kkt/devroot.h"
#include "zuBox.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuInput.h"
#include "zuKeyboard.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuMenuItem.h"
#include "zuMultiLine.h"
#include "zuProgressObject.h"
#include "zuStatic.h"
#include "zuStatusLine.h"
#include "zuStatusObject.h"
#include "zuTextObject.h"
#include "zuUI.h"

namespace {

// Mirrors the screen into a folder as a picture and a text description, and turns lines read from
// a FIFO into key events. Start makes the folder and the FIFO and launches the reader thread; Stop
// joins it. BeginDraw and EndDraw mark which form is being drawn, and AfterFlip describes that
// form, updates the stack of layers and writes the files if pixels or text have changed. The
// drawing side shares its state under g_lock, while the reader's descriptors and event buffer are
// set before its thread starts and dropped after it is joined.
struct Layer {
  const void* form;
  std::string text;
};

std::mutex g_lock;  // everything below but the key reader's own state
bool g_running = false;
int g_width = 0;
int g_height = 0;
std::string g_folder;
zuForm* g_drawing = nullptr;
// Forms from bottom to top; the index is the layer number in the text. The form pointers are
// compared but not followed, so an entry may outlive its form.
std::vector<Layer> g_layers;
std::string g_lastText;
uint64_t g_lastPixels = 0;
bool g_havePixels = false;
// Atomic because Flips reads it without g_lock.
std::atomic<unsigned long> g_flips{0};

// The key reader.
std::thread g_reader;
int g_fifo = -1;
// A byte written to end 1 wakes the reader, which polls end 0 beside the FIFO.
int g_stopPipe[2] = {-1, -1};
// Borrowed from the caller of Start: stopReader drops the pointer without releasing the buffer.
IDirectFBEventBuffer* g_events = nullptr;

// CP1251 0x80..0xBF as Unicode (0 for the one undefined byte).
const uint16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Handles code points up to 0xFFFF, which covers CP1251. For 0x0410 the two bytes are 0xC0 | 0x10
// = 0xD0 and 0x80 | 0x10 = 0x90.
void putUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// A field value: quoted, '"' and '\' escaped, line breaks as \n.
std::string quoted(const std::string& utf8) {
  std::string out = "\"";
  // Going byte by byte is enough: the bytes of a longer UTF-8 sequence are all 0x80 or above and
  // cannot be taken for a quote, a backslash or a control character.
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((unsigned char)c < 0x20) {
      // Other control characters become spaces, so they cannot upset the one-record-per-line
      // layout.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}
std::string q(const char* cp1251) { return quoted(zuScreenChannel::Utf8(cp1251)); }

std::string colour(zuPixel p) {
  char b[16];
  // The top byte of the pixel is masked off, which keeps the result at six digits.
  snprintf(b, sizeof b, "#%06X", (unsigned)(p & 0xFFFFFF));
  return b;
}

const char* kindOf(unsigned short type) {
  switch (type) {
    case ZU_TYPE_FORM: return "form";
    case ZU_TYPE_MENU: return "menu";
    case ZU_TYPE_MULTIFORM: return "multiform";
    case ZU_TYPE_PANEL: return "panel";
    case ZU_TYPE_MULTIPANEL: return "multipanel";
    case ZU_TYPE_VIRTUALKEYBOARD: return "keyboard";
    case ZU_TYPE_WIDGET: return "widget";
    case ZU_TYPE_MENUITEM: return "item";
    case ZU_TYPE_STATIC: return "static";
    case ZU_TYPE_BUTTON: return "button";
    case ZU_TYPE_INPUT: return "input";
    case ZU_TYPE_PATTERNINPUT: return "patterninput";
    case ZU_TYPE_SIGNBOX: return "signbox";
    case ZU_TYPE_CHECKBOX: return "checkbox";
    case ZU_TYPE_RADIO: return "radio";
    case ZU_TYPE_MULTILINE: return "multiline";
    case ZU_TYPE_PROGRESS: return "progress";
    case ZU_TYPE_MENUBOX: return "menubox";
    case ZU_TYPE_IPINPUT: return "ipinput";
    case ZU_TYPE_STATUSOBJECT: return "statusobject";
    case ZU_TYPE_TEXTOBJECT: return "text";
    case ZU_TYPE_IMAGESOBJECT: return "images";
    case ZU_TYPE_PROGRESSOBJECT: return "level";
    case ZU_TYPE_CLOCK: return "clock";
    case ZU_TYPE_BATLEVEL: return "batlevel";
    case ZU_TYPE_NETLEVEL: return "netlevel";
    default: return "object";
  }
}

std::string nameOf(zuViewObject* o) {
  const char* n = o->GetName();
  return q(n != nullptr ? n : "");
}

// The items of a menu or a menu box.
void describeItems(std::string& out, int layer, const std::string& owner, zuMenuItemList* list, int count) {
  unsigned short sel = list->GetSelected();
  for (int i = 1; i <= count && i <= 0xFFFF; ++i) {
    zuMenuItem* it = list->GetItem((unsigned short)i);
    if (it == nullptr) break;
    // Invisible items are left out but still counted, so n may have gaps and yet agrees with
    // GetSelected.
    if (!it->IsVisible()) continue;
    out += "item form=" + std::to_string(layer) + owner + " n=" + std::to_string(i) + " name=" + nameOf(it) +
           " text=" + q(it->GetText());
    if (sel == i) out += " selected=1";
    out += "\n";
  }
}

// The text an input shows: its hide symbols in place of a hidden value.
std::string shownValue(zuInput* in) {
  const char* v = in->GetValue();
  if (v == nullptr) v = "";
  // A hidden value reaches the text file only as its length. The fallback '*' is needed because a
  // zero symbol would end the string at once when it is passed on through c_str.
  if ((in->GetOptions() & ZU_INPUT_HIDDEN) != 0)
    return std::string(strlen(v), in->GetHideSymbol() != 0 ? in->GetHideSymbol() : '*');
  return v;
}

// Declared ahead because describeWidget and describeChildren call each other for nested forms.
void describeChildren(std::string& out, zuForm* form, int layer);

void describeWidget(std::string& out, zuForm* form, zuViewObject* child, int layer) {
  unsigned short type = child->GetType();
  if (zuForm* sub = dynamic_cast<zuForm*>(child)) {
    (void)type;
    // A nested form gets no line of its own; its widgets are listed under the layer number of the
    // outer form.
    describeChildren(out, sub, layer);
    return;
  }
  zuWidget* w = dynamic_cast<zuWidget*>(child);
  if (w == nullptr || !w->IsVisible()) return;
  std::string line = "widget form=" + std::to_string(layer) + " name=" + nameOf(w) + " kind=" + kindOf(type);
  // The casts below rely on GetType alone, so a class that answers one of these codes must derive
  // from the class it is cast to.
  switch (type) {
    case ZU_TYPE_STATIC:
      line += " text=" + q(static_cast<zuStatic*>(w)->GetText());
      break;
    case ZU_TYPE_BUTTON:
      line += " text=" + q(static_cast<zuButton*>(w)->GetText());
      break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT:
    case ZU_TYPE_IPINPUT:
      line += " value=" + q(shownValue(static_cast<zuInput*>(w)).c_str());
      break;
    case ZU_TYPE_MULTILINE:
      line += " text=" + q(static_cast<zuMultiLine*>(w)->GetValue());
      break;
    case ZU_TYPE_CHECKBOX:
    case ZU_TYPE_RADIO: {
      zuBox* b = static_cast<zuBox*>(w);
      std::string items;
      for (int i = 0; i < b->GetCount(); ++i) {
        zuBoxItem* it = b->GetItem((unsigned short)i);
        if (it == nullptr) break;
        if (!items.empty()) items += "|";
        items += zuScreenChannel::Utf8(it->GetText());
      }
      // The items are UTF-8 already, hence quoted and not q, which would convert them a second
      // time.
      line += " text=" + quoted(items) + " value=" + quoted(std::to_string(b->GetSelected()));
      break;
    }
    case ZU_TYPE_MENUBOX: {
      zuMenuBox* m = static_cast<zuMenuBox*>(w);
      line += " value=" + quoted(std::to_string(m->GetSelected())) + " count=" + std::to_string(m->GetCount());
      break;
    }
    default:
      break;
  }
  // The focus is asked of the form that directly holds the widget, which for a nested form is not
  // the layer's top form.
  if (form->GetFocused() == w) line += " focus=1";
  out += line + "\n";
  if (type == ZU_TYPE_MENUBOX) {
    zuMenuBox* m = static_cast<zuMenuBox*>(w);
    describeItems(out, layer, " box=" + nameOf(w), m, m->GetCount());
  }
}

void describeChildren(std::string& out, zuForm* form, int layer) {
  if (form->GetType() == ZU_TYPE_MENU) return;  // items are told by the menu line
  for (zuViewObject* c = form->GetFirst(); c != nullptr; c = form->GetNext(c)) describeWidget(out, form, c, layer);
}

// The system's message box: a form with a multi-line text "msg" and its
// buttons.
void describeMessageBox(std::string& out, zuForm* form, int layer) {
  zuViewObject* msg = form->GetByName("msg");
  // A form without such a child gives no msgbox line, so DescribeForm can call this for whatever
  // form it has.
  if (msg == nullptr || msg->GetType() != ZU_TYPE_MULTILINE) return;
  std::string buttons;
  for (zuViewObject* c = form->GetFirst(); c != nullptr; c = form->GetNext(c)) {
    if (c->GetType() != ZU_TYPE_BUTTON) continue;
    zuButton* b = static_cast<zuButton*>(c);
    if (!b->IsVisible()) continue;
    if (!buttons.empty()) buttons += "|";
    buttons += zuScreenChannel::Utf8(b->GetText());
  }
  out += "msgbox form=" + std::to_string(layer) + " title=" + q(form->GetHeaderText()) +
         " text=" + q(static_cast<zuMultiLine*>(msg)->GetValue()) + " buttons=" + quoted(buttons) + "\n";
}

// Folds the low 24 bits of each pixel, in row order, into one number, so AfterFlip can notice a
// changed picture without keeping a copy. The top byte is left out because writePng does not store
// it either.
uint64_t hashPixels(zuFrameBuffer* fb, int w, int h) {
  uint64_t hsh = 1469598103934665603ull;
  for (int y = 0; y < h; ++y) {
    const zuPixel* row = fb->PixelAddress(0, y);
    for (int x = 0; x < w; ++x) {
      hsh ^= row[x] & 0xFFFFFF;
      hsh *= 1099511628211ull;
    }
  }
  return hsh;
}

// The process id keeps two processes off the same temporary file, and staying in the target's
// folder lets rename work within one file system.
std::string tempOf(const std::string& path) { return path + "." + std::to_string(getpid()) + ".tmp"; }

bool replaceFile(const std::string& tmp, const std::string& path) {
  // rename swaps the file in one step, so a reader gets either the old file or the new one, not a
  // half-written one.
  if (rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

bool writePng(const std::string& path, zuFrameBuffer* fb, int w, int h) {
  std::string tmp = tempOf(path);
  // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, instead of writing
  // through it.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    // After a failed fdopen the descriptor still has to be closed here; after a successful one
    // fclose closes it.
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Made before setjmp, because a jump out of libpng would not run the destructor of an object
  // created after it.
  std::vector<png_byte> row((size_t)w * 3);
  volatile bool ok = png != nullptr && info != nullptr;
  // libpng reports an error by jumping back to this setjmp with a nonzero value, which leads to
  // the else branch and so to the removal of the temporary file.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    // Low compression for speed, as AfterFlip holds g_lock while the picture is written.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      const zuPixel* src = fb->PixelAddress(0, y);
      for (int x = 0; x < w; ++x) {
        // PNG wants the bytes in the order red, green, blue: the pixel 0xFF8000 becomes 0xFF,
        // 0x80, 0x00.
        row[(size_t)x * 3] = (png_byte)(src[x] >> 16);
        row[(size_t)x * 3 + 1] = (png_byte)(src[x] >> 8);
        row[(size_t)x * 3 + 2] = (png_byte)src[x];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return replaceFile(tmp, path);
}

bool writeText(const std::string& path, const std::string& text) {
  std::string tmp = tempOf(path);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from done; a call interrupted by
  // a signal is simply repeated.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // close stands first in the condition so that it also runs after an incomplete write.
  bool ok = close(fd) == 0 && done == text.size();
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return replaceFile(tmp, path);
}

void postKey(IDirectFBEventBuffer* ev, uint32_t symbol, DFBWindowEventType type) {
  DFBEvent e;
  // Fields that are not set below go out as zero instead of stack leftovers.
  memset(&e, 0, sizeof e);
  e.clazz = DFEC_WINDOW;
  e.window.clazz = DFEC_WINDOW;
  e.window.type = type;
  e.window.key_symbol = static_cast<DFBInputDeviceKeySymbol>(symbol);
  ev->PostEvent(ev, &e);
}

void postCode(unsigned char code) {
  IDirectFBEventBuffer* ev = g_events;
  if (ev == nullptr) return;
  if (code == ZU_KEY_LONG_BACKSPACE) {
    // A backspace held past the keypad's long-press bound.
    postKey(ev, DIKS_BACKSPACE, DWET_KEYDOWN);
    // Holds the key for up to 24 * 50 = 1200 ms. Waiting on the stop pipe instead of sleeping lets
    // stopReader cut this short, and the key-up is still posted after the break, so the key does
    // not stay down.
    for (int i = 0; i < 24; ++i) {
      pollfd p{g_stopPipe[0], POLLIN, 0};
      if (poll(&p, 1, 50) > 0) break;
    }
    postKey(ev, DIKS_BACKSPACE, DWET_KEYUP);
    return;
  }
  uint32_t s = zuScreenChannel::SymbolOfCode(code);
  // A code without a symbol is dropped silently.
  if (s == 0) return;
  postKey(ev, s, DWET_KEYDOWN);
  postKey(ev, s, DWET_KEYUP);
}

void readKeys() {
  // Keeps the start of an unfinished line, since one read may end in the middle of a line or bring
  // several.
  std::string pending;
  char buf[512];
  for (;;) {
    pollfd p[2] = {{g_fifo, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the FIFO, so a stop request wins over keys still waiting there.
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    ssize_t got = read(g_fifo, buf, sizeof buf);
    // The FIFO is non-blocking, so a read that finds nothing fails at once and the loop goes back
    // to poll.
    if (got <= 0) continue;
    pending.append(buf, (size_t)got);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      unsigned char code = 0;
      if (zuScreenChannel::ParseKeyLine(line, &code))
        postCode(code);
      else if (!line.empty())
        fprintf(stderr, "screen channel: not a key: \"%s\"\n", line.substr(0, 40).c_str());
    }
    if (pending.size() > 4096) pending.clear();  // no line that long is a key
  }
}

// Tests and resets each part on its own, so it works after a half-finished Start, after a full
// one, or with nothing started.
void stopReader() {
  if (g_reader.joinable()) {
    if (g_stopPipe[1] >= 0) {
      char c = 1;
      (void)!write(g_stopPipe[1], &c, 1);
    }
    // The join has to come before the closing below, or the reader could poll a descriptor that is
    // closed or already reused.
    g_reader.join();
  }
  for (int& fd : g_stopPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (g_fifo >= 0) close(g_fifo);
  g_fifo = -1;
  g_events = nullptr;
}

bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st;
    // An existing entry counts only if it is a directory itself; lstat does not follow links, so a
    // symbolic link to a folder is refused.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace

bool zuScreenChannel::Enabled() {
  const char* e = getenv("ZU_SCREEN_CHANNEL");
  // A variable that is set decides alone: "0" or an empty value means off, other values mean on.
  // Only when it is unset does the presence of the folder switch the channel on.
  if (e != nullptr && *e != 0) return strcmp(e, "0") != 0;
  if (e != nullptr) return false;
  struct stat st;
  return stat(Folder().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string zuScreenChannel::Folder() { return kkt::path("/var/screen"); }

// Returns 0 on success, -1 if the folder cannot be made, -2 for trouble with the FIFO's name, and
// -3 if the FIFO or the stop pipe cannot be opened. eventBuffer must be an IDirectFBEventBuffer
// that stays valid until Stop returns.
int zuScreenChannel::Start(void* eventBuffer, int width, int height) {
  // Ends an earlier run first: assigning to a std::thread that is still joinable would terminate
  // the program, and the old descriptors would be lost.
  Stop();
  std::string folder = Folder();
  if (!makeFolder(kkt::path("/var")) || !makeFolder(folder)) {
    fprintf(stderr, "screen channel: cannot make %s: %s\n", folder.c_str(), strerror(errno));
    return -1;
  }
  std::string fifo = folder + "/keys";
  struct stat st;
  if (lstat(fifo.c_str(), &st) != 0) {
    if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
      fprintf(stderr, "screen channel: cannot make the key FIFO %s: %s\n", fifo.c_str(), strerror(errno));
      return -2;
    }
  } else if (!S_ISFIFO(st.st_mode)) {
    fprintf(stderr, "screen channel: %s is not a FIFO\n", fifo.c_str());
    return -2;
  }
  // Read and write: the FIFO never reaches its end when a writer closes.
  g_fifo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (g_fifo < 0 || pipe2(g_stopPipe, O_CLOEXEC) != 0) {
    fprintf(stderr, "screen channel: cannot open %s: %s\n", fifo.c_str(), strerror(errno));
    // Closes whichever of the descriptors did open; there is no thread to join yet.
    stopReader();
    return -3;
  }
  // Set before the thread is created and left alone until it has been joined, so the reader needs
  // no lock for it.
  g_events = static_cast<IDirectFBEventBuffer*>(eventBuffer);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_folder = folder;
    g_width = width;
    g_height = height;
    g_layers.clear();
    g_lastText.clear();
    // Makes the first flip after a start write both files, whatever the last run left behind.
    g_havePixels = false;
    g_drawing = nullptr;
    g_running = true;
  }
  g_flips = 0;
  g_reader = std::thread(readKeys);
  return 0;
}

void zuScreenChannel::Stop() {
  stopReader();
  std::lock_guard<std::mutex> g(g_lock);
  // From here on AfterFlip only counts flips; the files already written stay in the folder.
  g_running = false;
  g_layers.clear();
  g_drawing = nullptr;
}

bool zuScreenChannel::Running() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_running;
}

unsigned long zuScreenChannel::Flips() { return g_flips.load(); }

void zuScreenChannel::BeginDraw(zuForm* form, bool partial) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_running) return;
  // A full drawing, or one without a form, begins a new stack of layers. A partial one keeps the
  // stack, so its form lands on top of those drawn earlier.
  if (form == nullptr || !partial) g_layers.clear();
  g_drawing = form;
}

void zuScreenChannel::EndDraw() {
  std::lock_guard<std::mutex> g(g_lock);
  g_drawing = nullptr;
}

std::string zuScreenChannel::DescribeForm(zuForm* form, int layer) {
  std::string out;
  if (form == nullptr) return out;
  unsigned short type = form->GetType();
  out += "form layer=" + std::to_string(layer) + " kind=" + kindOf(type) + " name=" + nameOf(form) +
         " header=" + q(form->GetHeaderText()) + "\n";
  if (zuMenu* m = dynamic_cast<zuMenu*>(form)) {
    int count = form->GetCount();
    out += "menu form=" + std::to_string(layer) + " header=" + q(form->GetHeaderText()) +
           " selected=" + std::to_string(m->GetSelected()) + " count=" + std::to_string(count) + "\n";
    describeItems(out, layer, "", m, count);
  }
  describeChildren(out, form, layer);
  describeMessageBox(out, form, layer);
  return out;
}

std::string zuScreenChannel::DescribeStatusLine() {
  std::string out;
  zuStatusLine* line = zuUI::GetStatusLine();
  // A hidden status line adds nothing to the text, not even an empty record.
  if (line == nullptr || line->IsOption(ZU_STATUS_HIDDEN)) return out;
  for (zuViewObject* c = line->GetFirst(); c != nullptr; c = line->GetNext(c)) {
    zuStatusObject* o = dynamic_cast<zuStatusObject*>(c);
    if (o == nullptr || (o->GetFlags() & ZU_SO_HIDDEN) != 0) continue;
    unsigned short type = o->GetType();
    std::string l = "status name=" + nameOf(o) + " kind=" + kindOf(type);
    if (type == ZU_TYPE_TEXTOBJECT) {
      l += " text=" + q(static_cast<zuTextObject*>(o)->GetText());
    } else if (zuProgressObject* p = dynamic_cast<zuProgressObject*>(o)) {
      l += " text=" + q(p->GetText()) + " textcolor=" + colour(p->GetTextColor());
    }
    l += " front=" + colour(o->GetFrontColor()) + " back=" + colour(o->GetBackColor());
    out += l + "\n";
  }
  return out;
}

void zuScreenChannel::AfterFlip() {
  // Counted before the running test, so flips add up even while the channel is stopped.
  ++g_flips;
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_running) return;
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  if (fb == nullptr || fb->GetPixels() == nullptr) return;
  zuForm* top = g_drawing;
  // Outside BeginDraw and EndDraw the modal form, if there is one, is taken as the form on top.
  // With neither, the layers keep the text they had.
  if (top == nullptr && zuUI::handle != nullptr) top = zuUI::handle.load()->modalForm.load();
  if (top != nullptr) {
    // A form shown again that lies below others: those above it are gone.
    size_t at = g_layers.size();
    for (size_t i = 0; i < g_layers.size(); ++i)
      if (g_layers[i].form == top) at = i;
    // With layers A, B, C and B drawn again, at is 1 and the stack shrinks to A, B. A new form
    // leaves at equal to the size and is pushed on top.
    if (at < g_layers.size()) g_layers.resize(at + 1);
    if (at == g_layers.size()) g_layers.push_back({top, {}});
    // Only the top layer is described afresh; the ones below keep the text from the last flip at
    // which they were on top.
    g_layers.back().text = DescribeForm(top, (int)(g_layers.size() - 1));
  }
  std::string body;
  for (const Layer& l : g_layers) body += l.text;
  body += DescribeStatusLine();
  if (!g_layers.empty()) body += "top layer=" + std::to_string(g_layers.size() - 1) + "\n";
  int w = fb->PixelWidth(), h = fb->PixelHeight();
  uint64_t px = hashPixels(fb, w, h);
  bool pixelsChanged = !g_havePixels || px != g_lastPixels;
  // The flip number is not part of body, so flips that change nothing visible write no files.
  if (!pixelsChanged && body == g_lastText) return;
  // A mirror that cannot be written says so once (until it can again).
  static bool told = false;
  if (pixelsChanged) {
    // The picture goes out before the text, so whoever waits for a new flip number in screen.txt
    // finds the matching picture already in place.
    if (!writePng(g_folder + "/screen.png", fb, w, h)) {
      if (!told) fprintf(stderr, "screen channel: cannot write %s/screen.png: %s\n", g_folder.c_str(), strerror(errno));
      told = true;
      // The remembered hash and text stay as they were, so the next flip tries again.
      return;
    }
    g_lastPixels = px;
    g_havePixels = true;
  }
  std::string head = "screen w=" + std::to_string(w) + " h=" + std::to_string(h) +
                     " flip=" + std::to_string(g_flips.load()) + "\n";
  if (writeText(g_folder + "/screen.txt", head + body)) {
    g_lastText = body;
    told = false;
  } else if (!told) {
    fprintf(stderr, "screen channel: cannot write %s/screen.txt: %s\n", g_folder.c_str(), strerror(errno));
    told = true;
  }
}

// Takes a single byte as it is, or '#' followed by one to three decimal digits: "5" gives 53,
// "#13" gives 13, and "#" alone is the character itself, 35. On failure it returns 0 and leaves
// code untouched.
int zuScreenChannel::ParseKeyLine(const std::string& raw, unsigned char* code) {
  std::string line = raw;
  // Lets lines that end in a carriage return and a line feed through as well.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() == 1) {
    unsigned char c = (unsigned char)line[0];
    if (c < 0x20 || c == 0x7F) return 0;
    *code = c;
    return 1;
  }
  // At most three digits, so v cannot pass 999 before the range test below.
  if (line.size() < 2 || line.size() > 4 || line[0] != '#') return 0;
  unsigned v = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    v = v * 10 + (unsigned)(line[i] - '0');
  }
  if (v == 0 || v > 255) return 0;
  *code = (unsigned char)v;
  return 1;
}

// Goes the way back from a key code to a DirectFB symbol. Codes outside the list pass only if
// zuKeyboard::codeOfSymbol turns the same number into the same code; others give 0, which postCode
// drops.
uint32_t zuScreenChannel::SymbolOfCode(unsigned char code) {
  switch ((char)code) {
    case ZU_KEY_F1: return DIKS_PAUSE;
    case ZU_KEY_UP: return DIKS_CURSOR_UP;
    case ZU_KEY_DOWN: return DIKS_CURSOR_DOWN;
    case ZU_KEY_SHIFT: return DIKS_SHIFT;
    case ZU_KEY_ALT: return DIKS_ALT;
    case ZU_KEY_CONTROL: return DIKS_CONTROL;
    // There is no single symbol for this one; postCode plays it as a backspace held down.
    case ZU_KEY_LONG_BACKSPACE: return 0;
    default: break;
  }
  if (code == 0) return 0;
  // Every other code is the symbol of the same number.
  return (unsigned char)zuKeyboard::codeOfSymbol(code) == code ? code : 0;
}

std::string zuScreenChannel::Utf8(const char* cp1251) {
  std::string out;
  if (cp1251 == nullptr) return out;
  // Read as unsigned bytes, since with a signed char the values from 0x80 up would be negative and
  // fail the range tests.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(cp1251); *p != 0; ++p) {
    // ASCII passes unchanged. 0xC0 to 0xFF follow the order of the Unicode letters from 0x0410, so
    // an offset is enough: 0xE0 becomes 0x0430. The range between goes through kHigh, where 0
    // leads to a question mark.
    unsigned c = *p;
    if (c < 0x80)
      out += (char)c;
    else if (c >= 0xC0)
      putUtf8(out, 0x0410 + (c - 0xC0));
    else if (kHigh[c - 0x80] != 0)
      putUtf8(out, kHigh[c - 0x80]);
    else
      out += '?';
  }
  return out;
}

// These two have C linkage and plain int answers, so C code can call them as well.
extern "C" int zu_screen_channel_enabled(void) { return zuScreenChannel::Enabled() ? 1 : 0; }
extern "C" int zu_screen_channel_running(void) { return zuScreenChannel::Running() ? 1 : 0; }
