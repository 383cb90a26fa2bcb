// The fiscal service's server process: the queue thread.
//
// ServerMain is run by the child that the service program forks when no
// server serves the queue; it never returns.  It holds the lock file
// "/home/user0/kx/server.lock" in the service's private folder (the file
// names its pid; "/tmp/kkt_server.pid" repeats it for people) for its whole
// life, tells the program that forked it how its start ended, opens
// the fiscal drive's serial line, creates the service queue (mode 0660),
// starts the fiscal core thread and polls the queue: it answers what the
// server answers itself, feeds frames and bypass bytes into the core's host
// line (never more than the core's receive ring can take: the rest waits, in
// order), runs print requests on the raster printer engine and sends the
// core's answers back.
#pragma once

#include <cstdint>

constexpr char kServerCoreFolder[] = "/home/user0/kx";
constexpr char kServerLockFile[] = "/home/user0/kx/server.lock";
constexpr char kServerPidFile[] = "/tmp/kkt_server.pid";
constexpr char kServerLogFile[] = "/tmp/kkt_server.log";
// The start report's line of a fault found by the core's file checks.
constexpr char kServerFoundPrefix[] = "found: ";

// The fiscal core as the server starts it: its start-up steps (CMOS image,
// command state, journal, fiscal-drive state), run on the core thread before
// its main, and the thread's main.  Either may be null (no core: frames go
// unanswered).  The queue thread serves its own requests meanwhile; frames
// wait for the core.
//
// checks (may be null) are the start-up's checks of the core's files that
// need no drive (the image's marker, sum and signature; the journal's
// file), run on the queue thread before the start is reported: each thing
// found is handed to found() and reported ahead of "ok", so that the
// program that started the server says why on its standard error.
struct ServerCoreHooks {
  bool (*startup)();
  void* (*thread_main)(void*);
  void (*checks)(void (*found)(const char* why));
};
// The server's part of the core's host line: the core's output goes into
// the host answer buffer (called by ServerStart and by the start-up).
void RegisterServerHandlers();

// Results of ServerStart.
constexpr int kServerStarted = 0;
constexpr int kServerRunsAlready = 1;  // another server holds the lock
constexpr int kServerNoSerial = -1;    // the serial line cannot be opened
constexpr int kServerNoQueue = -2;     // the queue cannot be created
constexpr int kServerNoLock = -3;      // the core folder or the lock cannot be had

// The start-up steps; with a failure the reason has been printed on the
// receipt printer and logged (standard error).
// The start is reported on fd (set before ServerMain/ServerStart; -1: none):
// one line, "ok" once the queue is served, "busy" when another server holds
// the lock, else the reason of the failure; then fd is closed.  Ahead of
// "ok", one line "found: <why>" for each fault the core's file checks found
// (the service runs in its fatal state).
void ServerSetStartReport(int fd);
int ServerStart(const ServerCoreHooks* core);
// One pass of the queue loop: 1 when it did something (no sleep follows), 2
// when only an incomplete answer of the core waits (a short sleep), 0 idle
// (the loop sleeps 50 ms).
int ServerLoopPass();
// Start-up and the loop for ever; another running server: ends the process
// quietly; a start-up failure: idles, holding the lock.
[[noreturn]] void ServerMain(const ServerCoreHooks* core);

// The command code written by two hex characters (digits, A-F either case;
// any other character counts as 0).
uint8_t ServerHexCode(const unsigned char* two);
// The 16-bit byte sum of the frame without its four sum characters,
// compared with them (upper-case hex, low byte first).
bool ServerFrameSumOk(const unsigned char* frame, unsigned len);
// Writes the sum of frame[0 .. len-5] into its last four characters.
void ServerWriteFrameSum(unsigned char* frame, unsigned len);
