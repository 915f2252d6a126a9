// GANDOR32.EXE and the older SETUP.EXE: the wizard that installs the suite.
#include "wizard.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int)
{
    if (previous)
        return 0;
#ifdef SETUP_OLDER_BUILD
    return RunSetup(instance, commandLine, true);
#else
    return RunSetup(instance, commandLine, false);
#endif
}
