// The help launcher as the dialogs reach it.
#pragma once

// Opens the help page named by string resource `stringId` (2000-2060);
// answers 0 when the id names no page. Until the help launcher is part of
// the data source every id answers 0.
int ShowHelpTopic(int stringId);

// Puts a launcher in place (null: none); answers the one in place before.
using HelpTopicLauncher = int (*)(int stringId);
HelpTopicLauncher SetHelpTopicLauncher(HelpTopicLauncher launcher);
