/*
 * Looks up localised texts by id, fills in a value where one is given, and shows the result
 * through ShowMessageBox with a beep.
 */
#include "msgbox.h"

#include "local.h"

void ShowMessage(const char* text)
{
    MessageBeep(MB_OK);
    ShowMessageBox(GetFocus(), text, kProductCaption, MB_OK);
}

void ShowMessageById(int textId)
{
    // The temporary string lives until the whole statement ends, so the pointer stays valid while
    // the box is open.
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
