/*
 * Opens files through Win32 and returns them in a move-only owner, whose handle the transfer
 * helpers take from Get. A failed open yields INVALID_HANDLE_VALUE, so callers test IsOpen first.
 */
#pragma once
// Owner of a Win32 file handle, closed when it goes.

#include <windows.h>

#include <utility>

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE h) : handle(h) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // Leaves the source closed, so its destructor does not close the same handle again.
    FileHandle(FileHandle&& other) noexcept
        : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}
    ~FileHandle() { Close(); }

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }
    // Resets the handle after closing, so a further call, or the destructor, does nothing.
    void Close()
    {
        if (IsOpen())
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

inline FileHandle OpenForReading(const char* path)
{
    return FileHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

inline FileHandle CreateForWriting(const char* path)
{
    return FileHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Whole transfers only: a short read or write counts as a failure.
inline bool ReadExactly(HANDLE file, void* out, DWORD bytes)
{
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with a count of 0, so the count must be tested too.
    return ReadFile(file, out, bytes, &got, nullptr) && got == bytes;
}

inline bool WriteExactly(HANDLE file, const void* data, DWORD bytes)
{
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}
