/*
 * Reads key=value files under the device root into a map, turns single values into numbers and
 * appends to the event log. read_conf trims and splits the lines; conf_number then works on the
 * returned map and does not touch the file again. record_event runs make_dirs before every append,
 * and its own mutex keeps the threads of one process apart.
 */
#include "conf.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kkt/devroot.h"

namespace pos {

std::map<std::string, std::string> read_conf(const char* fixed) {
  std::map<std::string, std::string> out;
  FILE* f = fopen(kkt::path(fixed).c_str(), "r");
  if (f == nullptr) return out;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (s.empty() || s[0] == '#') continue;
    auto eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string k = s.substr(0, eq), v = s.substr(eq + 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    out[k] = v;
  }
  fclose(f);
  return out;
}

long conf_number(const std::map<std::string, std::string>& conf, const char* key, long fallback) {
  auto it = conf.find(key);
  if (it == conf.end() || it->second.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base, so 0x1F gives 31 and 010 gives 8.
  long v = strtol(it->second.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return fallback;
  return v;
}

bool make_dirs(const std::string& dir) {
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // Skipping index 0 avoids a mkdir on an empty path: "/var/pos" makes "/var", then "/var/pos".
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      cur = dir.substr(0, i);
      if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir reports EEXIST for a plain file too, so the final path is checked to be a folder.
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void record_event(const std::string& line) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  make_dirs(kkt::path("/var/pos"));
  int fd = open(kkt::path("/var/pos/events.log").c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  ssize_t r = write(fd, l.data(), l.size());
  (void)r;
  close(fd);
}

}  // namespace pos
