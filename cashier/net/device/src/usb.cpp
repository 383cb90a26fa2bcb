// The USB disk: copies to and from "/media/usb1" under the device root.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dev_internal.h"
#include "kkt/devroot.h"
#include "update.h"

namespace {

// Empty until Usb_IsMounted fills it, so callers check the mount before using Usb_GetPath, which
// returns this very buffer.
char g_mount[1024] = "";

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string Base(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename is durable once the folder holding the name is synced too. Failure is ignored, as the
// file itself is already in place.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// The folders of a relative name below base, made 0755 where missing.
bool MakeFolders(const std::string& base, const std::string& relative) {
  // Creates just the parts that are followed by a slash: "a/b/c.txt" makes "a" and "a/b" and
  // leaves the last name to the copy. base is joined as it stands, so it must end in a slash.
  size_t at = 0;
  for (;;) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) return true;
    std::string dir = base + relative.substr(0, slash);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    at = slash + 1;
  }
}

// Compares device and inode after following links, so two spellings of a path, a symbolic link or
// a hard link count as the same file. A path that cannot be read gives false.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The payment service's private key in the data folder: never uploaded,
// under whatever name or link the settings reach it.
constexpr char kSendyKey[] = "sendy_private.pem";
bool IsPrivateKey(const std::string& source) { return SameFile(source, Dev_DataFolder() + kSendyKey); }

bool Mounted(DevPorts* ui) {
  if (Usb_IsMounted() == 0) return true;
  dev::Box(ui, T("ОШИБКА"), T("ВНЕШНИЙ USB-ДИСК НЕ ПОДКЛЮЧЕН\n\nПОДСОЕДИНИТЕ USB-ДИСК"), 9);
  return false;
}

}  // namespace

std::string Dev_DataFolder() { return kkt::path("/home/user0/cortalyfn//data/"); }

const char* Usb_GetPath() { return g_mount; }

int Usb_IsMounted() {
  snprintf(g_mount, sizeof g_mount, "%s", kkt::path("/media/usb1").c_str());
  DIR* d = opendir(g_mount);
  if (d == nullptr) return -1;
  closedir(d);
  return 0;
}

void Usb_Sync() { sync(); }

// Judges whole components, so "a..b" passes while "a/../b" does not. Empty parts fail as well,
// which rules out "a//b" and a trailing slash.
bool Dev_NameIsInside(const char* name) {
  if (name == nullptr || *name == 0 || *name == '/') return false;
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == '\\') return false;
  std::string s(name);
  size_t at = 0;
  for (;;) {
    size_t slash = s.find('/', at);
    std::string part = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == ".." || part == "." || part.empty()) return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

// The target keeps its old content until the final rename, so a copy that fails halfway leaves it
// as it was.
long File_Copy(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return -1;
  struct stat st;
  // Missing and empty sources share the result 0, which the menu functions report as an absent
  // file, not as an error.
  if (stat(source, &st) != 0 || st.st_size < 1) return 0;
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  // Placed next to the target because rename cannot cross file systems, and within one it replaces
  // the name in a single step.
  std::string tmp = std::string(target) + ".tmpXXXXXX";
  int out = mkostemp(&tmp[0], O_CLOEXEC);
  // mkostemp creates the file readable by its owner only; the mode is widened here, before the
  // file gets its final name.
  if (out < 0 || fchmod(out, 0644) != 0) {
    if (out >= 0) {
      close(out);
      unlink(tmp.c_str());
    }
    close(in);
    return -2;
  }
  long result = 0;
  // The size is fixed before reading: bytes appended during the copy are left out, and a file that
  // shrinks ends in -3.
  const long size = static_cast<long>(st.st_size);
  char buf[4096];
  long done = 0;
  while (done < size) {
    size_t want = static_cast<size_t>(size - done) < sizeof buf ? static_cast<size_t>(size - done) : sizeof buf;
    ssize_t n = read(in, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = -3;  // a read error, or the file shorter than it was
      break;
    }
    ssize_t off = 0;
    // write may take fewer bytes than offered, so the rest is offered again; leaving the loop
    // early keeps off below n, which becomes -4.
    while (off < n) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      off += w;
    }
    if (off < n) {
      result = -4;
      break;
    }
    done += n;
  }
  close(in);
  // The data is forced out before the rename, so that after a power cut the target name does not
  // stand for unwritten content. An error from close counts as a write error too.
  if (result == 0 && fsync(out) != 0) result = -4;
  if (close(out) != 0 && result == 0) result = -4;
  if (result == 0 && rename(tmp.c_str(), target) != 0) result = -4;
  if (result != 0) {
    unlink(tmp.c_str());
    return result;
  }
  SyncFolder(Folder(target));
  return done;
}

long Usb_CopyFile(const char* source, const char* target) { return File_Copy(source, target); }

namespace {

// The settings' extdisk section (null where the settings have none), once the
// settings are loaded and the disk is mounted; false where not, its box shown.
bool ExtDiskReady(DevPorts* ui, DevEnv*& env, mxml_node_t*& sec) {
  env = Dev_Env();
  // The settings are checked before the disk, so at most one error box appears. On success env is
  // not null, and the callers use it without another check.
  mxml_node_t* tree = env != nullptr ? env->Settings() : nullptr;
  if (tree == nullptr) {
    dev::Box(ui, T("ОШИБКА"), T("НЕ ЗАГРУЖЕН ФАЙЛ НАСТРОЕК"), 9);
    return false;
  }
  if (!Mounted(ui)) return false;
  sec = dev::Section(tree, "cortalyfn/extdisk");
  return true;
}

}  // namespace

// Copies each listed upload file from the data folder to the disk. One file's failure adds a line
// to the report and the loop goes on; the report is shown in one box at the end.
void ExtDisk_Upload(DevPorts* ui) {
  DevEnv* env = nullptr;
  mxml_node_t* sec = nullptr;
  if (!ExtDiskReady(ui, env, sec)) return;
  std::string folder = std::string(Usb_GetPath()) + "/";
  std::string report;
  mxml_node_t* pathEl = sec != nullptr ? mxmlFindElement(sec, sec, "path", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
  const std::string sub = dev::Text(pathEl);
  bool folderOk = true;
  if (!sub.empty() && folder.size() + sub.size() <= 1022) {
    report += dev::Format(T("ПУТЬ: %s\n"), sub.c_str());
    // The added slash makes MakeFolders create the last folder of the path as well.
    std::string rel = sub + "/";
    if (!Dev_NameIsInside(sub.c_str()) || !MakeFolders(folder, rel)) {
      report += dev::Format(T("ОШИБКА: %s\n"), sub.c_str());
      folderOk = false;
    } else {
      folder += rel;
    }
  }
  const std::string data = Dev_DataFolder();
  int files = 0;
  // A bad or uncreatable folder yields no entries, so nothing lands elsewhere on the disk and the
  // closing box still appears with a count of 0.
  for (mxml_node_t* e = sec != nullptr && folderOk ? mxmlFindElement(sec, sec, "upload", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
       e != nullptr; e = mxmlFindElement(e, sec, "upload", nullptr, nullptr, MXML_NO_DESCEND)) {
    const std::string name = dev::Text(e);
    if (name.empty() || data.size() + name.size() > 1279 || folder.size() + name.size() > 1267) continue;
    if (!Dev_NameIsInside(name.c_str())) {
      report += dev::Format(T("ОШИБКА: %s\n"), name.c_str());
      continue;
    }
    const std::string source = data + name;
    // Checked before packing, so the key cannot leave inside an archive either.
    if (IsPrivateKey(source)) {
      report += dev::Format(T("ФАЙЛ ЗАКРЫТОГО КЛЮЧА НЕ ВЫГРУЖАЕТСЯ: %s\n"), name.c_str());
      continue;
    }
    std::string targetName = name;
    const char* serial = mxmlElementGetAttr(e, "addserial");
    if (serial != nullptr && atoi(serial) != 0) {
      const char* sn = env->SerialNo();
      targetName = std::string(sn != nullptr ? sn : "") + "-" + name;
    }
    std::string copyFrom = source;
    std::string archive;
    const char* pack = mxmlElementGetAttr(e, "pack");
    struct stat st;
    // pack also becomes the file's extension, hence no slash in it. A missing source skips packing
    // and is reported as absent by the copy below.
    if (pack != nullptr && *pack != 0 && Dev_NameIsInside(pack) && strchr(pack, '/') == nullptr &&
        stat(source.c_str(), &st) == 0) {
      // A temporary archive beside the source: no data file of the
      // archive's name is overwritten or deleted.
      std::string tmp = data + ".upload-XXXXXX";
      int fd = mkostemp(&tmp[0], O_CLOEXEC);
      char err[256] = "";
      if (fd >= 0) {
        // The descriptor is not needed: creating the file just reserves a unique name, and the
        // packer takes a path.
        close(fd);
        if (Archive_PackFile(source.c_str(), Base(source).c_str(), tmp.c_str(), pack, err, sizeof err) == 0) {
          archive = tmp;
        } else {
          unlink(tmp.c_str());
        }
      } else {
        snprintf(err, sizeof err, "%s", strerror(errno));
      }
      // After a failed packing copyFrom still names the source, so the file goes out unpacked
      // under its own name, with the error line before it.
      if (archive.empty()) {
        report += dev::Format(T("ОШИБКА: %s\n"), err);
      } else {
        copyFrom = archive;
        size_t slash = targetName.rfind('/');
        size_t dot = targetName.rfind('.');
        // "sales.xml" packed as "zip" becomes "sales.zip". A dot that belongs to a folder, as in
        // "day.1/sales", is left alone and the extension is appended.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) targetName.erase(dot);
        targetName += std::string(".") + pack;
      }
    }
    // Stands for a target that could not be created, the same code File_Copy uses, when making the
    // folders fails.
    long r = -2;
    if (MakeFolders(folder, targetName)) r = Usb_CopyFile(copyFrom.c_str(), (folder + targetName).c_str());
    if (!archive.empty()) unlink(archive.c_str());
    if (r < 0) {
      report += dev::Format(T("ОШИБКА %i: %s\n"), static_cast<int>(r), name.c_str());
    } else if (r > 0) {
      report += dev::Format(T("ВЫГРУЖЕН %i БАЙТ: %s\n"), static_cast<int>(r), name.c_str());
      ++files;
    } else {
      report += dev::Format(T("ФАЙЛА НЕТ: %s\n"), name.c_str());
    }
    // Runs for each file, not once at the end, because the deletion below must not come before the
    // copy has been flushed.
    Usb_Sync();
    // A report goes only once its own copy is on the disk.
    if (r > 0) {
      // Tests the source, not copyFrom, so a report that went out as an archive is recognised and
      // deleted too.
      if (SameFile(source, env->TextReportPath())) env->DeleteTextReport();
      else if (SameFile(source, env->XmlReportPath())) env->DeleteXmlReport();
    }
  }
  report += dev::Format(T("ВЫГРУЖЕНО %i ФАЙЛОВ"), files);
  dev::Box(ui, T("ВЫГРУЗКА НА UDISK"), report.c_str(), 0x11);
}

// The reverse of the upload: files listed as load go from the disk to the data folder. The path on
// the disk is only checked, not created, as it is the source here.
void ExtDisk_Load(DevPorts* ui) {
  DevEnv* env = nullptr;
  mxml_node_t* sec = nullptr;
  if (!ExtDiskReady(ui, env, sec)) return;
  mxml_node_t* firstChild = nullptr;
  // Looks for an element of whatever name, skipping the text nodes between tags; a section without
  // one gets a plain notice of 0 files.
  for (mxml_node_t* c = sec != nullptr ? mxmlGetFirstChild(sec) : nullptr; c != nullptr; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) {
      firstChild = c;
      break;
    }
  if (firstChild == nullptr) {
    dev::Box(ui, T("ЗАГРУЗКА С UDISK"), dev::Format(T("ЗАГРУЖЕНО %i ФАЙЛОВ"), 0).c_str(), 0);
    return;
  }
  std::string folder = std::string(Usb_GetPath()) + "/";
  std::string report;
  mxml_node_t* pathEl = mxmlFindElement(sec, sec, "path", nullptr, nullptr, MXML_DESCEND_FIRST);
  const std::string sub = dev::Text(pathEl);
  bool folderOk = true;
  if (!sub.empty() && folder.size() + sub.size() <= 1022) {
    report += dev::Format(T("ПУТЬ: %s\n"), sub.c_str());
    if (!Dev_NameIsInside(sub.c_str())) {
      report += dev::Format(T("ОШИБКА: %s\n"), sub.c_str());
      folderOk = false;
    } else {
      folder += sub + "/";
    }
  }
  const std::string data = Dev_DataFolder();
  int files = 0;
  bool restart = false;
  for (mxml_node_t* e = folderOk ? mxmlFindElement(sec, sec, "load", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
       e != nullptr; e = mxmlFindElement(e, sec, "load", nullptr, nullptr, MXML_NO_DESCEND)) {
    const std::string name = dev::Text(e);
    if (name.empty() || data.size() + name.size() > 1279 || folder.size() + name.size() > 1279) continue;
    if (!Dev_NameIsInside(name.c_str())) {
      report += dev::Format(T("ОШИБКА: %s\n"), name.c_str());
      continue;
    }
    const std::string target = data + name;
    long r = -2;
    if (MakeFolders(data, name)) r = Usb_CopyFile((folder + name).c_str(), target.c_str());
    if (r < 0) {
      report += dev::Format(T("ОШИБКА %i: %s\n"), static_cast<int>(r), name.c_str());
    } else if (r > 0) {
      report += dev::Format(T("ЗАГРУЖЕН %i БАЙТ: %s\n"), static_cast<int>(r), name.c_str());
      ++files;
      // The attribute counts by its presence, whatever its value. Extraction follows the copy and
      // reads the copy in the data folder, and its message joins the report.
      if (mxmlElementGetAttr(e, "arch") != nullptr) {
        char msg[512] = "";
        Archive_Extract(target.c_str(), nullptr, data.c_str(), msg, sizeof msg);
        if (*msg) {
          report += msg;
          if (report.back() != '\n') report += '\n';
        }
      }
      // Compares the last component, so a settings.xml inside a subfolder asks for the restart as
      // well.
      if (Base(name) == "settings.xml") restart = true;
    } else {
      report += dev::Format(T("ФАЙЛА НЕТ: %s\n"), name.c_str());
    }
  }
  Usb_Sync();
  report += dev::Format(T("ЗАГРУЖЕНО %i ФАЙЛОВ"), files);
  dev::Box(ui, T("ЗАГРУЗКА С UDISK"), report.c_str(), 0x11);
  // Comes last so that the remaining files are loaded, the data is flushed and the user has seen
  // the report before the restart.
  if (restart) env->Reboot();
}
