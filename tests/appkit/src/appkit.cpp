// The application test kit: processes, keys, the screen read back.
#include "appkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "KxService.h"
#include "kkt/clock.h"
#include "zuInput.h"
#include "zuKeyScheme.h"

namespace kkt::apptest {

namespace {

// A missing or unreadable file gives "", the same as an empty one, so the waits that poll through
// this simply look again.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The data goes to a file beside the target and is renamed over it, so a reader of the target
// meets the old content or the new, not a half-written file.
bool copyFile(const std::string& from, const std::string& to) {
  std::string data = readAll(from);
  std::string tmp = to + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), to.c_str()) == 0;
}

// Makes each parent in turn: for "/a/b" the first pass makes "/a", then find gives npos and substr
// takes the whole path, which ends the loop. Directories that already exist just make mkdir fail,
// which is ignored.
void makeDirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos;) {
    at = path.find('/', at + 1);
    mkdir(path.substr(0, at).c_str(), 0755);
  }
}

fnsim_test::Bytes nowDt() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0: the year 2031 is 131, sent as 31, and January is
  // sent as 1.
  return fnsim_test::dt5(tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// A real-time request on the service queue and its answer ("" none).
std::string realTime(int queue, char c, int timeout_ms) {
  KX_SERVICE_MSG m;
  // Answers left by earlier requests are thrown away first, or one of them would be taken for the
  // answer to this request.
  while (msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT) >= 0) {
  }
  // Set after the drain, since msgrcv writes the type of every message it takes into the same m.
  m.type = KX_MSG_REQUEST;
  unsigned char* t = kx_msg_text(&m);
  t[0] = KX_KIND_CMD;
  t[1] = 0x10;
  t[2] = (unsigned char)c;
  if (msgsnd(queue, &m, 3, IPC_NOWAIT) != 0) return "";
  std::string got;
  kkt::test::wait_until([&] {
    ssize_t n = msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT);
    // An empty queue gives -1 and the poll goes on. The first byte of an answer is dropped, so a
    // two-byte answer returns one character.
    if (n < 1) return false;
    got.assign(reinterpret_cast<const char*>(kx_msg_text(&m)) + 1, (size_t)n - 1);
    return true;
  }, timeout_ms, 5);
  return got;
}

// \n and \r become control characters and any other escaped character stands for itself, which
// covers \" and \\. A lone backslash at the very end is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// The first field of that name wins. A missing field and an empty one both give ""; has() tells
// them apart.
std::string ScreenItem::get(const std::string& key) const {
  for (const auto& f : fields)
    if (f.first == key) return f.second;
  return "";
}
bool ScreenItem::has(const std::string& key) const {
  for (const auto& f : fields)
    if (f.first == key) return true;
  return false;
}

// Each non-empty line becomes one item: the first word is its kind, the rest are key=value pairs
// with the value bare or in quotes. A tail without '=' is dropped.
std::vector<ScreenItem> ParseScreen(const std::string& text) {
  std::vector<ScreenItem> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ScreenItem it;
    size_t sp = line.find(' ');
    it.kind = line.substr(0, sp);
    size_t i = sp == std::string::npos ? line.size() : sp + 1;
    while (i < line.size()) {
      size_t eq = line.find('=', i);
      if (eq == std::string::npos) break;
      std::string key = line.substr(i, eq - i);
      std::string value;
      size_t j = eq + 1;
      if (j < line.size() && line[j] == '"') {
        ++j;
        // The scan for the closing quote steps over a backslash and its partner together, so \"
        // does not end the value. Without a closing quote the value runs to the end of the line,
        // and the loop stops because j is past it.
        size_t k = j;
        while (k < line.size() && line[k] != '"') k += line[k] == '\\' ? 2 : 1;
        value = unescape(line.substr(j, k - j));
        j = k + 1;
      } else {
        size_t k = line.find(' ', j);
        if (k == std::string::npos) k = line.size();
        value = line.substr(j, k - j);
        j = k;
      }
      it.fields.emplace_back(key, value);
      i = j;
      while (i < line.size() && line[i] == ' ') ++i;
    }
    out.push_back(std::move(it));
  }
  return out;
}

AppKit::AppKit() {
  // Headless DirectFB for every program the kit starts (ZU_TEST_DFBARGS
  // may name another system, an X11 window for instance).
  const char* dfb = getenv("ZU_TEST_DFBARGS");
  setenv("DFBARGS",
         dfb != nullptr && *dfb != 0 ? dfb : "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt",
         1);
  setenv("ZU_SCREEN_CHANNEL", "1", 1);
  root_.write_file("/etc/pos.conf", "serial=0000000001\nmachine=KKT-SIM\nstatus_bar_height=0\n");
  makeDirs(root_.path("/var/screen"));
  makeDirs(root_.path("/var/pos"));
  makeDirs(root_.path("/data/tmp"));
  InstallResources();
}

// The reverse of StartAll: the program goes first, then the service, and the drive simulator last,
// so nothing is left running on a drive already gone. sim_ is null if no drive was started.
AppKit::~AppKit() {
  StopProgram();
  StopService();
  if (sim_) sim_->stop();
}

void AppKit::InstallResources() {
  root_.install_kkt();
  for (const char* d : {"/home/user0/cortalyfn/res", "/home/user0/kkt/kktres", "/home/user0/cortalyfn/data"})
    makeDirs(root_.path(d));
  std::string res = kkt::test::source_path("res");
  if (DIR* d = opendir(res.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string from = res + "/" + e->d_name;
      // stat follows symbolic links, so a link to a regular file is copied too, while
      // subdirectories are skipped.
      struct stat st;
      if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      copyFile(from, root_.path(std::string("/home/user0/cortalyfn/res/") + e->d_name));
      copyFile(from, root_.path(std::string("/home/user0/kkt/kktres/") + e->d_name));
    }
    closedir(d);
  }
  std::string link = root_.path("/home/user0/cortalyfn/cortalyfn");
  // symlink fails if the name exists, so an old link is removed first. StartProgram("cortalyfn")
  // starts the program through this link.
  unlink(link.c_str());
  if (symlink(kkt::test::bin_path("cortalyfn").c_str(), link.c_str()) != 0) perror("symlink cortalyfn");
}

// Extra args follow the --time pair on the simulator's command line. With registered false the
// drive is left as it starts, and success means only that the simulator came up.
bool AppKit::StartDrive(bool registered, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--time", kkt::test::local_time_iso()};
  all.insert(all.end(), args.begin(), args.end());
  sim_ = std::make_unique<fnsim_test::Sim>(root_, all);
  if (!sim_->start()) return false;
  if (!registered) return true;
  fnsim_test::Line line(sim_->link);
  if (!line.is_open()) return false;
  if (fnsim_test::register_drive(line, false, nowDt()) == 0) return false;
  // Registration leaves its own commands in the history; clearing it lets a test see just what
  // comes afterwards.
  sim_->ctl("history clear");
  return true;
}

// The started process must itself exit with 0; the server lives on as another process, found by
// ServerPid. The queue, the server and its answer are then awaited in that order, as the request
// needs the queue.
bool AppKit::StartService() {
  kkt::test::Process p = kkt::test::Process::start(root_.path("/home/user0/kkt/kkt"), {"3"}, root_.path("/tmp/kkt3.log"));
  int st = p.wait(60000);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
  int queue = -1;
  // With no IPC_CREAT flag msgget only finds a queue, so success shows that the service has made
  // it.
  if (!kkt::test::wait_until([&] { return (queue = msgget(root_.service_key(), 0)) >= 0; }, 10000)) return false;
  if (!kkt::test::wait_until([&] { return ServerPid() > 0; }, 10000)) return false;
  // The core answers its monitor state once its thread runs, and commands
  // once the start-up check is over.
  return kkt::test::wait_until([&] { return realTime(queue, '9', 5000) == std::string(1, '\x12'); }, 60000, 50);
}

// "kkt" has its own directory; other names follow one pattern, so "abc" is looked for at
// /home/user0/abc/abc.
bool AppKit::StartProgram(const std::string& name, const std::vector<std::string>& args) {
  std::string path = name == "kkt" ? root_.path("/home/user0/kkt/kkt") : root_.path("/home/user0/" + name + "/" + name);
  return StartProgramAt(path, args, name);
}

// One program runs at a time, so the previous one is stopped first. The name is stored before the
// start, which lets ProgramLog read the log even when the start fails.
bool AppKit::StartProgramAt(const std::string& path, const std::vector<std::string>& args,
                            const std::string& log_name) {
  StopProgram();
  programName_ = log_name;
  program_ = kkt::test::Process::start(path, args, root_.path("/tmp/" + log_name + ".log"));
  return program_.pid() > 0;
}

bool AppKit::StartAll() { return StartDrive() && StartService() && StartProgram("cortalyfn"); }

// Returns -1 when no program was started.
int AppKit::StopProgram() {
  if (program_.pid() <= 0) return -1;
  return program_.stop(3000);
}

int AppKit::WaitProgramExit(int timeout_ms) { return program_.wait(timeout_ms); }
bool AppKit::ProgramRunning() { return program_.pid() > 0 && program_.running(); }

bool AppKit::Key(const std::string& line) {
  // Opening a FIFO for writing without blocking fails at once if nobody reads it, so a key sent
  // before the program listens returns false instead of hanging the test.
  int fd = open(root_.path("/var/screen/keys").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string l = line + "\n";
  bool ok = write(fd, l.data(), l.size()) == (ssize_t)l.size();
  close(fd);
  // A key at a time, as a person presses them.
  usleep(30000);
  return ok;
}

// Printable characters go as themselves, others as '#' and the decimal code: Enter as 13 becomes
// "#13". '#' is the prefix, so it goes as "#35", and a space as "#32".
bool AppKit::Key(unsigned char code) {
  if (code > 0x20 && code < 0x7F && code != '#') return Key(std::string(1, (char)code));
  return Key("#" + std::to_string(code));
}

bool AppKit::Type(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The same key again within the multi-tap time would step through its
    // characters: a typed repeat waits it out.
    if (i > 0 && text[i] == text[i - 1]) usleep(1000 * 1000);
    if (!Key((unsigned char)text[i])) return false;
  }
  return true;
}

// A character's place in its key's string is the number of presses: the third character needs
// three. The first key that has it is used, and a character on no key returns false with the
// earlier ones already typed.
bool AppKit::TypeOnKeypad(const std::string& text) {
  static const char keys[] = "0123456789*#";
  for (char ch : text) {
    int key = -1, presses = 0;
    for (int k = 0; k < zuKeyScheme::kEntries && key < 0; ++k) {
      const char* s = zuKeyScheme::defKeysScheme[k];
      const char* at = s != nullptr ? strchr(s, ch) : nullptr;
      // strchr also finds the terminating zero, so a zero character would match the first key
      // without this check.
      if (at != nullptr && ch != 0) {
        key = k;
        presses = (int)(at - s) + 1;
      }
    }
    if (key < 0) return false;
    for (int i = 0; i < presses; ++i)
      if (!Key(std::string(1, keys[key]))) return false;
    // Waits longer than the multi-tap time, so the next character starts afresh even when it is on
    // the same key.
    usleep((ZU_INPUT_TAP_MS + 300) * 1000);
  }
  return true;
}

std::string AppKit::ScreenText() const { return readAll(root_.path("/var/screen/screen.txt")); }

// The search runs on the raw file text, so a quote or line break inside a value must be given in
// its escaped form.
bool AppKit::WaitScreen(const std::string& part, int timeout_ms) const {
  return kkt::test::wait_until([&] { return ScreenText().find(part) != std::string::npos; }, timeout_ms, 20);
}

bool AppKit::WaitScreenFor(const std::function<bool(const std::vector<ScreenItem>&)>& pred, int timeout_ms) const {
  return kkt::test::wait_until([&] { return pred(Screen()); }, timeout_ms, 20);
}

// Takes the first box on any layer, unlike AppKit::MessageBox. No box gives an item with an empty
// kind.
ScreenItem MessageBoxItem(const std::vector<ScreenItem>& s) {
  for (const auto& it : s)
    if (it.kind == "msgbox") return it;
  return {};
}

// The last match wins, whereas Find takes the first. The pointer leads into s and is good only
// while s lives unchanged.
const ScreenItem* WidgetItem(const std::vector<ScreenItem>& s, const std::string& name) {
  const ScreenItem* found = nullptr;
  for (const auto& it : s)
    if (it.kind == "widget" && it.get("name") == name) found = &it;
  return found;
}

// The wait does not succeed while a message box is up, even if the widget already has the value.
// An empty value also matches a widget without that field.
bool AppKit::WaitWidget(const std::string& name, const std::string& field, const std::string& value,
                        int timeout_ms) const {
  return WaitScreenFor([&](const std::vector<ScreenItem>& s) {
    if (!MessageBoxItem(s).kind.empty()) return false;
    const ScreenItem* w = WidgetItem(s, name);
    return w != nullptr && w->get(field) == value;
  }, timeout_ms);
}

bool AppKit::Find(const std::string& kind, const std::string& name, ScreenItem* out) const {
  for (const ScreenItem& it : Screen())
    if (it.kind == kind && it.get("name") == name) {
      if (out != nullptr) *out = it;
      return true;
    }
  return false;
}

// The "top" line may come after the boxes, so its layer is found in a pass of its own. A box whose
// form is not that layer is not reported.
bool AppKit::MessageBox(ScreenItem* out) const {
  std::vector<ScreenItem> s = Screen();
  std::string top;
  for (const ScreenItem& it : s)
    if (it.kind == "top") top = it.get("layer");
  for (const ScreenItem& it : s)
    if (it.kind == "msgbox" && it.get("form") == top) {
      if (out != nullptr) *out = it;
      return true;
    }
  return false;
}

bool AppKit::WaitMessageBox(const std::string& part, int timeout_ms) const {
  return kkt::test::wait_until([&] {
    ScreenItem b;
    return MessageBox(&b) && b.get("text").find(part) != std::string::npos;
  }, timeout_ms, 20);
}

unsigned long AppKit::Flip() const {
  for (const ScreenItem& it : Screen())
    if (it.kind == "screen") return strtoul(it.get("flip").c_str(), nullptr, 10);
  return 0;
}

bool AppKit::ScreenPicture(std::vector<uint8_t>* rgb, int* width, int* height) const {
  std::string png = readAll(root_.path("/var/screen/screen.png"));
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return false;
  // Set between the two libpng calls, this makes libpng convert to three bytes a pixel: 320x240
  // needs 230400 bytes.
  img.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) return false;
  *width = (int)img.width;
  *height = (int)img.height;
  return true;
}

std::string AppKit::EventLog() const { return readAll(root_.path("/var/pos/events.log")); }

// The whole log is searched each time, so an event from before the call satisfies it at once.
bool AppKit::WaitEvent(const std::string& part, int timeout_ms) const {
  return kkt::test::wait_until([&] { return EventLog().find(part) != std::string::npos; }, timeout_ms, 20);
}

std::string AppKit::SimCtl(const std::string& line) const { return sim_ ? sim_->ctl(line) : ""; }

std::string AppKit::ProgramLog() const {
  return programName_.empty() ? "" : readAll(root_.path("/tmp/" + programName_ + ".log"));
}

// A pid file can outlive its server and the number can pass to another process, so the pid counts
// only if it is alive and its program's path ends in "/kkt".
pid_t AppKit::ServerPid() const {
  for (const char* f : {"/home/user0/kx/server.lock", "/tmp/kkt_server.pid"}) {
    if (!root_.exists(f)) continue;
    pid_t p = atoi(root_.read_file(f).c_str());
    if (p > 0 && kkt::test::pid_alive(p)) {
      std::string exe = kkt::test::program_of(p);
      if (exe.size() >= 4 && exe.compare(exe.size() - 4, 4, "/kkt") == 0) return p;
    }
  }
  return 0;
}

void AppKit::StopService() {
  pid_t p = ServerPid();
  if (p > 0) kkt::test::stop_pid(p);
  // A System V queue outlives its processes; left in place, it would be found by the next
  // StartService before the new server is ready.
  int q = msgget(root_.service_key(), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
}

}  // namespace kkt::apptest
