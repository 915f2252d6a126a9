// The two run-time routines the compiler may call for block copies and
// clears; the images link no run-time library. Included once per image.
#pragma once

extern "C" void* memset(void* to, int value, unsigned int size);
extern "C" void* memcpy(void* to, const void* from, unsigned int size);
