/*
 * Both routines work byte by byte from the low address up, so a zero size writes nothing and
 * memcpy needs ranges that don't overlap.
 */
#include "miniport_runtime.h"

extern "C" void* memset(void* to, int value, unsigned int size)
{
    auto* p = static_cast<unsigned char*>(to);
    while (size--)
        *p++ = static_cast<unsigned char>(value);
    return to;
}

extern "C" void* memcpy(void* to, const void* from, unsigned int size)
{
    auto* d = static_cast<unsigned char*>(to);
    auto* s = static_cast<const unsigned char*>(from);
    while (size--)
        *d++ = *s++;
    return to;
}
