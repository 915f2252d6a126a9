// Message boxes by localised text id.
#pragma once

#include "msgseam.h"

#include <windows.h>

#include <string>

// The caption of plain messages.
inline constexpr const char kProductCaption[] = "VeloraScan";

void ShowMessage(const char* text);
void ShowMessageById(int textId);
void ShowMessageByIdStr(int textId, const char* str);
void ShowMessageWithCaption(const char* text, int captionId);
void ShowError(int textId);
void ShowErrorStr(int textId, const char* str);
