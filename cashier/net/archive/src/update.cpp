// Application updates through the platform, the package list runner and its
// INI lookup.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <openssl/evp.h>

#include "kkt/devroot.h"
#include "libpos.h"
#include "strutil.h"
#include "update.h"
#include "update_seam.h"

namespace {

// Checks and installs update packages, and works through a package list in INI form while building
// a report. A single package goes through Install, which verifies it, calls the installer held in
// g_installer and deletes the file. A list goes through Update_RunList, whose ListRun looks up
// numbered keys with Ini_GetValue and passes each value to a step. The steps share one report
// buffer, which Update_Log extends and shows.
UpdateInstaller g_installer = sys_software_update;

// The casts matter for bytes above 0x7F, such as Cyrillic text: a negative char is not a valid
// argument to isspace. A text of blanks only becomes empty.
void Trim(std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
}

bool Verified(const char* path, const UpdateSource& source) {
  // A given SHA-256 decides alone: when it does not match, an authenticated link does not make up
  // for it. An empty string counts as no hash given.
  if (source.sha256 && *source.sha256) return Update_Sha256Matches(path, source.sha256);
  return source.authenticated;
}

void Install(UpdateUi* ui, const char* path, const UpdateSource& source) {
  if (!path) return;
  int r;
  if (!Verified(path, source)) {
    if (ui) {
      char text[1024];
      snprintf(text, sizeof text, "СБОЙ (%i) ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ\n%s\n%s", -1, path,
               "ПАКЕТ НЕ ПРОВЕРЕН: SHA-256 НЕ СОВПАДАЕТ ИЛИ СЕРВЕР НЕ ПОДТВЕРЖДЕН");
      ui->Box("ОШИБКА", text, 9);
    }
    unlink(path);
    return;
  }
  r = g_installer(path);
  if (r == 0 || r == 0xFF00) {
    if (ui) ui->Box("ВНИМАНИЕ", "ПРИЛОЖЕНИЕ УСПЕШНО ОБНОВЛЕНО\n\nККМ БУДЕТ ПЕРЕЗАГРУЖЕН!", 1);
    // The package is deleted before the restart, since code after sys_reboot may not get to run.
    unlink(path);
    if (ui) ui->Disconnect();
    sys_reboot();
  }
  if (ui) {
    char text[1024];
    snprintf(text, sizeof text, "СБОЙ (%i) ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ\n%s\n%s", r, path, ErrorCodeText(r));
    ui->Box("ОШИБКА", text, 9);
  }
  unlink(path);
}

// A file name of the list: a base name of letters, digits, '.', '_', '+' and
// '-' (not "." or "..").
bool BaseNameOnly(const char* v) {
  // These three are tested apart because the loop below would let them through: the empty name has
  // no characters to refuse, and the dots are allowed ones.
  if (!*v || strcmp(v, ".") == 0 || strcmp(v, "..") == 0) return false;
  for (const char* p = v; *p; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && !strchr("._+-", *p)) return false;
  return true;
}

// State of one list run. The report buffer belongs to Update_RunList and must hold
// kUpdateReportMax + 1 bytes, the bound that Update_Log checks against.
struct ListRun {
  UpdateUi* ui;
  char* report;
  std::string list;
  std::string folder;  // the device's "/data/public/"

  bool Get(const char* section, const char* key, char* out, size_t size) {
    return Ini_GetValue(list.c_str(), section, key, out, size) > 0;
  }
  void Remove(const char* value) {
    Update_Log(ui, report, "\nСБОЙ (%i) удаления %s\n%s", -1, value, ErrorCodeText(-1));
  }
  void InstallStep(const char* value) {
    // The check must come before folder + value is formed, because that path is deleted below. A
    // value such as "../x" is logged and no file is touched.
    if (!BaseNameOnly(value)) {
      Update_Log(ui, report, "\nНЕДОПУСТИМОЕ ИМЯ ФАЙЛА В СПИСКЕ: %s", value);
      return;
    }
    Update_Log(ui, report, "\nСБОЙ (%i) установки %s\n%s", -1, value, ErrorCodeText(-1));
    unlink((folder + value).c_str());
  }
  // key family "fmt" from first upward until a key is missing; each value to step.
  template <class Step>
  int Family(const char* section, const char* fmt, int first, size_t valueSize, Step step) {
    int count = 0;
    for (int i = first;; ++i) {
      char key[32], value[512];
      snprintf(key, sizeof key, fmt, i);
      // An empty value counts as missing, so numbering must have no gaps: with file1, file2 and
      // file4 the step runs twice and file4 is not reached. The size is held to the buffer, and a
      // valueSize of 32 cuts values to 31 characters.
      if (!Get(section, key, value, valueSize < sizeof value ? valueSize : sizeof value)) break;
      step(value);
      ++count;
    }
    return count;
  }
};

}  // namespace

void Update_SetInstaller(UpdateInstaller installer) { g_installer = installer ? installer : sys_software_update; }

void Update_InstallApp(UpdateUi* ui, const char* packagePath, const UpdateSource& source) {
  Install(ui, packagePath, source);
}

void Update_InstallKkt(UpdateUi* ui, const char* packagePath, const UpdateSource& source) {
  Install(ui, packagePath, source);
}

bool Update_Sha256Matches(const char* path, const char* sha256Hex) {
  // The length is checked first, so a shortened hash is refused before the file is opened.
  if (!path || !sha256Hex || strlen(sha256Hex) != 64) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  char buf[65536];
  ssize_t n;
  // An interrupted read is repeated. Other errors clear ok, so the digest of a partly read file is
  // not compared.
  while (ok && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    ok = EVP_DigestUpdate(ctx, buf, static_cast<size_t>(n)) == 1;
  }
  close(fd);
  unsigned char md[32];
  unsigned int mdLen = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &mdLen) == 1 && mdLen == 32;
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  char hex[65];
  // Each call writes two digits and a NUL that the next one overwrites; the last NUL lands at
  // index 64, which is why hex has 65 bytes.
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return strcasecmp(hex, sha256Hex) == 0;
}

void Update_Log(UpdateUi* ui, char* report, const char* fmt, ...) {
  if (!ui || !report) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  size_t have = strlen(report), add = strlen(line);
  // With 4000 characters present, a line of 95 still fits and one of 96 is dropped whole. A
  // shorter line after it can still be added.
  if (have + add > kUpdateReportMax) return;
  memcpy(report + have, line, add + 1);
  ui->ShowProgress(report);
}

int Update_RunList(UpdateUi* ui, const char* listName) {
  ListRun run;
  run.ui = ui;
  char report[kUpdateReportMax + 1] = {};
  run.report = report;
  run.folder = kkt::path("/data/public/");
  const char* name = listName ? listName : "system.list";
  run.list = run.folder + name;
  struct stat st;
  if (stat(run.list.c_str(), &st) != 0 || st.st_size < 1) return 0;
  int result = 0;
  Update_Log(ui, report, "СКРИПТ: %s", run.list.c_str());
  if (!BaseNameOnly(name)) {
    Update_Log(ui, report, "\nНЕДОПУСТИМОЕ ИМЯ ФАЙЛА СКРИПТА: %s", name);
    return -1;
  }
  // Opened only to learn whether the list can be read. Each lookup opens the file again by name.
  int fd = open(run.list.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Update_Log(ui, report, "\nСБОЙ (%i) открытия файла скрипта\n", errno);
    result = -1;
  } else {
    close(fd);
    run.Family("ipkg-remove", "pkg%d", 1, 512, [&](const char* v) { run.Remove(v); });
    run.Family("app-remove", "app%d", 1, 32, [&](const char* v) { run.Remove(v); });
    char value[512];
    if (run.Get("os", "package", value, sizeof value)) run.InstallStep(value);
    run.Family("us_puk", "puk%d", 0, 512, [&](const char* v) { run.InstallStep(v); });
    run.Family("ipkg-install", "file%d", 1, 512, [&](const char* v) { run.InstallStep(v); });
    // Sections app0, app1 and so on are tried until one yields nothing. In each, "package" comes
    // first, then the upgrade keys, and the appdata keys only when "id" is set; the first kind
    // found ends the section.
    for (int i = 0;; ++i) {
      char section[32];
      snprintf(section, sizeof section, "app%d", i);
      if (run.Get(section, "package", value, sizeof value)) {
        run.InstallStep(value);
        continue;
      }
      if (run.Family(section, "upgrade%d", 1, 512, [&](const char* v) { run.InstallStep(v); }) > 0) continue;
      if (run.Get(section, "id", value, sizeof value) &&
          run.Family(section, "appdata%d", 1, 512, [&](const char* v) { run.InstallStep(v); }) > 0)
        continue;
      break;
    }
  }
  // The list is deleted only after the last lookup, and also when it could not be opened, so the
  // same list is not run twice.
  unlink(run.list.c_str());
  if (ui) {
    Update_Log(ui, report, "\nОБНОВЛЕНИЕ ЗАВЕРШЕНО");
    if (ui->ShowReport("ОБНОВЛЕНИЕ ЗАВЕРШЕНО", report)) ui->PrintReport(report);
  }
  return result;
}

int Ini_GetValue(const char* path, const char* section, const char* key, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!path || !section || !key || !out || size == 0) return 0;
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  std::string head = std::string("[") + section + "]";
  char line[513];
  bool in = false;
  int got = 0;
  while (fgets(line, sizeof line, f)) {
    if (!in) {
      in = strncmp(line, head.c_str(), head.size()) == 0;
      continue;
    }
    // The next heading ends the search, so a second section of the same name is not looked at. The
    // closing bracket in head keeps "[app1]" from matching "[app10]".
    if (line[0] == '[') break;
    char k[513], v[513];
    Ini_SplitPair(line, k, sizeof k, v, sizeof v);
    // A key with an empty value is passed over, and a later line with the same key can still
    // supply one.
    if (strcmp(k, key) != 0 || !v[0]) continue;
    snprintf(out, size, "%s", v);
    // Measured after the copy: a value of 40 characters in a buffer of 32 gives 31.
    got = static_cast<int>(strlen(out));
    break;
  }
  fclose(f);
  return got;
}

void Ini_SplitPair(const char* text, char* key, size_t keySize, char* value, size_t valueSize) {
  std::string t = text ? text : "";
  // Only the first '=' splits: "a = b=c" gives "a" and "b=c". Without one, the whole text is the
  // key and the value is empty.
  size_t eq = t.find('=');
  std::string k = eq == std::string::npos ? t : t.substr(0, eq);
  std::string v = eq == std::string::npos ? "" : t.substr(eq + 1);
  Trim(k);
  Trim(v);
  if (key && keySize) snprintf(key, keySize, "%s", k.c_str());
  if (value && valueSize) snprintf(value, valueSize, "%s", v.c_str());
}
