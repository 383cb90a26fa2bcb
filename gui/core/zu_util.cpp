#include "zu_util.h"

#include <sys/stat.h>

extern "C" int32_t _SYS_FILE_SIZE_NAME(const char* path) {
  if (path == nullptr) return -1;
  struct stat st{};
  if (stat(path, &st) != 0) return -1;
  if (st.st_size > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(st.st_size);
}
