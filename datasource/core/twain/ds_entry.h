// The data source's exports (C-style, stdcall, undecorated through the .def file).
#pragma once

#include "twain.h"

extern "C" TW_UINT16 WINAPI DS_Entry(TW_IDENTITY* origin, TW_UINT32 dataGroup, TW_UINT16 dat, TW_UINT16 msg,
                                     TW_MEMREF data);
extern "C" int WINAPI GetDataSourceName(char* name);

class UMyDS;
// The one data source object of the process, made when the library loads.
UMyDS& TheMyDS();
