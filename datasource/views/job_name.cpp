/*
 * Cuts a short extension off a job's name: "SCAN.TIF" gives "SCAN", while "A.TIFF" stays whole.
 */
#include "job_name.h"

#include "jobs/scan_job.h"

std::string GetJobFileName(const UScanJob& job, bool keepExtension)
{
    std::string name = job.JobName;
    if (keepExtension)
        return name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 4)
        name.erase(dot);
    return name;
}
