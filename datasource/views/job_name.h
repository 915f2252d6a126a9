// The output file name of a scan job, as the job list, the job information
// dialog, the file output options, the proof and the scan of all jobs show
// and use it.
#pragma once

#include <string>

class UScanJob;

// The job's JobName; without keepExtension a last "." followed by at most
// three characters goes, with what follows it.
std::string GetJobFileName(const UScanJob& job, bool keepExtension);
