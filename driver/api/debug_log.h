// The debug log "uddebug.log" and the debug list window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Writes one line when [DebugLogFile] ShowMessage=1.
void DebugLog(const char* message);
// [DebugLogFile] ShowMessage, for callers that log often and look it up once.
bool DebugLogOn();

// UD_Command's name of a command code; "Unknown Command" for the others.
const char* CommandName(uint32_t code);

// prefix, blank, command name, blank, suffix.
void CommandLogText(uint32_t code, char* buffer, size_t bufferSize, const char* prefix, const char* suffix);

void SetLibraryInstance(HINSTANCE instance);
void DebugWindowCreate();
void DebugWindowAdd(const char* text);
void DebugWindowClear();
bool DebugWindowOpen();

// Adds a text to the debug window when [Scan] SaveSCSICmd=1.
void ShowScsiCommandText(const char* text);
bool ScsiCommandTextOn();

// Adds a formatted timing line to the debug window when the [Scan] switch is on.
void ShowScanTime(const char* key, const char* format, uint32_t milliseconds);
