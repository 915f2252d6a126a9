// For tests: records every message box of the data source instead of showing it.
#pragma once

#include "msgseam.h"

#include <string>
#include <vector>

struct CapturedBox {
    std::string text;
    std::string caption;
    UINT flags;
};

// Captures share one list, and a new one empties it. Nested captures must end in reverse order, or
// the wrong hook is put back.
class MessageBoxCapture {
public:
    MessageBoxCapture() { previous_ = SetMessageBoxHook(Record); Boxes().clear(); }
    ~MessageBoxCapture() { SetMessageBoxHook(previous_); }
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    const std::vector<CapturedBox>& boxes() const { return Boxes(); }
    void clear() { Boxes().clear(); }

private:
    static std::vector<CapturedBox>& Boxes()
    {
        // Static because the hook is a plain function pointer and Record has no object to store
        // into.
        static std::vector<CapturedBox> boxes;
        return boxes;
    }
    static int Record(HWND, const char* text, const char* caption, UINT flags)
    {
        Boxes().push_back({text ? text : "", caption ? caption : "", flags});
        // Answers as if OK was pressed, so the calling code goes on without waiting.
        return IDOK;
    }
    MessageBoxHook previous_;
};
