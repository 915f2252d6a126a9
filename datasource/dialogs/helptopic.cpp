/*
 * Help requests pass through one replaceable function pointer, which is null until a launcher is
 * set.
 */
#include "helptopic.h"

namespace {

HelpTopicLauncher Launcher = nullptr;

} // namespace

int OpenHelpTopic(int stringId)
{
    return Launcher ? Launcher(stringId) : 0;
}

HelpTopicLauncher SetHelpTopicLauncher(HelpTopicLauncher launcher)
{
    HelpTopicLauncher previous = Launcher;
    Launcher = launcher;
    return previous;
}
