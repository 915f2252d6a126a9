// The setup's localised texts: the install language's file from the source
// folder, its texts by id, the dialog font and dialog templates rebuilt with
// both.
#pragma once

#include <windows.h>

int GetSystemLanguage();
int LoadLocalization(int language);
// ids ends with -1.
int LoadLocalFile(const char* path, const int* ids);
void FreeLocalization();
int GetString(int id, char* buffer, int size);
void SetWindowLocalText(HWND window, int id);
void SetDlgItemLocalText(HWND dialog, int controlId, int textId);
int IsCommentLine(const char* text);
HGLOBAL BuildLocalDialogTemplate(LPCSTR name);
INT_PTR DialogBoxLocalParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM parameter);
INT_PTR DialogBoxLocal(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure);
HWND CreateDialogLocalParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM parameter);
HWND CreateDialogLocal(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure);

// The text ids the setup reads from its localisation file, ending with -1.
extern const int gSetupTextIds[];

// The localised dialog font: the LOGFONT and the point size used in
// templates; false while no localised font exists.
bool GetLocalDialogFont(LOGFONTA& font, int& pointSize);
// The screen's width in pixels and vertical dots per inch used to fit the
// font; tests set them (0 asks the screen).
void SetLocalScreenMetrics(int width, int dotsPerInch);
