// KxInterface: the client of the fiscal service's queue.
//
// Opens the service queue (System V key kkt_service_key(), 111 on the
// device), starting the service program "/home/user0/kkt/kkt" with mode 3
// when it is missing; sends command frames and waits for their answers;
// carries real-time requests, bypass bytes, printer-state, version and
// build-date requests and print requests.  Clients never create the queue.
//
// Results: 0 success, -1 bad parameters, -2 service not available, -3 send
// failed, -4 no answer in time, -5 bad answer, -6 printing failed, -7 request
// not supported, -8 fiscal-drive controller in service mode.  Time-outs are
// milliseconds on the system's monotonic clock; waits poll every 20 ms.
//
// One process-wide mutex makes each send, receive loop and flush atomic;
// whole exchanges are not, so callers that share the client across threads
// serialise their exchanges themselves.
#pragma once

#include "KxCommand.h"
#include "KxService.h"

#define KX_OK 0
#define KX_ERR_PARAM (-1)
#define KX_ERR_NO_SERVICE (-2)
#define KX_ERR_SEND (-3)
#define KX_ERR_NO_ANSWER (-4)
#define KX_ERR_BAD_ANSWER (-5)
#define KX_ERR_PRINT (-6)
#define KX_ERR_NOT_SUPPORTED (-7)
#define KX_ERR_SERVICE_MODE (-8)

// The step of every wait, milliseconds.  A wait blocks in the receive until
// a message comes (taken at once); it is cut when its time-out has passed
// and again every step after that, so it ends at most one step late and
// costs no wake-ups while nothing comes.  The cut is a timer signal
// (SIGRTMAX - 2) sent to the waiting thread alone; a program that sets its
// own handler for that signal keeps it (it cuts the receive just the same).
#define KX_POLL_MS 20

class KxInterface {
 public:
  static int msgQueue;                // queue id, -1 until Init succeeds
  static KX_PRN_ANSWER prnResponse;  // the last printer answer received

  static int Init();
  static int Get_msgQueue();
  static int CallService(int mode);
  static int Flush();
  static int SendRequest(unsigned char kind, void* data, unsigned len);
  static int SendCmdRequest(void* data, unsigned len);
  static int SendInfoRequest();
  static int SendPrnRequest();
  static int SendVerRequest();
  static int SendBypassRequest(void* data, unsigned len);
  static int RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout);
  static int RecvBypassResponse(void* buf, unsigned len, unsigned timeout);
  static int IO(KxCommand& cmd, unsigned timeout);
  static int GetPrnStatus(unsigned timeout);
  static int Activate(unsigned tries, unsigned timeout);
  static const char* GetVersion();
  static int GetServiceVersion(unsigned* v1, unsigned* v2, unsigned* v3);
  static const char* GetErrorText(int code);

  // Print requests.
  static int Print(const char* data, unsigned len, unsigned timeout);
  static int PrintText(const char* path, unsigned timeout);
  static int PrintBitmapEx(const char* path, unsigned short x, unsigned char mode, unsigned timeout);
  static int PrintParam(KX_PRN_PARAM* param, unsigned timeout);
  static int PrintChequeMode(unsigned char mode, unsigned timeout);
  static int PrintBitmap(const char* path, unsigned char mode, unsigned timeout);
  static int SetPrnHeader(const char* path);
};

#ifdef __cplusplus
extern "C" {
#endif

int KxInterface_Activate(unsigned tries, unsigned timeout);
int KxInterface_CallService(int mode);
int KxInterface_Flush(void);
int KxInterface_GetPrnStatus(unsigned timeout);
const char* KxInterface_GetVersion(void);
int KxInterface_Init(void);
int KxInterface_Print(const char* data, unsigned len, unsigned timeout);
int KxInterface_PrintBitmap(const char* path, unsigned char mode, unsigned timeout);
int KxInterface_PrintBitmapEx(const char* path, unsigned short x, unsigned char mode, unsigned timeout);
int KxInterface_PrintChequeMode(unsigned char mode, unsigned timeout);
int KxInterface_PrintParam(KX_PRN_PARAM* param, unsigned timeout);
int KxInterface_PrintText(const char* path, unsigned timeout);
int KxInterface_RecvBypassResponse(void* buf, unsigned len, unsigned timeout);
int KxInterface_RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout);
int KxInterface_SendBypassRequest(void* data, unsigned len);
int KxInterface_SendCmdRequest(void* data, unsigned len);
int KxInterface_SendInfoRequest(void);
int KxInterface_SendPrnRequest(void);
int KxInterface_SendRequest(unsigned char kind, void* data, unsigned len);
int KxInterface_SendVerRequest(void);
int KxInterface_SetPrnHeader(const char* path);
int KxInterface_GetMsqQueue(void);
// IO of a command object (-1 for a null object).
int KxInterface_IO(KxCommand* cmd, unsigned timeout);
KX_PRN_ANSWER* KxInterface_GetPrnResponse(void);

#ifdef __cplusplus
}
#endif
