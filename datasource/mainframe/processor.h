// The outside image-processing kit and program as the main frame uses them.
#pragma once

#include <string>

bool ProcessorInstalled();
// Releases the main frame's use of the processing kit.
void CloseProcessingKit();
std::string ProcessorOutputFolder();
// Hands the program's query function (it is the TWAIN host) to the binding;
// answers the mode it reads, -1 when it cannot be read.
int SetProcessorHostQuery(void* query);
