// Package list, application updates and archives.  GUI-free: boxes and the
// report go through the UpdateUi port, the platform through libpos.
#pragma once

#include <stddef.h>

// What the update steps show and do beyond their files.  The cashier binds
// its message boxes, the report form and the link here.
class UpdateUi {
 public:
  virtual ~UpdateUi() = default;
  // A message box (title, text, flags as the toolkit takes them).
  virtual void Box(const char* title, const char* text, int flags) = 0;
  // The growing update report, shown without waiting ("ИДЕТ ОБНОВЛЕНИЕ").
  virtual void ShowProgress(const char* report) = 0;
  // The finished report titled "ОБНОВЛЕНИЕ ЗАВЕРШЕНО"; true when the cashier
  // asked for it to be printed (key '0').
  virtual bool ShowReport(const char* title, const char* report) = 0;
  // Prints the report (CP866 conversion and the service's print data).
  virtual void PrintReport(const char* report) = 0;
  // Takes the link down before a restart.
  virtual void Disconnect() = 0;
};

// The longest update report (characters, without the NUL).
constexpr size_t kUpdateReportMax = 4095;

// How a package was obtained: installed only when verified.
struct UpdateSource {
  // The SHA-256 the caller expects (64 hex digits), or null.
  const char* sha256 = nullptr;
  // True when the package came over a link that authenticated the server
  // (https, ftps, sftp with the host checked).
  bool authenticated = false;
};

// Installs an application (or service-program) package through the platform;
// the package file is deleted in every case.  A package that is not verified
// (no matching SHA-256 and no authenticated link) is refused.
void Update_InstallApp(UpdateUi* ui, const char* packagePath, const UpdateSource& source);
void Update_InstallKkt(UpdateUi* ui, const char* packagePath, const UpdateSource& source);
// Works through "/data/public/" + listName (null: "system.list").
// 0 done or no list; -1 list not readable.
int Update_RunList(UpdateUi* ui, const char* listName);
// Appends a line to the report (dropped when the report would exceed 4095
// characters) and shows it.
void Update_Log(UpdateUi* ui, char* report, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// True when the file's SHA-256 is the given one (hex, either case).
bool Update_Sha256Matches(const char* path, const char* sha256Hex);

// Length of the value copied (cut to size - 1), 0 when absent.
int Ini_GetValue(const char* path, const char* section, const char* key, char* out, size_t size);
// Splits at the first '=' and trims both parts.
void Ini_SplitPair(const char* text, char* key, size_t keySize, char* value, size_t valueSize);

// One file into an archive of the named format ("zip", "tar", "7zip", ...;
// zip when unknown).  0; -1 archive or source not opened; -2 archive error.
int Archive_PackFile(const char* sourcePath, const char* entryName, const char* archivePath,
                     const char* format, char* errorText, size_t errorSize = 256);
// Unpacks a zip archive into targetFolder (its folders must exist); the
// archive is deleted in every case.  0, or -1 with a message.
int Archive_Extract(const char* archivePath, const char* ignored, const char* targetFolder, char* message,
                    size_t messageSize = 256);
// The entry "appinfo" of an update archive; bytes read or -1 with a message.
int Archive_ReadAppInfo(const char* archivePath, char* out, size_t size, char* message, size_t messageSize = 256);
