// Small text helpers shared by the setup's own files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Copies text into a fixed field, cut to fit, always terminated.
inline void CopyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// The folder with a trailing backslash (an empty text stays empty).
inline std::string WithBackslash(std::string path)
{
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}
