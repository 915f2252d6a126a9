// Removes what an uninstall log lists. Per section the files File0.. below
// NumOfFiles, the program items Group/Item, the groups and folders left empty
// (never the Windows or system folder), then the log and the Uninstall entry;
// the uninstaller's own file (own) goes at the next start of Windows.
// 1 when there is no log.
#pragma once

#include <string>

int Uninstall(const std::string& own, const std::string& ini);
