/* A small form built and shown through the toolkit's plain functions, from C:
 * a label, a button, a signature box and a status line with a text object
 * on headless DirectFB; the signature box's empty picture is saved. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zu_flat.h"

/* Checks that a C program can build, show and tear down a form using only the toolkit's plain
   functions. It sets up the environment, starts the manager, fills a form and a status line, views
   the form with the line shown again after being hidden, and saves the signature. Failed checks
   are collected in failed, which becomes the exit code. */
static int failed = 0;
/* A failed check is printed and remembered but does not stop the run, so one run can report
   several. */
#define CHECK(c)                                                 \
  do {                                                           \
    if (!(c)) {                                                  \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
      failed = 1;                                                \
    }                                                            \
  } while (0)

static unsigned short level(intptr_t indicator) {
  (void)indicator;
  return 50;
}

int main(void) {
  /* An array and not a pointer to a literal, because mkdtemp writes the final name into it. */
  char root[] = "/tmp/zu_flat_c.XXXXXX";
  if (mkdtemp(root) == NULL) return 2;
  setenv("KKT_ROOT", root, 1);
  /* DirectFB reads these arguments when it starts, so they are set before zuUI_Init. The dummy
     system needs no display. */
  setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);

  zuUI* ui = zuUI_Init(0x8000); /* single-thread mode */
  CHECK(ui != NULL);
  if (ui == NULL) return 1;
  CHECK(zuUI_GetUI() == ui);

  zuForm* form = zuForm_Create("Flat", NULL);
  CHECK(form != NULL);
  CHECK(zuForm_GetType(form) == 2);
  CHECK(zuForm_IsOption(form, 0x0001) == 1); /* a header, since there is a text */
  zuStatic* label = zuStatic_Create(10, 10, 120, 20, "label", NULL);
  zuButton* button = zuButton_Create(10, 40, 80, 24, "OK", NULL, 13);
  zuSignBox* sign = zuSignBox_Create(150, 10, 64, 40);
  /* Add answers the position in the form, so the three widgets give 0, 1 and 2. */
  CHECK(zuForm_Add(form, (zuWidget*)label) == 0);
  CHECK(zuForm_Add(form, (zuWidget*)button) == 1);
  CHECK(zuForm_Add(form, (zuWidget*)sign) == 2);
  CHECK(zuForm_Add(form, NULL) == -1);
  CHECK(zuWidget_GetType((zuWidget*)button) == 13);
  CHECK(zuWidget_GetType((zuWidget*)sign) == 16);
  CHECK(strcmp(zuStatic_GetText(label), "label") == 0);
  zuStatic_SetText(label, "changed");
  CHECK(strcmp(zuStatic_GetText(label), "changed") == 0);
  CHECK(zuSignBox_IsSigned(sign) == 0);

  zuStatusLine* line = zuStatusLine_Create(16, 0x0002);
  zuTextObject* text = zuTextObject_Create(0, 0, 100, 16, "ready");
  zuBatLevel* bat = zuBatLevel_Create(290, 2, 18, 12, level);
  zuStatusObject_SetName((zuStatusObject*)bat, "batlevel");
  CHECK(zuStatusLine_Add(line, (zuStatusObject*)text) == 0);
  CHECK(zuStatusLine_Add(line, (zuStatusObject*)bat) == 1);
  CHECK(zuStatusLine_GetByName(line, "batlevel") == (zuStatusObject*)bat);
  CHECK(zuStatusObject_GetType((zuStatusObject*)bat) == 35);
  CHECK(zuUI_SetStatusLine(ui, line) == 0);

  CHECK(zuUI_Add(ui, form) >= 0);
  CHECK(zuForm_Reset(form) == 0);
  CHECK(zuUI_View(ui, form) == 0);
  /* The 16 is the height given to zuStatusLine_Create; the visible line takes it from the client
     area. */
  CHECK(zuUI_GetClientHeight() == zuUI_GetHeight() - 16);
  CHECK(zuUI_EnableStatusLine(ui, 0) == 0);
  /* The text changes while the line is hidden, then the form is viewed again with the line back. */
  zuTextObject_SetText(text, "12");
  CHECK(zuUI_EnableStatusLine(ui, 1) == 0);
  CHECK(zuUI_View(ui, form) == 0);

  /* The empty box saves an all-white picture: 62 + 40 rows of 8 bytes. */
  char path[128];
  snprintf(path, sizeof path, "%s/sign.bmp", root);
  CHECK(zuSignBox_SaveData(sign, path) == 0);
  struct stat st;
  /* A row of 64 pixels takes 8 bytes at one bit each, already a multiple of 4 as BMP rows must be,
     which gives 382 bytes in total. */
  CHECK(stat(path, &st) == 0 && st.st_size == 62 + 40 * 8);
  /* rmdir removes only an empty directory, so the picture goes first. */
  unlink(path);

  CHECK(zuUI_Done() == 0);
  rmdir(root);
  if (!failed) printf("flat program: form shown through the plain functions\n");
  return failed;
}
