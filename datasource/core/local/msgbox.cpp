#include "msgbox.h"

#include "local.h"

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
                filled = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    if (out.size() > kMaxMessageLength)
        out.resize(kMaxMessageLength);
    return out;
}

void ShowMessage(const char* text)
{
    MessageBeep(MB_OK);
    ShowMessageBox(GetFocus(), text, kProductCaption, MB_OK);
}

void ShowMessageById(int textId)
{
    ShowMessage(ULocal().Text(textId).c_str());
}

void ShowMessageByIdStr(int textId, const char* str)
{
    ShowMessage(FormatLocalText(ULocal().Text(textId), str).c_str());
}

void ShowMessageWithCaption(const char* text, int captionId)
{
    std::string caption = ULocal().Text(captionId);
    MessageBeep(MB_OK);
    ShowMessageBox(GetFocus(), text, caption.c_str(), MB_OK);
}

void ShowError(int textId)
{
    ShowMessageWithCaption(ULocal().Text(textId).c_str(), kTextMsgError);
}

void ShowErrorStr(int textId, const char* str)
{
    ShowMessageWithCaption(FormatLocalText(ULocal().Text(textId), str).c_str(), kTextMsgError);
}
