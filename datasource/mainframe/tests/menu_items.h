// A menu's items as (command, text) pairs, for comparing with expected rows.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

using MenuItemList = std::vector<std::pair<UINT, std::string>>;

// `count` items from position `from`; all from there with -1.
inline MenuItemList MenuItems(HMENU menu, int from = 0, int count = -1)
{
    MenuItemList items;
    const int end = count < 0 ? GetMenuItemCount(menu) : from + count;
    for (int i = from; i < end; ++i) {
        char text[128] = {};
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        items.emplace_back(GetMenuItemID(menu, i), text);
    }
    return items;
}
