// uninstal.exe: removes what uninstal.ini beside it lists (uninstall.h).
#include "uninstall.h"

#include <windows.h>

int main()
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string own = self;
    return Uninstall(own, own.substr(0, own.find_last_of('\\')) + "\\uninstal.ini");
}
