// The outside image-processing kit and program as the main frame uses them.
#pragma once

bool ProcessorInstalled();
// Releases the main frame's use of the processing kit.
void CloseProcessingKit();
// Hands the program's query function (it is the TWAIN host) to the binding;
// answers the mode it reads, -1 when it cannot be read.
int SetProcessorHostQuery(void* query);
