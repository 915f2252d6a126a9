/*
 * Offers two stdcall arithmetic functions under unmangled C names.
 */
#include <windows.h>

extern "C" int __stdcall ProbeAdd(int a, int b)
{
    return a + b;
}

extern "C" int __stdcall ProbeTwice(int a)
{
    return 2 * a;
}
