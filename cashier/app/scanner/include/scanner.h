// The 2D barcode scanner on /dev/hidraw0 (under the device root): detection by
// the device's name, and a reader thread that turns the scanner's keyboard
// reports into a text code.  The screens poll Scanner_GetState(): 1 means a
// complete code is in Scanner_GetBuffer(); they clear and enable again for the
// next one.  The words shared with the reader are atomics: the reader stores
// state 1 (release) after the buffer, the screens read it with acquire.
#pragma once

#include <stddef.h>

#define SCANNER_DEVICE "/dev/hidraw0"
// Where the name request does not apply (a FIFO standing for the device), the
// name is read from this file beside it.
#define SCANNER_NAME_FILE "/dev/hidraw0.name"
#define SCANNER_NAME_MATCH "2D BarCode Scanner"
#define SCANNER_BUFFER_SIZE 4096
#define SCANNER_ERR_OPEN (-1004)

// Reads the device's name; 1 (mode 1) when it names a scanner, else 0 (mode -1).
int Scanner_Detect(void);
// Starts the reader (state 0, disabled, buffer empty); state -1 when the thread
// cannot be made.
void Scanner_Start(void);
// Stops the reader and returns arg; without a reader returns arg and changes
// nothing.
int Scanner_Stop(int arg);
int Scanner_IsRunning(void);
void Scanner_Enable(void);
void Scanner_Disable(void);
// State 1 becomes 0 and the buffer is emptied.
void Scanner_Clear(void);
// -1 no scanner or reader failure, 0 reading or idle, 1 a code is ready.
int Scanner_GetState(void);
const char* Scanner_GetBuffer(void);
int Scanner_GetLength(void);
int Scanner_GetMode(void);
const char* Scanner_GetDeviceName(void);
int Scanner_PollTimeout(void);

// The character of a key report (modifier byte, first usage code), 0 for none.
int Scanner_KeyChar(unsigned char modifier, unsigned char usage);
// Replaces the beep made for a complete code (null: the platform's beep).
void Scanner_SetBeepHook(void (*hook)(void));
