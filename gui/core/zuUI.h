// The UI manager: one per process.  It owns the display (a DirectFB window
// below the platform's status bar), the frame buffer, the background image,
// the status line and the on-screen keyboard, and runs the GUI thread that
// other threads drive through commands on a private message queue.
#pragma once

#include <directfb.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <sys/msg.h>

#include <atomic>

#include "zuColor.h"
#include "zuEvent.h"
#include "zuFrameBuffer.h"
#include "zuTypes.h"
#include "zuViewContainerObject.h"

// One message of the command queue: a type word and a payload nobody reads.
struct zuMessage {
  long mtype;
  char payload[4];
};

class zuForm;
class zuImage;
class zuResources;
class zuStatusLine;
class zuVirtualKeyboard;

// The host program defines these before it creates the manager: pointers to
// its argument count and vector, which go to DirectFB (--dfb: options).
extern int* __argc;
extern char*** __argv;

// Options word.
enum : unsigned short {
  ZU_OPT_REDRAW_IDLE = 0x0002,
  ZU_OPT_BLOCK_INPUT = 0x0004,
  ZU_OPT_BLOCK_KB_MASK = 0x0008,
  ZU_OPT_RESOURCES = 0x4000,
  ZU_OPT_SINGLE_THREAD = 0x8000,
};

// Command codes of the GUI thread.
enum {
  ZU_CMD_DONE = 1,
  ZU_CMD_SHOW = 2,
  ZU_CMD_END_MODAL = 3,
  ZU_CMD_SET_STATUS_LINE = 4,
  ZU_CMD_SET_VIRTUAL_KEYBOARD = 5,
  ZU_CMD_SET_KEYBOARD = 6,
  ZU_CMD_SET_BACKGROUND = 7,
  ZU_CMD_SET_FILE_FONT = 8,
  ZU_CMD_FREE_FONT = 9,
  ZU_CMD_SET_OPTION = 10,
  ZU_CMD_CLEAR_OPTION = 11,
  ZU_CMD_DEACTIVATE = 12,
  ZU_CMD_STOP = 13,
  ZU_CMD_START = 14,
  ZU_CMD_SHOW_BILD = 15,
  ZU_CMD_REFRESH = 16,
  ZU_CMD_ENABLE_STATUS_LINE = 17,
  ZU_CMD_VIEW = 18,
  ZU_CMD_FLUSH = 19,
  ZU_CMD_ACTIVATE = 20,
  ZU_CMD_TEST = 21,
  ZU_CMD_SET_TOUCH_CALLBACK = 22,
  ZU_CMD_SET_BLOCK_KB_CALLBACK = 23,
};

typedef void (*zuKeyCallback)(unsigned char kind, unsigned char key, unsigned int mask);
typedef void (*zuTouchCallback)(zuEvent* event);
typedef void (*zuBlockKbCallback)(int blocked);
typedef int (*zuShowCallback)(zuEvent* event, intptr_t form);

class zuUI {
 public:
  // The running UI; the GUI thread clears it when the UI ends while other
  // threads may be asking for it.
  static std::atomic<zuUI*> handle;
  static pthread_t threadId;
  static pthread_t hostId;
  static int err;
  static sem_t commandTaken;

  // Start and end.
  static zuUI* Init(unsigned short options);
  static zuUI* InitExt(unsigned short options, int budget);
  zuUI(unsigned short options, int budget);
  ~zuUI();
  zuUI(const zuUI&) = delete;
  zuUI& operator=(const zuUI&) = delete;
  static int Done();
  static int Stop();
  static int Start();
  static int Deactivate();
  static int Activate();
  static int GetVersion(char* buffer);
  static void GetBuildInfo(unsigned short* major, unsigned short* minor, unsigned short* release,
                           unsigned short* build);

  // Forms.
  static int Add(zuForm* form);
  static int Register(zuForm* form);
  static int Del(zuForm* form);
  static int Show(zuForm* form, zuShowCallback callback);
  static int Show(zuForm* form) { return Show(form, nullptr); }
  static int WaitEndModal();
  static int EndModal(zuForm* form);
  static int View(zuForm* form);
  static int IsModal();
  static int SetBlockForm(zuForm* form);
  static void BlockInput(unsigned char on);

  // Screen and resources (commands).
  static int SetStatusLine(zuStatusLine* line);
  static int SetVirtualKeyboard(zuVirtualKeyboard* keyboard);
  static int SetBackgroundImage(zuImage* image);
  static int ShowBild(zuImage* image);
  static int SetFileFont(unsigned short slot, const char* path);
  static int FreeFont(unsigned short slot);
  static int EnableStatusLine(int on);
  static int Refresh();
  static int Flush();
  static int Test();
  static int SetOption(unsigned short bits);
  static int ClearOption(unsigned short bits);
  static int SetKeyboard(zuKeyCallback callback);
  static int SetTouchCallBack(zuTouchCallback callback);
  static int SetBlockKbCallBack(zuBlockKbCallback callback);

  // Direct operations.
  static void SetKeyScheme(unsigned short index, const char** table);
  static int SetBlockKbMask(unsigned int mask);
  static void SetChar(unsigned char ch);

  // Getters: 0 or null without a manager.
  static zuUI* GetUI() { return handle; }
  static IDirectFBSurface* GetSurface();
  static IDirectFBEventBuffer* GetEvents();
  static IDirectFBWindow* GetWindow();
  static zuFrameBuffer* GetFrameBuffer();
  static int GetWidth();
  static int GetHeight();
  static int GetClientWidth();
  static int GetClientHeight();
  static zuStatusLine* GetStatusLine();
  static zuVirtualKeyboard* GetVirtualKeyboard();
  static zuResources* GetResources();
  static int GetLastError() { return err; }
  static int GetOption();
  static int GetAnimationCount();
  static int GetFontWidth(unsigned short slot);
  static int GetFontHeight(unsigned short slot);
  // The status line's band: 1 with its height and whether it sits at the
  // bottom while one is there and shown, else 0.
  static int GetStatusLineBand(int& height, int& atBottom);

  // The GUI thread's body (zuUI_ThreadStart calls it).
  static void Thread(unsigned short options);

  // ----- used by the event loops and screen composition -----
  int backLoop(zuMessage& message);
  int controlLoop(zuForm* form, zuShowCallback callback);
  int draw(zuForm* form, int withBlockForm);
  int drawStatusLine();
  int getTouchState(zuEvent& event, zuEvent& last, uint32_t& pressTime, int32_t& pressX, int32_t& pressY);
  int getKeyCode();
  // A modal loop's look at the queue between passes: serves what may be
  // served while a form runs and answers everything else; sets result to -1
  // when the running form's end-modal command (or Done) came.  Returns 1
  // when a command was taken.
  int serveModalCommand(zuForm* form, int& result);
  // Sleeps up to ms milliseconds, less when a command arrives.
  void pause(uint32_t ms);
  // Set by commands served during a modal run that changed what is shown;
  // the modal loop redraws its form and clears it.
  bool redrawRequested = false;

  // Fields (declaration order as the manager keeps them).
  int command = 0;
  intptr_t argument1 = 0;
  intptr_t argument2 = 0;
  std::atomic<zuForm*> modalForm{nullptr};
  zuForm* blockForm = nullptr;
  std::atomic<unsigned short> options{0};
  IDirectFB* dfb = nullptr;
  IDirectFBDisplayLayer* layer = nullptr;
  IDirectFBWindow* window = nullptr;
  IDirectFBEventBuffer* events = nullptr;
  IDirectFBSurface* surface = nullptr;
  int queue = -1;
  uint64_t statusLineTime = 0;
  uint32_t keyMask = 0;
  uint32_t blockKbMask = 0;
  zuFrameBuffer* frameBuffer = nullptr;
  zuImage* background = nullptr;
  zuImage* picture = nullptr;
  zuResources* resources = nullptr;
  zuStatusLine* statusLine = nullptr;
  zuVirtualKeyboard* virtualKeyboard = nullptr;
  std::atomic<unsigned char> pendingChar{0};
  unsigned short animationCount = 0;
  zuKeyCallback keyCallback = nullptr;
  zuTouchCallback touchCallback = nullptr;
  zuBlockKbCallback blockKbCallback = nullptr;

 private:
  int initHardware(int& width, int& height);
  void doneHardware();
  void run();
  bool execute(int code, intptr_t a1, intptr_t a2);
  bool paused();
  void reply();
  void runShow(zuForm* form, zuShowCallback callback);
  static bool threaded();
  static int call(int code, intptr_t a1, intptr_t a2);
  static int post(int code, intptr_t a1, intptr_t a2);
  static int endRunningModal();
  static int op(int code, intptr_t a1, intptr_t a2);
  void perform(int code, intptr_t a1, intptr_t a2);
  int direct(int code, intptr_t a1, intptr_t a2);

  // Composition pieces that need the image and status-line classes.
  void releaseImage(zuImage*& image);
  zuImage* loadBackground();
  void releaseStatusLine();
  void releaseVirtualKeyboard();
  void releaseResources();
  bool createResources(int budget);
  void adoptVirtualKeyboard();
  void showStatusLine(bool on);
  int touchPresent();
  int drawCentred(zuImage* image);
  // A status line is there and not hidden.
  bool statusShown();
  // A command message waits in the queue (it is left there).
  bool commandWaiting();
  // A form seen as the container it is.
  static zuViewContainerObject* formView(zuForm* form);

  bool doneAfterModal = false;
  bool stopping = false;
  int lastKeyMask = 0;
};

extern "C" int zuUI_ThreadStart(unsigned short options);
