/*
 * Routes message boxes through one replaceable function pointer and fills a value into a localised
 * text without using it as a printf format.
 */
#include "msgseam.h"

namespace {

int RealMessageBox(HWND owner, const char* text, const char* caption, UINT flags)
{
    return MessageBoxExA(owner, text, caption, flags, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

MessageBoxHook currentHook = RealMessageBox;

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = currentHook;
    // Null restores the real box, so currentHook can be called without a check.
    currentHook = hook ? hook : RealMessageBox;
    return previous;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT flags)
{
    return currentHook(owner, text, caption, flags);
}

std::string FormatLocalText(const std::string& format, const char* str)
{
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < format.size() && out.size() < kMaxMessageLength; ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char next = format[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next == 's' && !filled) {
                out += str ? str : "";
                // A later "%s" stays as text, and percent signs inside str are not looked at
                // again.
                filled = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    // The loop tests the length before a step, so a long str can still overshoot.
    if (out.size() > kMaxMessageLength)
        out.resize(kMaxMessageLength);
    return out;
}
