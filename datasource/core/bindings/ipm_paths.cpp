/*
 * Stateless helpers: one reads the program path through the Windows profile API, the others cut,
 * extend or test path strings.
 */
#include "ipm_paths.h"

#include <windows.h>

std::string ReadIpmPath()
{
    char path[MAX_PATH];
    // A value longer than the buffer is cut to fit and still zero-terminated.
    GetProfileStringA(kIpmSection, kIpmPathKey, kIpmNone, path, sizeof path);
    return path;
}

std::string FolderOfPath(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

std::string WithBackslash(std::string text)
{
    if (text.empty() || text.back() != '\\')
        text += '\\';
    return text;
}

bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
