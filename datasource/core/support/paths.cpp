/*
 * Shortens a path for display by replacing directories with "..." one step at a time until its
 * measured width fits. The ellipsis left in the string is the only state between steps.
 */
#include "support.h"

#include <cstring>

namespace {

constexpr char kEllipsis[] = "...";
constexpr char kBackslashEllipsis[] = "\\...";

int TextWidth(HDC dc, const std::string& text)
{
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

}  // namespace

bool ShortenPathOnce(std::string& path)
{
    size_t dots = path.rfind(kEllipsis);
    if (dots == std::string::npos) {
        // Replace the last directory, C:\a\b\c\file -> C:\a\b\...\file.
        size_t last = path.rfind('\\');
        if (last == std::string::npos || last == 0)
            return false;
        size_t previous = path.rfind('\\', last - 1);
        if (previous == std::string::npos)
            return false;
        path.replace(previous, last - previous, kBackslashEllipsis);
        return true;
    }
    // Fold the directory before "\...", C:\a\b\...\file -> C:\a\...\file.
    if (dots == 0 || path[dots - 1] != '\\')
        return false;
    size_t marker = dots - 1;
    if (marker == 0)
        return false;
    size_t before = path.rfind('\\', marker - 1);
    if (before == std::string::npos)
        return false;
    // In C:\a\b\...\file, before is 4 and marker is 6, so "\b" goes and C:\a\...\file remains.
    path.erase(before, marker - before);
    return true;
}

// Ends because steps after the first each remove a directory; the result may still be too wide.
void FitPathToWidth(HDC dc, int maxWidth, std::string& path)
{
    while (TextWidth(dc, path) > maxWidth && ShortenPathOnce(path)) {
    }
}
