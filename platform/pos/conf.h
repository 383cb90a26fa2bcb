// Small helpers of the platform stand-in: "key=value" files and the event log.
#pragma once

#include <map>
#include <string>

namespace pos {

// Reads "key=value" lines of a file under the device root (missing file: empty).
std::map<std::string, std::string> read_conf(const char* fixed);
// A number from a conf map (decimal or 0x hex), or fallback.
long conf_number(const std::map<std::string, std::string>& conf, const char* key, long fallback);
// Appends one line to "/var/pos/events.log" under the device root.
void record_event(const std::string& line);
// Creates every folder of a path (mode 0755); true when it exists afterwards.
bool make_dirs(const std::string& dir);

}  // namespace pos
