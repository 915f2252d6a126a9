// The localised texts of the menus and the check marks of the Windows menu.
#include "velora_control.h"

#include "local/local.h"
#include "main_ui.h"
#include "menu_text.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"

namespace {

enum : int {
    kTextDpi = 20261,         // "PopResolutionDpi"
    kTextNoHolder = 24924,    // "NoHolder"
    kWindowsMenuPosition = 4,
    kFirstNegativeItem = 1281,
    kTransmissiveItem = 1272,
};

bool IsResolutionItem(UINT id)
{
    // 1305 is left out and gets its text from the table like an ordinary command.
    return (id >= 1291 && id <= 1304) || (id >= 1306 && id <= 1346);
}

std::string ItemText(HMENU menu, int position)
{
    // A text of more than 255 characters is cut to fit.
    char text[256] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// Only the text changes: the state, the command and the pop-up stay.
void SetItemText(HMENU menu, int position, const std::string& text)
{
    SetMenuItemText(menu, UINT(position), true, text);
}

void CheckShown(HMENU menu, UINT item, TWindow* window)
{
    // A missing window leaves the check mark as it stands; a minimised one counts as not shown and
    // loses it.
    if (!window || !window->GetHandle())
        return;
    CheckMenuItem(menu, item, MF_BYCOMMAND | (IsIconic(window->GetHandle()) ? MF_UNCHECKED : MF_CHECKED));
}

} // namespace

// Walks the menu and its pop-ups by recursion. Run it once per loaded menu: the dpi word is
// appended to the text already there, so a second run would add it twice.
void UVeloraControl::LocalizeMenu(HMENU menu)
{
    if (!menu)
        return;
    ULocal local;
    const std::string dpi = local.Text(kTextDpi);
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        HMENU popup = GetSubMenu(menu, position);
        const UINT id = GetMenuItemID(menu, position);
        // Separators have the id 0 and no text to replace.
        if (!popup && id == 0)
            continue;
        std::string text;
        if (popup) {
            // A pop-up has no command id of its own, so its text is looked up under the id of its
            // first item less one: a pop-up that starts with 1281 is found under 1280. A new first
            // item in a pop-up therefore changes which text it gets.
            const int first = int(GetMenuItemID(popup, 0));
            const int32_t textId = LookupMenuTextId(first - 1);
            if (textId > 0 && local.GetText(textId, text)) {
                if (first == kFirstNegativeItem && Scanner().UsesFilmHolder())
                    text += local.Text(kTextNoHolder);
                SetItemText(menu, position, text);
            }
            LocalizeMenu(popup);
        } else if (IsResolutionItem(id)) {
            // The number comes from the menu itself, so an item with the text 4800 keeps it and
            // gains a space and the dpi word.
            SetItemText(menu, position, ItemText(menu, position) + " " + dpi);
        } else {
            const int32_t textId = LookupMenuTextId(int32_t(id));
            if (textId > 0 && local.GetText(textId, text)) {
                if (id == kTransmissiveItem && Scanner().UsesFilmHolder())
                    text += local.Text(kTextNoHolder);
                SetItemText(menu, position, text);
            }
        }
    }
}

void UVeloraControl::UpdateWindowMenuChecks()
{
    HMENU windows = mainMenu ? GetSubMenu(mainMenu, kWindowsMenuPosition) : nullptr;
    if (!windows)
        return;
    // These command ids pair each menu item with its window; a window that does not exist is
    // passed as null.
    CheckShown(windows, 2074, controlPanel);
    CheckShown(windows, 2075, jobListWindow);
    CheckShown(windows, 2076, infoWindow);
}
