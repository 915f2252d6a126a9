// The one place every message box of a program passes, and the filling of a
// value into a localised text. Free of resources: any program links it.
#pragma once

#include <windows.h>

#include <string>

// Formatted messages are cut to this many characters.
inline constexpr size_t kMaxMessageLength = 255;

// Fills str into a localised text: the first "%s" is replaced by str, "%%"
// becomes "%", everything else (other conversions included) stays as it is.
// The result is cut to kMaxMessageLength characters.
std::string FormatLocalText(const std::string& format, const char* str);

// Every box goes through ShowMessageBox; a test may put a hook in its place.
// A null hook restores the real MessageBox. Answers the hook in place before.
using MessageBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT flags);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT flags);
