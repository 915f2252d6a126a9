// A library that only carries a version resource (or none), to stand in for
// an engine file of another version.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
