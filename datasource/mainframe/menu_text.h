// The command-to-text table that localises menus: for a command id, the id
// of the localised text of its menu item.
#pragma once

#include <cstdint>

struct MenuTextPair {
    int32_t commandId;
    int32_t textId;
};

// Ended by the pair (-1, -1); the first pair whose command id matches wins.
extern const MenuTextPair MenuTextTable[];

// The text id of a command's menu item; 0 when the table has none.
int32_t LookupMenuTextId(int32_t commandId);
