/*
 * Loads the icon per size from the resource module and edits the window's own copy of the system
 * menu, so other windows keep theirs.
 */
#include "tool_frame.h"

#include "support/support.h"

#include <utility>

void SetUpToolFrame(HWND window, int iconId)
{
    for (auto [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int size = GetSystemMetrics(metric);
        // A shared icon belongs to the system, so nobody destroys it here.
        HANDLE icon = LoadImageA(ResourceModule(), MAKEINTRESOURCEA(iconId), IMAGE_ICON, size, size, LR_SHARED);
        if (icon)
            SendMessageA(window, WM_SETICON, WPARAM(kind), reinterpret_cast<LPARAM>(icon));
    }
    if (HMENU system = GetSystemMenu(window, FALSE)) {
        for (UINT item : {SC_CLOSE, SC_MAXIMIZE, SC_SIZE, SC_MOVE})
            EnableMenuItem(system, item, MF_BYCOMMAND | MF_GRAYED);
    }
}
