// The toolchain's miniport DDK headers in a user-mode program (the stand-in,
// the class driver stand-in and their tests): the kernel types they expect
// from the kernel's own headers are given here.
#pragma once

#include <windows.h>

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;
typedef CONST CHAR* PCCHAR;
#ifndef _NTDDK_
#define _NTDDK_
#endif
#include <ddk/miniport.h>
#include <ddk/srb.h>
#include <ddk/scsi.h>
