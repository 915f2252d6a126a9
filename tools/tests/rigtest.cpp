/*
 * Adds two integers in a stdcall export for tests to call.
 */
#include <windows.h>

extern "C" int __stdcall RigAdd(int a, int b)
{
    return a + b;
}
