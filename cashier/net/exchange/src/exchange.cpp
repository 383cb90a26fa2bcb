// File-exchange jobs and the client menu.
#include "exchange.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "client_proto.h"
#include "conn.h"
#include "kkt/devroot.h"
#include "strutil.h"
#include "update.h"

namespace {

// Borrowed, not owned: the bound port must outlive its use.
ClientJobPort* g_port;

constexpr char kError[] = "ОШИБКА";
constexpr int kErrorFlags = 9;
constexpr char kSuccess[] = "УСПЕШНО";
constexpr int kSuccessFlags = 1;
constexpr unsigned kDefaultTimeoutMs = 20000;
// The payment service's private key in the data folder: never uploaded.
constexpr char kSendyKey[] = "sendy_private.pem";

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 1023 bytes, which bounds messages that carry long file names.
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

const char* Attr(mxml_node_t* e, const char* name) { return e ? mxmlElementGetAttr(e, name) : nullptr; }

// A missing attribute and text that does not start with a number both give 0, so del="yes" counts
// as off and del="1" as on.
long Number(const char* v) { return v ? strtol(v, nullptr, 10) : 0; }

// The text of a `file` element (its first text child, whitespace kept as
// written but trimmed at both ends).
std::string FileName(mxml_node_t* file) {
  std::string out;
  // Each child with text adds to the name. A space goes between pieces when the parser saw
  // whitespace there, so "day report.txt", parsed as two words, comes out as one name.
  for (mxml_node_t* c = mxmlGetFirstChild(file); c; c = mxmlGetNextSibling(c)) {
    int ws = 0;
    const char* t = mxmlGetText(c, &ws);
    if (!t) t = mxmlGetOpaque(c);
    if (!t) continue;
    if (!out.empty() && ws) out += ' ';
    out += t;
  }
  // A name of blanks only becomes empty, and both jobs skip empty names.
  size_t b = out.find_first_not_of(" \t\r\n"), e = out.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Only direct children count; a file element nested deeper is not found.
std::vector<mxml_node_t*> Files(mxml_node_t* op) {
  std::vector<mxml_node_t*> out;
  for (mxml_node_t* c = mxmlGetFirstChild(op); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && strcmp(mxmlGetElement(c), "file") == 0) out.push_back(c);
  return out;
}

void ErrorBox(ClientJobPort* port, const std::string& text) { port->MessageBox(kError, text.c_str(), kErrorFlags); }

// Shows its own error box on each failure, so a caller just returns on null. The caller owns the
// client it gets.
ClientProto* OpenClient(ClientJobPort* port, mxml_node_t* element) {
  const char *url, *login, *pass, *ca, *cc, *pkey;
  if (!Client_ReadConnParams(element, &url, &login, &pass, &ca, &cc, &pkey)) {
    ErrorBox(port, "ОШИБКА ЗАГРУЗКИ ПАРАМЕТРОВ ВЫБРАННОЙ ОПЕРАЦИИ");
    return nullptr;
  }
  // certificate and key names stay inside the data folder too
  for (const char* n : {ca, cc, pkey})
    if (n && *n && !Client_LocalNameIsInside(n)) {
      ErrorBox(port, Format("НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n%s", n));
      return nullptr;
    }
  const std::string data = Client_DataFolder();
  ClientProto* c = Client_Open(port->Progress(), url, login, pass, data.c_str(), ca, cc, pkey,
                               Client_JobTimeoutMs(Conn_GetTimeout()));
  if (!c) ErrorBox(port, Client_GetLastError());
  return c;
}

// A package that came over a link that authenticated the server.
bool Authenticated(const char* url) {
  return url && (strncmp(url, "https:", 6) == 0 || strncmp(url, "ftps:", 5) == 0 || strncmp(url, "sftp:", 5) == 0);
}

}  // namespace

void Client_BindPort(ClientJobPort* port) { g_port = port; }
ClientJobPort* Client_Port() {
  // An unbound port is only logged and null is returned, so the caller has to check.
  if (!g_port) fprintf(stderr, "exchange: the client job port is not bound\n");
  return g_port;
}

// File names are appended straight to this text, so the trailing slash has to stay.
std::string Client_DataFolder() { return kkt::path("/home/user0/cortalyfn//data/"); }
std::string Client_ScriptFolder() { return kkt::path("/data/public/"); }

unsigned Client_JobTimeoutMs(int linkSeconds) {
  // A link value of 30 gives 30000 ms; zero or a negative value gives 20000 ms.
  return linkSeconds > 0 ? static_cast<unsigned>(linkSeconds) * 1000u : kDefaultTimeoutMs;
}

bool Client_LocalNameIsInside(const char* name) {
  if (!name || !*name || name[0] == '/') return false;
  // Bytes are compared as unsigned, so UTF-8 letters above 0x7F pass. With a signed char they
  // would be negative and fail the test against 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || *p == '\\') return false;
  const char* p = name;
  while (*p) {
    const char* slash = strchr(p, '/');
    size_t len = slash ? static_cast<size_t>(slash - p) : strlen(p);
    // Only a whole component of two dots is refused: "a/../b" fails, while "a..b" and "..." pass.
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!slash) break;
    p = slash + 1;
  }
  return true;
}

void StrToLowerInPlace(char* text) {
  if (!text) return;
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char* p = text; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
}

mxml_node_t* Client_ReadConnParams(mxml_node_t* element, const char** url, const char** login,
                                   const char** password, const char** ca, const char** cc, const char** pkey) {
  *url = Attr(element, "url");
  *login = Attr(element, "login");
  *password = Attr(element, "pass");
  *ca = Attr(element, "ca");
  *cc = Attr(element, "cc");
  *pkey = Attr(element, "pkey");
  // Only url is required. The other five may be null on success, and all six are written even when
  // the result is null.
  return *url ? element : nullptr;
}

// Walks the comma-separated list in order and appends to what name already holds, so name must be
// a terminated string shorter than size.
void Client_FormatNameFields(ClientJobPort* port, char* name, size_t size, const char* fields, const char* before,
                             const char* after) {
  if (!name || size == 0 || !fields) return;
  // The clock is read once per call, so the date and time fields of one list agree even if the
  // minute changes meanwhile.
  struct tm t {};
  port->LocalTime(&t);
  const unsigned year = static_cast<unsigned>(t.tm_year + 1900) % 100;
  const char* p = fields;
  while (*p) {
    char field[32];
    size_t n = 0;
    while (*p && *p != ',') {
      // An overlong field is cut at 31 characters but still read up to its comma, so the next
      // field starts in the right place.
      if (n + 1 < sizeof field) field[n++] = *p;
      ++p;
    }
    field[n] = '\0';
    if (*p == ',') ++p;
    std::string v;
    if (strcmp(field, "serial") == 0) {
      const char* s = port->SerialNo();
      v = s ? s : "";
    } else if (strcmp(field, "datetime") == 0) {
      v = Format("%04u%02u%02u%02u%02u", year, t.tm_mon + 1u, static_cast<unsigned>(t.tm_mday),
                 static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min));
    } else if (strcmp(field, "date") == 0) {
      v = Format("%04u%02u%02u", year, t.tm_mon + 1u, static_cast<unsigned>(t.tm_mday));
    } else if (strcmp(field, "time") == 0) {
      v = Format("%02u%02u", static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min));
    } else if (strcmp(field, "shift") == 0) {
      v = Format("%i", port->NextShift());
    }
    // An unknown field or a missing serial number adds nothing, not even its separators. Blanks
    // are not trimmed, so " time" is unknown.
    if (v.empty()) continue;
    std::string add = std::string(before ? before : "") + v + (after ? after : "");
    size_t have = strlen(name);
    // The length stays below size, so there is room at least for the terminator and a long value
    // is cut.
    snprintf(name + have, size - have, "%s", add.c_str());
  }
}

std::string Client_UploadName(ClientJobPort* port, const char* file, const char* prefix, const char* postfix,
                              const char* delimiter) {
  std::string f = file ? file : "";
  // The first dot splits the name, so "report.tar.gz" gives base "report" and extension ".tar.gz".
  // Without a dot the whole name is the base.
  size_t dot = f.find('.');
  std::string base = f.substr(0, dot), ext = dot == std::string::npos ? "" : f.substr(dot);
  char name[256] = "";
  // The delimiter follows each prefix field and precedes each postfix field, so none ends up at
  // the outer edges. With prefix "time", postfix "shift" and delimiter "_", at 09:05 and next
  // shift 12, "report.tar.gz" becomes "0905_report_12.tar.gz".
  Client_FormatNameFields(port, name, sizeof name, prefix, nullptr, delimiter);
  snprintf(name + strlen(name), sizeof name - strlen(name), "%s", base.c_str());
  Client_FormatNameFields(port, name, sizeof name, postfix, delimiter, nullptr);
  snprintf(name + strlen(name), sizeof name - strlen(name), "%s", ext.c_str());
  return name;
}

// ---- the chooser ----------------------------------------------------------------

bool Client_Offered(ClientJobPort* port, mxml_node_t* e) {
  // The name is required because it is the menu text. The other attributes filter only when
  // present, and all of those present must pass.
  if (!Attr(e, "name")) return false;
  if (const char* want = Attr(e, "connname")) {
    const char* have = Conn_GetName();
    // The setting is converted to CP1251 before it is compared with the link's name; without that,
    // Cyrillic names would not match.
    if (!Conn_IsActive() || !have || Conn_ToCp1251(want) != have) return false;
  }
  if (const char* want = Attr(e, "conntype")) {
    const char* have = Conn_TypeName();
    if (!Conn_IsActive() || !have || strcmp(want, have) != 0) return false;
  }
  // "off" offers the operation only while the shift is closed, "on" only while it is open. Case is
  // ignored, and other values do not filter.
  if (const char* shift = Attr(e, "shift")) {
    bool open = port->ShiftOpen();
    if (strcasecmp(shift, "off") == 0 && open) return false;
    if (strcasecmp(shift, "on") == 0 && !open) return false;
  }
  return true;
}

mxml_node_t* Client_SelectOperation(ClientJobPort* port, mxml_node_t* section) {
  // items and ops grow together, so the chooser's index into one is also the index into the other.
  std::vector<std::string> items;
  std::vector<mxml_node_t*> ops;
  for (mxml_node_t* c = mxmlGetFirstChild(section); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char* tag = mxmlGetElement(c);
    if (strcmp(tag, "load") != 0 && strcmp(tag, "upload") != 0) continue;
    if (!Client_Offered(port, c)) continue;
    // the menu text: at most 255 bytes in CP1251
    std::string name = Attr(c, "name");
    while (Conn_ToCp1251(name).size() > 255) name.pop_back();
    items.push_back(name);
    ops.push_back(c);
  }
  if (items.empty()) {
    port->MessageBox("ВНИМАНИЕ", "НЕТ ПОЗИЦИЙ ДЛЯ ВЫБОРА", 1);
    return nullptr;
  }
  int chosen = port->Choose(kClientMenuForm, items);
  // A cancel, a missing form and an index out of range all end as null, and the caller then does
  // nothing.
  if (chosen < 0 || static_cast<size_t>(chosen) >= ops.size()) return nullptr;
  return ops[static_cast<size_t>(chosen)];
}

int Client_Menu(ClientJobPort* port) {
  if (!port) return -1;
  mxml_node_t* section = port->Section();
  if (!section) {
    port->MessageBox(kError, "НЕ НАЙДЕН РАЗДЕЛ НАСТРОЕК\nclient", kErrorFlags);
    return 0;
  }
  // Remembered before connecting, so that only a link opened here is closed at the end.
  const bool wasUp = Conn_IsActive() != 0;
  if (!wasUp && Conn_Connect(port->Conn(), nullptr) != 0) return 0;
  // The choice has to come after connecting, because the connname and conntype filters look at the
  // active link.
  if (mxml_node_t* op = Client_SelectOperation(port, section)) {
    const char* tag = mxmlGetElement(op);
    if (strcmp(tag, "load") == 0)
      Client_DownloadJob(port, op);
    else if (strcmp(tag, "upload") == 0)
      Client_UploadJob(port, op);
    else
      port->MessageBox(kError, "НЕ ПОДДЕРЖИВАЕМАЯ ОПЕРАЦИЯ", 1);
  }
  // Reached after a cancelled choice or a failed job too, so a link opened here does not stay up.
  if (!wasUp) Conn_Disconnect();
  return 0;
}

// ---- download --------------------------------------------------------------------

void Client_DownloadJob(ClientJobPort* port, mxml_node_t* element) {
  const char* url = Attr(element, "url");
  std::unique_ptr<ClientProto> client(OpenClient(port, element));
  if (!client) return;
  const std::string data = Client_DataFolder();
  std::string failure;
  bool failed = false, reboot = false;
  int counted = 0;
  // Files are handled in document order and the first failure ends the job. Files already fetched
  // or installed stay as they are.
  for (mxml_node_t* f : Files(element)) {
    const std::string name = FileName(f);
    if (name.empty()) continue;
    if (!Client_LocalNameIsInside(name.c_str())) {
      failure = Format("НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n%s", name.c_str());
      failed = true;
      break;
    }
    // Zero and negative answers both stop the job before the download starts.
    if (client->Check(nullptr, name.c_str()) < 1) {
      failure = Format("ФАЙЛ НЕ НАЙДЕН НА СЕРВЕРЕ:\n%s", name.c_str());
      failed = true;
      break;
    }
    // the old local file stays until the new one is complete
    const std::string local = data + name;
    if (client->Download(port->Progress(), name.c_str(), local.c_str()) < 0) {
      failure = Client_GetLastError();
      failed = true;
      break;
    }
    // Counts finished downloads, before any install. The outcome below uses it to tell a job that
    // fetched something from one that did not.
    ++counted;
    if (Number(Attr(f, "del")) != 0) client->Remove(port->Progress(), name.c_str());
    // Only noted here: the restart waits until all files are done, and a failure cancels it.
    if (Number(Attr(f, "reboot")) != 0) reboot = true;
    const char* type = Attr(f, "type");
    const bool arch = Attr(f, "arch") != nullptr;
    UpdateSource source;
    source.sha256 = Attr(f, "sha256");
    source.authenticated = Authenticated(url);
    if (type && (strcmp(type, "app") == 0 || strcmp(type, "kkt") == 0)) {
      // A successful install restarts the terminal; one that returns has
      // shown its failure, and the job stops there.
      if (strcmp(type, "app") == 0)
        Update_InstallApp(port->Update(), local.c_str(), source);
      else
        Update_InstallKkt(port->Update(), local.c_str(), source);
      // Failed with an empty text means the outcome was already shown, so the end of the job opens
      // no second box.
      failure = "";
      failed = true;
      break;
    }
    if (type && strcmp(type, "os") == 0) {
      port->MessageBox("ВНИМАНИЕ", "ИДЕТ УСТАНОВКА ОПЕРАЦИОННОЙ СИСТЕМЫ", 1);
      failure = Format("ОШИБКА ОБНОВЛЕНИЯ ОПЕРАЦИОННОЙ СИСТЕМЫ (%i):\n\n%s", -1, ErrorCodeText(-1));
      unlink(local.c_str());
      failed = true;
      break;
    }
    char msg[256] = "";
    if (type && strcmp(type, "script") == 0) {
      // A script without the arch attribute is only left in the data folder; nothing is unpacked
      // or run.
      if (!arch) continue;
      // a script runs on the terminal: checked as a package is
      bool verified = source.sha256 && *source.sha256 ? Update_Sha256Matches(local.c_str(), source.sha256)
                                                      : source.authenticated;
      // A given sha256 decides alone: a mismatch refuses the script even over https. Only when it
      // is missing or empty does the link's authentication count. A refused archive is deleted.
      if (!verified) {
        unlink(local.c_str());
        failure = Format("СКРИПТ НЕ ПРОВЕРЕН: SHA-256 НЕ СОВПАДАЕТ ИЛИ СЕРВЕР НЕ ПОДТВЕРЖДЕН\n%s", name.c_str());
        failed = true;
        break;
      }
      if (Archive_Extract(local.c_str(), nullptr, Client_ScriptFolder().c_str(), msg, sizeof msg) != 0) {
        failure = msg;
        failed = true;
        break;
      }
      // Runs at once, before the next file is fetched, so the order of the file elements matters.
      Update_RunList(port->Update(), nullptr);
      continue;
    }
    // Other files with arch are unpacked into the data folder itself; without arch the downloaded
    // file is the result.
    if (arch && Archive_Extract(local.c_str(), nullptr, data.c_str(), msg, sizeof msg) != 0) {
      failure = msg;
      failed = true;
      break;
    }
  }
  // Closes the exchange first, so the client is gone before a restart or while a box waits for the
  // user.
  client.reset();
  if (!failed && counted > 0) {
    if (reboot)
      port->Reboot();
    else
      port->MessageBox(kSuccess, "ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ", kSuccessFlags);
    return;
  }
  if (failed && failure.empty() && counted > 0) return;  // an install showed its own outcome
  ErrorBox(port, failure);
}

// ---- upload ----------------------------------------------------------------------

namespace {

// The same file of the data folder under two names (a "./", a link).
bool SameDataFile(const std::string& a, const std::string& b) {
  // stat follows links, so device and inode tell whether two names reach one file. If either file
  // is missing the answer is false, which is why the caller compares names as well.
  struct stat sa, sb;
  const std::string data = Client_DataFolder();
  if (stat((data + a).c_str(), &sa) != 0 || stat((data + b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Names the settings give as private keys (`pkey` of any operation) and
// the payment service's key, under whatever name or link a file element
// reaches them: never sent.
bool IsPrivateKey(ClientJobPort* port, const std::string& name) {
  if (name == kSendyKey || SameDataFile(name, kSendyKey)) return true;
  mxml_node_t* section = port->Section();
  // Looks at all operations of the section, not just the running one, so a key named by one
  // operation is also held back from another.
  for (mxml_node_t* c = mxmlGetFirstChild(section); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char* k = mxmlElementGetAttr(c, "pkey");
    // The plain name comparison works for any setting; the file comparison is made only for a key
    // name inside the data folder.
    if (k && *k && (name == k || (Client_LocalNameIsInside(k) && SameDataFile(name, k)))) return true;
  }
  return false;
}

}  // namespace

void Client_UploadJob(ClientJobPort* port, mxml_node_t* element) {
  std::unique_ptr<ClientProto> client(OpenClient(port, element));
  if (!client) return;
  const std::string data = Client_DataFolder();
  std::string failure;
  bool failed = false;
  const char* pkey = Attr(element, "pkey");
  for (mxml_node_t* f : Files(element)) {
    const std::string name = FileName(f);
    if (name.empty()) continue;
    const std::string local = data + name;
    if (!Client_LocalNameIsInside(name.c_str())) {
      failure = Format("НЕДОПУСТИМОЕ ИМЯ ФАЙЛА:\n%s", name.c_str());
      failed = true;
      break;
    }
    // The element's own pkey is tested separately, which also covers an element that is not a
    // direct child of the port's section.
    if (IsPrivateKey(port, name) || (pkey && (name == pkey || (Client_LocalNameIsInside(pkey) && SameDataFile(name, pkey))))) {
      failure = Format("ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ\n\n%s", name.c_str());
      failed = true;
      break;
    }
    std::string remote =
        Client_UploadName(port, name.c_str(), Attr(f, "prefix"), Attr(f, "postfix"), Attr(f, "delimiter"));
    // An empty file is refused just like a missing one, before anything on the server is touched.
    struct stat st;
    if (stat(local.c_str(), &st) != 0 || st.st_size < 1) {
      failure = Format("ФАЙЛ ДЛЯ ВЫГРУЗКИ НЕ НАЙДЕН\n\n%s", local.c_str());
      failed = true;
      break;
    }
    // send is the file that really goes up. An empty archive means there is no temporary file to
    // delete afterwards.
    std::string send = local, archive;
    const char* pack = Attr(f, "pack");
    // pack is both the archive type handed to the packer and the new extension, so it may not
    // contain a slash.
    if (pack && *pack && Client_LocalNameIsInside(pack) && !strchr(pack, '/')) {
      // The archive under a temporary name of its own: a data file named
      // like it is neither overwritten nor deleted.
      std::string tmpl = data + ".upload-XXXXXX";
      // mkstemp creates the file and writes the final name into tmpl in place. The descriptor is
      // closed at once because the packer takes the path.
      int fd = mkstemp(&tmpl[0]);
      if (fd >= 0) {
        close(fd);
        char err[256] = "";
        // The entry inside the archive drops the folders: "out/log.txt" is stored as "log.txt".
        std::string entry = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        if (Archive_PackFile(local.c_str(), entry.c_str(), tmpl.c_str(), pack, err, sizeof err) == 0) {
          archive = tmpl;
          send = archive;
          // Only the last extension is replaced: with pack "zip", "0905_report.txt" becomes
          // "0905_report.zip" and "report.tar.gz" becomes "report.tar.zip".
          size_t dot = remote.rfind('.');
          if (dot != std::string::npos) remote.resize(dot);
          remote += std::string(".") + pack;
          if (remote.size() > 255) remote.resize(255);
        } else {
          // send still names the plain file here, so the job goes on with it unpacked and under
          // its own extension.
          unlink(tmpl.c_str());
        }
      }
    }
    // The result is ignored, since there may be no older copy to remove.
    client->Remove(nullptr, remote.c_str());  // an older copy
    int r = client->Upload(port->Progress(), remote.c_str(), send.c_str());
    // Deleted before the result is tested, so a failed upload leaves no temporary archive behind.
    if (!archive.empty()) unlink(archive.c_str());
    if (r < 0) {
      failure = Client_GetLastError();
      failed = true;
      break;
    }
    // Reached only after a successful upload, so a failed one keeps the local data file.
    if (Number(Attr(f, "del")) != 0) unlink(local.c_str());
  }
  client.reset();
  if (!failed)
    port->MessageBox(kSuccess, "ФАЙЛЫ УСПЕШНО ВЫГРУЖЕНЫ", kSuccessFlags);
  else
    ErrorBox(port, failure);
}
