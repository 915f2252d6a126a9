// The help launcher as the dialogs reach it.
#pragma once

// Opens the help page named by string resource `stringId` (2000-2060)
// through the launcher in place; answers 0 when the id names no page, and
// every id answers 0 while no launcher is in place (the data source puts
// the help launcher there when its library loads).
int OpenHelpTopic(int stringId);

// Puts a launcher in place (null: none); answers the one in place before.
using HelpTopicLauncher = int (*)(int stringId);
HelpTopicLauncher SetHelpTopicLauncher(HelpTopicLauncher launcher);
