// UI manager: construction, hardware start-up and shut-down, the GUI thread's
// command dispatcher and the calling side of the command channel.
#include "zuUI.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "kkt/clock.h"
#include "zuTick.h"
#include "libpos.h"
#include "zuFontSlots.h"
#include "zuKeyScheme.h"
#include "zuKeyboard.h"
#include "zuScreenChannel.h"
#include "zuTouchPad.h"

// The host program may leave these undefined (then DirectFB reads only
// DFBARGS); weak references keep every program linkable.
#pragma weak __argc
#pragma weak __argv

std::atomic<zuUI*> zuUI::handle{nullptr};
pthread_t zuUI::threadId{};
pthread_t zuUI::hostId{};
// Result of the latest operation, written by both sides: call returns it after the reply arrives.
// While InitExt starts the GUI thread it briefly carries the resource budget instead.
int zuUI::err = 0;
// Posted by the GUI thread once it has copied a command's code and arguments, and once at start-up
// when Thread has set handle. Callers wait on it before they let the next command overwrite the
// fields.
sem_t zuUI::commandTaken;

namespace {

// Both directions share one queue. msgrcv with a positive type picks just messages of that type,
// so a caller waiting for MSG_REPLY cannot swallow a command.
enum : long { MSG_COMMAND = 1, MSG_REPLY = 2 };

// One command at a time: every caller holds this from writing the command
// until its reply has arrived.
std::mutex callerLock;
// Guards Init and Done against each other.
std::mutex lifeLock;
bool semaphoresReady = false;
// Posted by every caller after its command message, so that the GUI thread's
// idle waits end at once instead of after their 100 ms.
sem_t wakeUp;
bool threadedMode = false;
// Set once in Thread. It lets op, Show, View, EndModal and Done refuse calls made on the GUI
// thread, which would otherwise wait for something that this same thread has to do.
thread_local bool onGuiThread = false;

// Keeps code as the last error and returns it.
int failWith(int code) {
  zuUI::err = code;
  return code;
}
// Release/acquire pairs around the queue messages, so that what a caller
// wrote before its command (and the GUI thread before its reply) is seen by
// the other side; the kernel queue alone tells no memory model about it.
std::atomic<unsigned> channelSeq{0};
std::atomic<bool> quitWithoutQueue{false};

// Modal runs: every Show command starts one; WaitEndModal waits for the end
// of the latest run that was started.
std::mutex modalLock;
std::condition_variable modalEnded;
// Counting runs instead of keeping a flag lets a waiter name the run it waits for: with 3 started
// and 2 ended it waits until the ended count reaches 3.
uint64_t modalRunsStarted = 0;
uint64_t modalRunsEnded = 0;

void modal_begin() {
  std::lock_guard<std::mutex> g(modalLock);
  ++modalRunsStarted;
}

// Marks all runs started so far as ended, not just one, so a Show that was taken but could not run
// also releases its waiter.
void modal_finish() {
  std::lock_guard<std::mutex> g(modalLock);
  modalRunsEnded = modalRunsStarted;
  modalEnded.notify_all();
}

void publish() { channelSeq.fetch_add(1, std::memory_order_release); }
void observe() { (void)channelSeq.load(std::memory_order_acquire); }

void sem_wait_retry(sem_t* s) {
  while (sem_wait(s) != 0 && errno == EINTR) {
  }
}

// The payload stays zero: the command travels in the instance's fields and the message just
// signals it. EINTR is retried, while a removed queue or another error gives -1.
int send_message(int queue, long type) {
  zuMessage m{type, {0, 0, 0, 0}};
  for (;;) {
    if (msgsnd(queue, &m, sizeof m.payload, 0) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Blocking receive of one message of the type; -1 when the queue is gone.
int receive_message(int queue, long type, zuMessage& m) {
  for (;;) {
    if (msgrcv(queue, &m, sizeof m.payload, type, 0) >= 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// call and Show empty the queue of old replies first, because a leftover one would be taken for
// the answer to the next command.
void drain_replies(int queue) {
  zuMessage m;
  while (msgrcv(queue, &m, sizeof m.payload, MSG_REPLY, IPC_NOWAIT) >= 0) {
  }
}

void* gui_thread_entry(void* arg) {
  zuUI_ThreadStart(static_cast<unsigned short>(reinterpret_cast<uintptr_t>(arg)));
  return nullptr;
}

}  // namespace

extern "C" int zuUI_ThreadStart(unsigned short options) {
  zuUI::Thread(options);
  return 0;
}

// ------------------------------------------------------------------ start

zuUI* zuUI::Init(unsigned short o) { return InitExt(o, 0); }

// Gives back the existing instance when there is one; the new options and budget are then ignored.
// lifeLock makes concurrent first calls build a single instance. A non-null result does not prove
// success: the constructor leaves its failure in err.
zuUI* zuUI::InitExt(unsigned short o, int budget) {
  std::lock_guard<std::mutex> life(lifeLock);
  if (handle != nullptr) return handle;
  hostId = pthread_self();
  if (!semaphoresReady) {
    sem_init(&commandTaken, 0, 0);
    sem_init(&wakeUp, 0, 0);
    semaphoresReady = true;
  }
  if (o & ZU_OPT_SINGLE_THREAD) {
    threadedMode = false;
    threadId = hostId;
    zuUI* ui = new (std::nothrow) zuUI(o, budget);
    handle = ui;
    if (ui != nullptr && (o & ZU_OPT_REDRAW_IDLE)) ui->draw(nullptr, 0);
    return handle;
  }
  // pthread_create passes a single value, already used for the options, so the budget goes through
  // err. Thread reads it before the constructor sets err to 0.
  err = budget;
  threadedMode = true;
  quitWithoutQueue = false;
  pthread_t tid;
  if (pthread_create(&tid, nullptr, gui_thread_entry, reinterpret_cast<void*>(static_cast<uintptr_t>(o))) != 0) {
    threadedMode = false;
    return nullptr;
  }
  threadId = tid;
  // Blocks until Thread has built the instance and stored handle; without this wait Init could
  // return null while the GUI thread is still starting.
  sem_wait_retry(&commandTaken);
  return handle;
}

zuUI::zuUI(unsigned short o, int budget) : options(o) {
  err = 0;
  // The queue is private to this process: only its owner may use it.
  queue = msgget(IPC_PRIVATE, IPC_CREAT | IPC_EXCL | 0600);
  // Without a queue no command can arrive, so the hardware is left alone, and in threaded mode run
  // just waits for Done.
  if (queue < 0) {
    queue = -1;
    err = ZU_ERR_QUEUE;
    return;
  }
  int w = 0, h = 0;
  if (initHardware(w, h) != 0) return;
  if (w <= 0 || h <= 0) {
    err = ZU_ERR_HARDWARE;
    return;
  }
  frameBuffer = new (std::nothrow) zuFrameBuffer(static_cast<unsigned short>(w), static_cast<unsigned short>(h));
  if (frameBuffer == nullptr) {
    err = ZU_ERR_NOFB;
  } else {
    if (o & ZU_OPT_RESOURCES) {
      if (!createResources(budget)) err = ZU_ERR_RESOURCES;
    }
    if (err == 0) handle = this;
    background = loadBackground();
  }
  zuKeyScheme::Init();
}

// err starts as ZU_ERR_HARDWARE, so each jump to end reports failure without setting it again. An
// acquisition that fails nulls its own pointer and keeps what earlier steps acquired; doneHardware
// later releases whatever is non-null. The window is placed below the status bar and covers the
// rest of the layer.
int zuUI::initHardware(int& width, int& height) {
  keyMask = 0;
  blockKbMask = 0;
  err = ZU_ERR_HARDWARE;
  DFBDisplayLayerConfig config;
  DFBWindowDescription desc;
  DFBSurfacePixelFormat format = DSPF_UNKNOWN;
  int bar = 0;
  int* argcp = &__argc != nullptr ? __argc : nullptr;
  char*** argvp = &__argv != nullptr ? __argv : nullptr;
  if (DirectFBInit(argcp, argvp) != DFB_OK) goto end;
  if (DirectFBCreate(&dfb) != DFB_OK) {
    dfb = nullptr;
    goto end;
  }
  if (dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &layer) != DFB_OK) {
    layer = nullptr;
    goto end;
  }
  memset(&config, 0, sizeof config);
  if (layer->GetConfiguration(layer, &config) != DFB_OK) goto end;
  bar = sys_get_status_bar_height();
  if (bar < 0) bar = 0;
  // Leaves the window at least one row: with a layer 272 high and a bar of 300, bar becomes 271
  // and the window height 1.
  if (bar >= config.height) bar = config.height > 0 ? config.height - 1 : 0;
  memset(&desc, 0, sizeof desc);
  // Pixels are 32-bit words: the window must be RGB32.
  desc.flags = static_cast<DFBWindowDescriptionFlags>(DWDESC_CAPS | DWDESC_WIDTH | DWDESC_HEIGHT | DWDESC_POSX |
                                                      DWDESC_POSY | DWDESC_PIXELFORMAT);
  desc.caps = DWCAPS_NONE;
  desc.width = config.width;
  desc.height = config.height - bar;
  desc.posx = 0;
  desc.posy = bar;
  desc.pixelformat = DSPF_RGB32;
  if (layer->CreateWindow(layer, &desc, &window) != DFB_OK) {
    window = nullptr;
    goto end;
  }
  if (window->CreateEventBuffer(window, &events) != DFB_OK) {
    events = nullptr;
    goto end;
  }
  if (window->GetSurface(window, &surface) != DFB_OK) {
    surface = nullptr;
    goto end;
  }
  if (surface->GetPixelFormat(surface, &format) != DFB_OK || format != DSPF_RGB32) goto end;
  {
    DFBResult r = surface->GetSize(surface, &width, &height);
    window->SetOpacity(window, 0xFF);
    // DFB_OK is 0, so success clears the preset error, and a GetSize failure is passed on as
    // DirectFB's own code.
    err = static_cast<int>(r);
  }
  handle = this;
  // Null while the constructor runs, but set when Start brings the hardware back; this Lock then
  // pairs with the Unlock in doneHardware.
  if (frameBuffer != nullptr) frameBuffer->Lock();
  // The screen mirror and key FIFO under the device root, when asked for.
  if (zuScreenChannel::Enabled()) zuScreenChannel::Start(events, width, height);
end:
  // Reached on failure too, so keyboard and touch pad are set up in either case; doneHardware
  // shuts them down without asking whether the display came up.
  zuKeyboard::Init();
  zuTouchPad::Init();
  return err;
}

// Releases what initHardware acquired, events and surface before the window and the DirectFB root
// last. Each pointer becomes null after its release, so the destructor can run this again after
// Stop without releasing anything twice.
void zuUI::doneHardware() {
  zuScreenChannel::Stop();
  zuTouchPad::Done();
  zuKeyboard::Done();
  if (window != nullptr) {
    window->Close(window);
    // The window system answers with a close event; do not wait for ever.
    if (events != nullptr) {
      uint64_t deadline = zu_now_ms() + 1000;
      for (;;) {
        DFBEvent e;
        // Other events still queued are read and dropped until the close event shows up. The
        // deadline is tested when the buffer is empty, and each wait lasts at most 50 ms.
        if (events->HasEvent(events) != DFB_OK) {
          if (zu_now_ms() >= deadline) break;
          events->WaitForEventWithTimeout(events, 0, 50);
          continue;
        }
        if (events->GetEvent(events, &e) != DFB_OK) break;
        if (e.clazz == DFEC_WINDOW && e.window.type == DWET_CLOSE) break;
      }
    }
    // No explicit Destroy: releasing the window (below) detaches it from its
    // reactor first and then destroys it; Destroy before Release leaves the
    // release detaching from a window that may already be gone.
  }
  if (frameBuffer != nullptr) frameBuffer->Unlock();
  if (events != nullptr) events->Release(events);
  events = nullptr;
  if (surface != nullptr) surface->Release(surface);
  surface = nullptr;
  if (window != nullptr) window->Release(window);
  window = nullptr;
  if (layer != nullptr) layer->Release(layer);
  layer = nullptr;
  if (dfb != nullptr) {
    dfb->WaitForSync(dfb);
    dfb->Release(dfb);
  }
  dfb = nullptr;
}

// Runs on the GUI thread in threaded mode, and whoever deletes the instance sets handle to null
// afterwards. The frame buffer goes before the hardware; since it is null by then, doneHardware
// skips its Unlock.
zuUI::~zuUI() {
  if (frameBuffer != nullptr) {
    if (blockForm != nullptr) frameBuffer->Del(formView(blockForm));
    blockForm = nullptr;
    delete frameBuffer;
    frameBuffer = nullptr;
  }
  releaseImage(background);
  releaseImage(picture);
  releaseStatusLine();
  releaseVirtualKeyboard();
  releaseResources();
  // Removing the queue makes a blocked msgrcv fail with an error other than EINTR, so a caller
  // still waiting for a reply gets ZU_ERR_SEND.
  if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
  queue = -1;
  zuKeyScheme::Done();
  doneHardware();
  err = 0;
}

// -------------------------------------------------------------- GUI thread

void zuUI::Thread(unsigned short o) {
  onGuiThread = true;
  int budget = err;
  zuUI* ui = new (std::nothrow) zuUI(o, budget);
  handle = ui;
  // Posted even when the allocation failed; otherwise InitExt would wait for ever instead of
  // returning null.
  sem_post(&commandTaken);
  if (ui != nullptr) ui->run();
}

// err must be final before this runs: publish makes it visible to the caller, whose call returns
// it once the message arrives.
void zuUI::reply() {
  publish();
  if (queue >= 0) send_message(queue, MSG_REPLY);
}

void zuUI::run() {
  if (queue < 0) {
    // Nothing can reach this thread but Done.
    while (!quitWithoutQueue.load()) kkt_sleep_ms(20);
    delete this;
    handle = nullptr;
    return;
  }
  for (;;) {
    zuMessage m;
    if (backLoop(m) < 0) {
      // The queue is gone: nothing more will come.
      delete this;
      handle = nullptr;
      return;
    }
    observe();
    // Copied before commandTaken is posted, because from then on another caller may write its own
    // command into these fields.
    int code = command;
    intptr_t a1 = argument1, a2 = argument2;
    // The run is registered before commandTaken lets Show return, so an IsModal or WaitEndModal
    // right after it already knows of the new run.
    if (code == ZU_CMD_SHOW) {
      modalForm = reinterpret_cast<zuForm*>(a1);
      modal_begin();
    }
    err = 0;
    sem_post(&commandTaken);
    // A false answer means the instance has been deleted, so no member may be touched on the way
    // out.
    if (!execute(code, a1, a2)) return;
  }
}

void zuUI::runShow(zuForm* form, zuShowCallback callback) {
  releaseImage(picture);
  if (form == nullptr) {
    err = ZU_ERR_ARG;
  } else {
    int r = draw(form, 0);
    if (r == 0) r = controlLoop(form, callback);
    err = r;
  }
  // Cleared before waiters wake, so a thread returning from WaitEndModal does not find the old
  // form still marked as running.
  modalForm = nullptr;
  modal_finish();
}

// Carries out one command on the GUI thread; false once the instance is gone.
bool zuUI::execute(int code, intptr_t a1, intptr_t a2) {
  switch (code) {
    // No reply goes out: Done waits for the thread to end, not for a message.
    case ZU_CMD_DONE:
      delete this;
      handle = nullptr;
      return false;
    case ZU_CMD_SHOW:
      runShow(reinterpret_cast<zuForm*>(a1), reinterpret_cast<zuShowCallback>(a2));
      // A Done that arrived during the run was noted by serveModalCommand and is carried out here,
      // after controlLoop has returned; deleting the instance inside the loop would leave it
      // running on freed memory.
      if (doneAfterModal) {
        delete this;
        handle = nullptr;
        return false;
      }
      return true;  // the end of the run is told to WaitEndModal
    case ZU_CMD_END_MODAL:
      return true;  // no modal loop runs: nothing, no reply
    case ZU_CMD_DEACTIVATE:
      err = 0;
      return paused();
    case ZU_CMD_STOP:
      doneHardware();
      err = 0;
      return paused();
    default:
      perform(code, a1, a2);
      reply();
      return true;
  }
}

// The table of commands that need no thread of their own; leaves err.
void zuUI::perform(int code, intptr_t a1, intptr_t a2) {
  switch (code) {
    case ZU_CMD_SET_STATUS_LINE:
      // The old line is released before the new pointer is stored, and null simply removes the
      // line. An error from draw is replaced by 0.
      releaseStatusLine();
      statusLine = reinterpret_cast<zuStatusLine*>(a1);
      draw(nullptr, 0);
      err = 0;
      break;
    case ZU_CMD_SET_VIRTUAL_KEYBOARD:
      if (!touchPresent()) {
        err = ZU_ERR_NOTOUCH;
        break;
      }
      releaseVirtualKeyboard();
      virtualKeyboard = reinterpret_cast<zuVirtualKeyboard*>(a1);
      adoptVirtualKeyboard();
      err = 0;
      break;
    case ZU_CMD_SET_KEYBOARD:
      keyCallback = reinterpret_cast<zuKeyCallback>(a1);
      err = 0;
      break;
    case ZU_CMD_SET_BACKGROUND:
      releaseImage(background);
      background = reinterpret_cast<zuImage*>(a1);
      if (background == nullptr) {
        err = ZU_ERR_ARG;
      } else {
        draw(nullptr, 0);
        err = 0;
      }
      break;
    case ZU_CMD_SET_FILE_FONT:
      if (a2 == 0)
        err = ZU_ERR_ARG;
      else if (frameBuffer == nullptr)
        err = ZU_ERR_NOFB;
      else
        err = frameBuffer->SetFont(static_cast<unsigned short>(a1), reinterpret_cast<const char*>(a2));
      break;
    case ZU_CMD_FREE_FONT:
      if (frameBuffer == nullptr) {
        err = ZU_ERR_NOFB;
      } else if (frameBuffer->GetFont(static_cast<unsigned short>(a1)) == nullptr) {
        err = ZU_ERR_ARG;
      } else {
        frameBuffer->DelFont(static_cast<unsigned short>(a1));
        err = 0;
      }
      break;
    case ZU_CMD_SET_OPTION:
      options = static_cast<unsigned short>(options | static_cast<unsigned short>(a1));
      // The answer is the whole option word, not 0: with options 1, adding 4 leaves err at 5.
      err = options;
      break;
    case ZU_CMD_CLEAR_OPTION:
      options = static_cast<unsigned short>(options & ~static_cast<unsigned short>(a1));
      err = options;
      break;
    case ZU_CMD_START: {
      int w = 0, h = 0;
      err = initHardware(w, h);
      break;
    }
    case ZU_CMD_SHOW_BILD:
      releaseImage(picture);
      picture = reinterpret_cast<zuImage*>(a1);
      err = picture == nullptr ? ZU_ERR_ARG : 0;
      break;
    case ZU_CMD_REFRESH:
      err = 0;
      if (frameBuffer != nullptr) {
        frameBuffer->ToScreen();
        drawStatusLine();
      }
      break;
    case ZU_CMD_ENABLE_STATUS_LINE:
      err = 0;
      showStatusLine(a1 != 0);
      break;
    case ZU_CMD_VIEW:
      releaseImage(picture);
      err = a1 == 0 ? ZU_ERR_ARG : draw(reinterpret_cast<zuForm*>(a1), 0);
      modalForm = nullptr;
      break;
    case ZU_CMD_FLUSH:
      zuTouchPad::Flush();
      zuKeyboard::Flush();
      err = 0;
      break;
    case ZU_CMD_ACTIVATE:
      err = 0;
      break;
    case ZU_CMD_TEST: {
      if (frameBuffer == nullptr) {
        err = ZU_ERR_NOFB;
        break;
      }
      uint64_t t0 = zu_now_ms();
      // Averages up to 100 flips, stopping at the first failure: 100 flips in 1700 ms give 17. The
      // figure goes back through argument2 because err carries the status, and op fetches it from
      // there.
      int flips = 0;
      while (flips < 100 && frameBuffer->ToScreen() == 0) ++flips;
      argument2 = flips > 0 ? static_cast<intptr_t>((zu_now_ms() - t0) / flips) : 0;
      err = 0;
      break;
    }
    case ZU_CMD_SET_TOUCH_CALLBACK:
      touchCallback = reinterpret_cast<zuTouchCallback>(a1);
      err = 0;
      break;
    case ZU_CMD_SET_BLOCK_KB_CALLBACK:
      blockKbCallback = reinterpret_cast<zuBlockKbCallback>(a1);
      err = 0;
      break;
    default:
      err = 0;
      break;
  }
}

// Paused after Deactivate or Stop: only Start, Activate and Done go on.
bool zuUI::paused() {
  // Answers the Deactivate or Stop that led here. Afterwards the thread blocks on the queue, so it
  // draws nothing and polls no key or touch until the pause ends.
  reply();
  for (;;) {
    zuMessage m;
    if (receive_message(queue, MSG_COMMAND, m) != 0) {
      delete this;
      handle = nullptr;
      return false;
    }
    observe();
    int code = command;
    if (code == ZU_CMD_SHOW) modal_begin();
    err = 0;
    sem_post(&commandTaken);
    switch (code) {
      case ZU_CMD_START: {
        int w = 0, h = 0;
        err = initHardware(w, h);
        reply();
        return true;
      }
      case ZU_CMD_ACTIVATE:
        err = 0;
        reply();
        return true;
      case ZU_CMD_END_MODAL:
        break;
      case ZU_CMD_DONE:
        delete this;
        handle = nullptr;
        return false;
      case ZU_CMD_SHOW:
        // The run ends before it began; its caller waits with WaitEndModal.
        err = ZU_ERR_ARG;
        modal_finish();
        break;
      default:
        // Refused commands still get a reply, since the caller blocks in call until one comes.
        err = ZU_ERR_ARG;
        reply();
        break;
    }
  }
}

// Takes at most one waiting command without blocking, so commands can be served while a form runs.
// Returns 0 when none was there and 1 when one was handled; result is written just when the run
// has to end.
int zuUI::serveModalCommand(zuForm* form, int& result) {
  zuMessage m;
  if (queue < 0 || msgrcv(queue, &m, sizeof m.payload, MSG_COMMAND, IPC_NOWAIT) < 0) return 0;
  observe();
  int code = command;
  intptr_t a1 = argument1, a2 = argument2;
  if (code == ZU_CMD_SHOW) modal_begin();
  sem_post(&commandTaken);
  switch (code) {
    case ZU_CMD_END_MODAL:
      // An EndModal that names another form is consumed without effect, so a late one cannot end
      // the wrong run.
      if (reinterpret_cast<zuForm*>(a1) == form) {
        err = 0;
        result = ZU_RESULT_CANCEL;
      }
      return 1;  // no reply, as outside a run
    case ZU_CMD_DONE:
      doneAfterModal = true;
      result = ZU_RESULT_CANCEL;
      return 1;
    case ZU_CMD_SHOW:
      // Show ends a running run itself before it sends; a Show that races
      // in here ends at once so that its WaitEndModal returns.
      modal_finish();
      return 1;
    case ZU_CMD_VIEW:
    case ZU_CMD_DEACTIVATE:
    case ZU_CMD_STOP:
    case ZU_CMD_START:
    case ZU_CMD_ACTIVATE:
    case ZU_CMD_SET_VIRTUAL_KEYBOARD:
      // Not while a form runs: refused, but answered.
      err = ZU_ERR_ARG;
      reply();
      return 1;
    case ZU_CMD_SET_STATUS_LINE:
      releaseStatusLine();
      statusLine = reinterpret_cast<zuStatusLine*>(a1);
      redrawRequested = true;
      err = 0;
      reply();
      return 1;
    case ZU_CMD_SET_BACKGROUND:
      releaseImage(background);
      background = reinterpret_cast<zuImage*>(a1);
      err = background == nullptr ? ZU_ERR_ARG : 0;
      redrawRequested = background != nullptr;
      reply();
      return 1;
    default:
      err = 0;
      perform(code, a1, a2);
      reply();
      return 1;
  }
}

// Waits up to ms, or until a command posts wakeUp. Without a GUI thread no caller posts it, so a
// plain sleep does. The deadline is absolute, so a retry after EINTR does not lengthen the wait.
void zuUI::pause(uint32_t ms) {
  if (!threadedMode) {
    kkt_sleep_ms(ms);
    return;
  }
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Carries the overflow into seconds: 950000000 ns plus 100 ms is 1050000000, which becomes one
  // second more and 50000000 ns. sem_clockwait rejects a nanosecond field of a full second or
  // more.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  while (sem_clockwait(&wakeUp, CLOCK_MONOTONIC, &ts) != 0 && errno == EINTR) {
  }
}

// ------------------------------------------------------------- caller side

bool zuUI::threaded() { return threadedMode; }

// Steps 2 to 5 of a command: write it, send it, wait until it is taken.
int zuUI::post(int code, intptr_t a1, intptr_t a2) {
  zuUI* ui = handle;
  // Everything the caller reads of the instance is read before the command
  // goes: after it the GUI thread may already be destroying the instance.
  int q = ui->queue;
  ui->command = code;
  ui->argument1 = a1;
  ui->argument2 = a2;
  publish();
  if (q < 0 || send_message(q, MSG_COMMAND) != 0) return failWith(ZU_ERR_SEND);
  // Sent after the message, so a GUI thread woken from pause finds the command already queued.
  sem_post(&wakeUp);
  // Returning means the command was taken, not carried out; callers that need the result wait for
  // the reply in call.
  sem_wait_retry(&commandTaken);
  return 0;
}

// A whole command with its reply; the caller holds callerLock.
int zuUI::call(int code, intptr_t a1, intptr_t a2) {
  zuUI* ui = handle;
  if (ui->queue >= 0) drain_replies(ui->queue);
  int r = post(code, a1, a2);
  if (r != 0) return r;
  zuMessage m;
  // Suits just commands that are answered: Show, EndModal and Done get no reply when taken, so
  // they use post directly and would hang here.
  if (receive_message(ui->queue, MSG_REPLY, m) != 0) return failWith(ZU_ERR_SEND);
  observe();
  return err;
}

// Ends the running modal run and waits for its end; callerLock is held.
int zuUI::endRunningModal() {
  // Holding callerLock across the wait works because the GUI thread needs no callerLock to finish
  // a run, and operations called on that thread are refused before they reach the lock.
  zuForm* running = handle.load()->modalForm.load();
  if (running == nullptr) return 0;
  int r = post(ZU_CMD_END_MODAL, reinterpret_cast<intptr_t>(running), 0);
  if (r != 0) return r;
  WaitEndModal();
  return 0;
}

// A command operation: through the channel, or at once in single-thread mode.
int zuUI::op(int code, intptr_t a1, intptr_t a2) {
  if (zuUI::handle == nullptr) return failWith(ZU_ERR_SEND);
  if (!threadedMode) {
    int r = zuUI::handle.load()->direct(code, a1, a2);
    if (code == ZU_CMD_TEST && r == 0) r = static_cast<int>(zuUI::handle.load()->argument2);
    return r;
  }
  // The GUI thread would wait for itself.
  if (onGuiThread) return failWith(ZU_ERR_SEND);
  std::lock_guard<std::mutex> g(callerLock);
  if (zuUI::handle == nullptr) return failWith(ZU_ERR_SEND);
  int r = call(code, a1, a2);
  // Test's measurement, read before another caller may send a command.
  if (code == ZU_CMD_TEST && r == 0 && handle != nullptr) r = static_cast<int>(handle.load()->argument2);
  return r;
}

// Single-thread mode: the command's work in the caller's thread.
int zuUI::direct(int code, intptr_t a1, intptr_t a2) {
  switch (code) {
    case ZU_CMD_STOP:
      doneHardware();
      err = 0;
      break;
    case ZU_CMD_DEACTIVATE:
    case ZU_CMD_ACTIVATE:
      err = 0;
      break;
    case ZU_CMD_SHOW_BILD:
      perform(code, a1, a2);
      if (picture != nullptr) draw(nullptr, 0);
      break;
    case ZU_CMD_REFRESH:
      perform(code, a1, a2);
      getKeyCode();
      break;
    default:
      perform(code, a1, a2);
      break;
  }
  return err;
}

// Answers 0 when there is no instance. In threaded mode the GUI thread deletes the instance and
// clears handle itself; pthread_join waits for that, so a later Init starts anew.
int zuUI::Done() {
  std::lock_guard<std::mutex> life(lifeLock);
  zuUI* ui = handle;
  if (ui == nullptr) return 0;
  if (!threadedMode) {
    delete ui;
    handle = nullptr;
    err = 0;
    return 0;
  }
  if (onGuiThread) return failWith(ZU_ERR_SEND);
  {
    std::lock_guard<std::mutex> g(callerLock);
    if (ui->queue < 0) {
      // No queue means no message can be sent; run polls this flag every 20 ms instead.
      quitWithoutQueue = true;
    } else if (post(ZU_CMD_DONE, 0, 0) != 0) {
      return ZU_ERR_SEND;
    }
  }
  pthread_join(threadId, nullptr);
  threadedMode = false;
  err = 0;
  return 0;
}

int zuUI::Stop() { return op(ZU_CMD_STOP, 0, 0); }
int zuUI::Start() {
  if (handle != nullptr && !threadedMode) {
    int w = 0, h = 0;
    return handle.load()->initHardware(w, h);
  }
  return op(ZU_CMD_START, 0, 0);
}
int zuUI::Deactivate() { return op(ZU_CMD_DEACTIVATE, 0, 0); }
int zuUI::Activate() { return op(ZU_CMD_ACTIVATE, 0, 0); }

int zuUI::GetVersion(char* buffer) {
  if (buffer == nullptr) return 0;
  // The buffer must hold 18 bytes: the word and its space take 6, __DATE__ takes 11, and the
  // terminating zero one more. The answer is then 17.
  return sprintf(buffer, "Build %s", __DATE__);
}

void zuUI::GetBuildInfo(unsigned short* major, unsigned short* minor, unsigned short* release,
                        unsigned short* build) {
  if (major != nullptr) *major = 1;
  if (minor != nullptr) *minor = 1;
  if (release != nullptr) *release = 0;
  if (build != nullptr) *build = 4;
}

// ------------------------------------------------------------------- forms

int zuUI::Add(zuForm* form) {
  if (handle == nullptr || handle.load()->frameBuffer == nullptr || form == nullptr) return ZU_ERR_ARG;
  return handle.load()->frameBuffer->Add(formView(form));
}

int zuUI::Register(zuForm* form) {
  if (handle == nullptr || handle.load()->frameBuffer == nullptr || form == nullptr) return ZU_ERR_ARG;
  formView(form)->SetParent(handle.load()->frameBuffer);
  return 0;
}

int zuUI::Del(zuForm* form) {
  if (handle == nullptr || handle.load()->frameBuffer == nullptr || form == nullptr) return ZU_ERR_ARG;
  // A running form must leave its loop before it is removed. Called from another thread in
  // threaded mode, EndModal asks for that and WaitEndModal waits until it has happened.
  if (handle.load()->modalForm.load() == form) {
    EndModal(form);
    WaitEndModal();
  }
  return handle.load()->frameBuffer->Del(formView(form));
}

int zuUI::Show(zuForm* form, zuShowCallback callback) {
  if (form == nullptr) return failWith(ZU_ERR_ARG);
  if (handle == nullptr) return failWith(ZU_ERR_SEND);
  // Without a GUI thread the run happens right here: Show blocks until the form ends and returns
  // the run's result.
  if (!threadedMode) {
    zuUI* ui = handle;
    ui->releaseImage(ui->picture);
    ui->modalForm = form;
    int r = ui->draw(form, 0);
    if (r == 0) r = ui->controlLoop(form, callback);
    ui->modalForm = nullptr;
    err = r;
    return r;
  }
  if (onGuiThread) return failWith(ZU_ERR_SEND);
  std::lock_guard<std::mutex> g(callerLock);
  zuUI* ui = handle;
  if (ui == nullptr) return ZU_ERR_SEND;
  // The running form is ended before the new command goes, since serveModalCommand would finish a
  // Show that reaches it without displaying the form.
  int r = endRunningModal();
  if (r != 0) return r;
  if (ui->queue >= 0) drain_replies(ui->queue);
  // Returns 0 once the GUI thread has taken the command; the run's result is put into err later,
  // and WaitEndModal tells when the run is over.
  return post(ZU_CMD_SHOW, reinterpret_cast<intptr_t>(form), reinterpret_cast<intptr_t>(callback));
}

int zuUI::WaitEndModal() {
  // Returns at once in single-thread mode, where Show itself blocks, and on the GUI thread, which
  // would wait for its own work.
  if (handle == nullptr || !threadedMode || onGuiThread) return 0;
  std::unique_lock<std::mutex> g(modalLock);
  // Fixed at entry: runs started later do not prolong the wait, and with no run open the counts
  // are equal and it returns immediately.
  uint64_t target = modalRunsStarted;
  modalEnded.wait(g, [&] { return modalRunsEnded >= target; });
  return 0;
}

int zuUI::EndModal(zuForm* form) {
  if (form == nullptr) return ZU_ERR_ARG;
  if (handle == nullptr) return ZU_ERR_SEND;
  if (!threadedMode) {
    if (handle.load()->modalForm.load() != form) return ZU_ERR_ARG;
    handle.load()->modalForm = nullptr;
    return 0;
  }
  if (onGuiThread) return failWith(ZU_ERR_SEND);
  std::lock_guard<std::mutex> g(callerLock);
  if (handle == nullptr) return ZU_ERR_SEND;
  // Comes back when the request is taken, which may be before the run has ended; WaitEndModal
  // waits for the end itself.
  return post(ZU_CMD_END_MODAL, reinterpret_cast<intptr_t>(form), 0);
}

int zuUI::View(zuForm* form) {
  if (form == nullptr) return failWith(ZU_ERR_ARG);
  if (handle == nullptr) return failWith(ZU_ERR_SEND);
  if (!threadedMode) {
    zuUI* ui = handle;
    ui->releaseImage(ui->picture);
    err = ui->draw(form, 0);
    ui->modalForm = nullptr;
    return err;
  }
  if (onGuiThread) return failWith(ZU_ERR_SEND);
  std::lock_guard<std::mutex> g(callerLock);
  if (handle == nullptr) return ZU_ERR_SEND;
  int r = endRunningModal();
  if (r != 0) return r;
  r = call(ZU_CMD_VIEW, reinterpret_cast<intptr_t>(form), 0);
  // Reports just a failed transmission: a draw error from the GUI thread gives 0 here and stays in
  // err.
  return r == ZU_ERR_SEND && err == ZU_ERR_SEND ? ZU_ERR_SEND : 0;
}

int zuUI::IsModal() { return handle != nullptr && handle.load()->modalForm.load() != nullptr ? 1 : 0; }

int zuUI::SetBlockForm(zuForm* form) {
  if (handle == nullptr || handle.load()->frameBuffer == nullptr) return ZU_ERR_ARG;
  zuUI* ui = handle;
  if (ui->blockForm != nullptr) ui->frameBuffer->Del(formView(ui->blockForm));
  ui->blockForm = nullptr;
  if (form == nullptr) return 0;
  int r = ui->frameBuffer->Add(formView(form));
  // A result of 0 or more counts as success. On failure blockForm stays null, and the former block
  // form is already out of the frame buffer.
  if (r >= 0) ui->blockForm = form;
  return r;
}

void zuUI::BlockInput(unsigned char on) {
  if (handle == nullptr) return;
  if (on)
    handle.load()->options |= ZU_OPT_BLOCK_INPUT;
  else
    handle.load()->options &= static_cast<unsigned short>(~ZU_OPT_BLOCK_INPUT);
}

// ------------------------------------------------------------- commands

int zuUI::SetStatusLine(zuStatusLine* line) {
  // The instance takes the line over: the next SetStatusLine or the destructor releases it.
  return op(ZU_CMD_SET_STATUS_LINE, reinterpret_cast<intptr_t>(line), 0);
}
int zuUI::SetVirtualKeyboard(zuVirtualKeyboard* keyboard) {
  return op(ZU_CMD_SET_VIRTUAL_KEYBOARD, reinterpret_cast<intptr_t>(keyboard), 0);
}
int zuUI::SetBackgroundImage(zuImage* image) {
  return op(ZU_CMD_SET_BACKGROUND, reinterpret_cast<intptr_t>(image), 0);
}
int zuUI::ShowBild(zuImage* image) { return op(ZU_CMD_SHOW_BILD, reinterpret_cast<intptr_t>(image), 0); }
int zuUI::SetFileFont(unsigned short slot, const char* path) {
  return op(ZU_CMD_SET_FILE_FONT, slot, reinterpret_cast<intptr_t>(path));
}
int zuUI::FreeFont(unsigned short slot) { return op(ZU_CMD_FREE_FONT, slot, 0); }
int zuUI::EnableStatusLine(int on) { return op(ZU_CMD_ENABLE_STATUS_LINE, on ? 1 : 0, 0); }
int zuUI::Refresh() { return op(ZU_CMD_REFRESH, 0, 0); }
int zuUI::Flush() { return op(ZU_CMD_FLUSH, 0, 0); }
int zuUI::Test() { return op(ZU_CMD_TEST, 0, 0); }
// Gives back the resulting option word instead of 0, as does ClearOption.
int zuUI::SetOption(unsigned short bits) { return op(ZU_CMD_SET_OPTION, bits, 0); }
int zuUI::ClearOption(unsigned short bits) { return op(ZU_CMD_CLEAR_OPTION, bits, 0); }
int zuUI::SetKeyboard(zuKeyCallback callback) {
  return op(ZU_CMD_SET_KEYBOARD, reinterpret_cast<intptr_t>(callback), 0);
}
int zuUI::SetTouchCallBack(zuTouchCallback callback) {
  return op(ZU_CMD_SET_TOUCH_CALLBACK, reinterpret_cast<intptr_t>(callback), 0);
}
int zuUI::SetBlockKbCallBack(zuBlockKbCallback callback) {
  return op(ZU_CMD_SET_BLOCK_KB_CALLBACK, reinterpret_cast<intptr_t>(callback), 0);
}

// ------------------------------------------------------- direct operations

void zuUI::SetKeyScheme(unsigned short index, const char** table) { zuKeyScheme::setScheme(index, table); }

int zuUI::SetBlockKbMask(unsigned int mask) {
  if (handle != nullptr) handle.load()->blockKbMask = mask;
  return 0;
}

void zuUI::SetChar(unsigned char ch) {
  if (handle != nullptr) handle.load()->pendingChar = ch;
}

// This and the pointer getters below hand out borrowed pointers, null without an instance. Stop
// and Done release the DirectFB objects, so a pointer kept across them dangles.
IDirectFBSurface* zuUI::GetSurface() { return handle != nullptr ? handle.load()->surface : nullptr; }
IDirectFBEventBuffer* zuUI::GetEvents() { return handle != nullptr ? handle.load()->events : nullptr; }
IDirectFBWindow* zuUI::GetWindow() { return handle != nullptr ? handle.load()->window : nullptr; }
zuFrameBuffer* zuUI::GetFrameBuffer() { return handle != nullptr ? handle.load()->frameBuffer : nullptr; }
int zuUI::GetWidth() {
  return handle != nullptr && handle.load()->frameBuffer != nullptr ? handle.load()->frameBuffer->GetWidth() : 0;
}
int zuUI::GetHeight() {
  return handle != nullptr && handle.load()->frameBuffer != nullptr ? handle.load()->frameBuffer->GetHeight() : 0;
}
int zuUI::GetClientWidth() {
  return handle != nullptr && handle.load()->frameBuffer != nullptr ? handle.load()->frameBuffer->GetClientWidth() : 0;
}
int zuUI::GetClientHeight() {
  return handle != nullptr && handle.load()->frameBuffer != nullptr ? handle.load()->frameBuffer->GetClientHeight() : 0;
}
zuStatusLine* zuUI::GetStatusLine() { return handle != nullptr ? handle.load()->statusLine : nullptr; }
zuVirtualKeyboard* zuUI::GetVirtualKeyboard() { return handle != nullptr ? handle.load()->virtualKeyboard : nullptr; }
zuResources* zuUI::GetResources() { return handle != nullptr ? handle.load()->resources : nullptr; }
int zuUI::GetOption() { return handle != nullptr ? handle.load()->options.load() : 0; }
int zuUI::GetAnimationCount() { return handle != nullptr ? handle.load()->animationCount : 0; }
int zuUI::GetFontWidth(unsigned short slot) {
  zuFrameBuffer* fb = GetFrameBuffer();
  zuFont* f = fb != nullptr ? fb->GetFont(slot) : nullptr;
  return f != nullptr ? zuFontSlot_CellWidth(f) : 0;
}
int zuUI::GetFontHeight(unsigned short slot) {
  zuFrameBuffer* fb = GetFrameBuffer();
  zuFont* f = fb != nullptr ? fb->GetFont(slot) : nullptr;
  return f != nullptr ? zuFontSlot_CellHeight(f) : 0;
}
