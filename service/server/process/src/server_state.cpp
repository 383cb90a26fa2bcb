// State of the server process shared by the queue loop and the splitter.
#include "server_state.h"

#include "KxLog.h"

using namespace server;

namespace server {
int ServiceQueue = -1;
pthread_t CoreThread{};
std::atomic<bool> CoreThreadCreated{false};

uint8_t ReqCode = 0;
uint8_t ReqPacketId = 0;
// While nonzero and not '6' or '7', the splitter returns the next byte outside a frame as the
// answer and zeroes this.
uint8_t ReqDle = 0;
int32_t PrintResult = 0;
int32_t PrintDetail = 0;
uint8_t PrintDone = 0;
uint8_t PrintedFlag = 0;
uint8_t PrinterError = 0;
uint8_t PrinterErrorDetail = 0;
// At 1 with ChequeMode nonzero, receipt print data is logged but not appended to the file.
uint8_t ItemLinesFlag = 0;
uint8_t ChequeMode = 0;
uint8_t DocumentOpen = 0;
// Empty once the answer frame is split off; while recent, unfinished answers get kCoreBlockMs
// before being discarded.
std::optional<uint64_t> ReqFedAt;

// Leaves the queue and core thread variables untouched.
void ServerResetState() {
  ReqCode = ReqPacketId = ReqDle = 0;
  ReqFedAt.reset();
  PrintResult = PrintDetail = 0;
  PrintDone = PrintedFlag = 0;
  PrinterError = PrinterErrorDetail = 0;
  ItemLinesFlag = ChequeMode = DocumentOpen = 0;
}
}  // namespace server

void ServerLog(const void* data, int len, unsigned type) {
  KxLog_Add2Log(static_cast<const char*>(data), len, type);
}
