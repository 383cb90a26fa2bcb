// Shared parts of the monitor's sources.
#pragma once

#include <stdint.h>

#include <vector>

namespace monitor {

// Console texts (CP866).
extern const char kOk[];    // " OK"
extern const char kFail[];  // " Ошибка"

// The whole current content of image n (0..3) as the next commit starts from
// it: the file's bytes for fn.txt and skl.txt, the core's CMOS image for 2 and
// 3.  false when the file cannot be read.
bool LoadImage(int n, std::vector<uint8_t>* out);
// Writes image n in one step through the core's commit path; false on failure
// (the file then holds what it held before).
bool CommitImage(int n, const std::vector<uint8_t>& image);

// The file commands ("U" "H", "L" "H", "G" "F").
void UnloadHex();
void LoadHex();
void CopyFile();

}  // namespace monitor
