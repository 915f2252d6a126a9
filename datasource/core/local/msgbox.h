// Message boxes by localised text id.
#pragma once

#include <windows.h>

#include <string>

// The caption of plain messages.
inline constexpr const char kProductCaption[] = "VeloraScan";
// Formatted messages are cut to this many characters.
inline constexpr size_t kMaxMessageLength = 255;

void ShowMessage(const char* text);
void ShowMessageById(int textId);
void ShowMessageByIdStr(int textId, const char* str);
void ShowMessageWithCaption(const char* text, int captionId);
void ShowError(int textId);
void ShowErrorStr(int textId, const char* str);

// Fills str into a localised text: the first "%s" is replaced by str, "%%"
// becomes "%", everything else (other conversions included) stays as it is.
// The result is cut to kMaxMessageLength characters.
std::string FormatLocalText(const std::string& format, const char* str);

// Every box of the data source goes through ShowMessageBox; a test may put a
// hook in its place. A null hook restores the real MessageBox. Answers the
// hook in place before.
using MessageBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT flags);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT flags);
