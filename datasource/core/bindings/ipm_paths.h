// Where the outside image-processing program is installed, as win.ini
// section "vuzadado" names it.
#pragma once

#include <string>

inline constexpr char kIpmSection[] = "vuzadado";
inline constexpr char kIpmPathKey[] = "ipm_path";
inline constexpr char kIpmVersionKey[] = "ipm_version";
inline constexpr char kIpmNone[] = "<None>";
inline constexpr char kIpmDefaultVersion[] = "0.0";

// "ipm_path" of win.ini, "<None>" when unset.
std::string ReadIpmPath();
// The folder part of a path (up to its last backslash or slash, without it);
// empty when the path has none.
std::string FolderOfPath(const std::string& path);
// True when the path names an existing file (not a folder).
bool FileExists(const std::string& path);
// The text with a backslash appended when it does not end in one.
std::string WithBackslash(std::string text);
