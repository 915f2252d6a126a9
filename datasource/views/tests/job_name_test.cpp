/*
 * Runs GetJobFileName over a table of job names, once with false for the shortened name and once
 * with true for the name unchanged.
 */
#include "job_name.h"

#include "jobs/scan_job.h"

#include <gtest/gtest.h>

namespace {

TEST(JobFileName, DropsAFinalExtensionOfUpToThreeCharacters)
{
    // A bare final dot goes too, and ".tif" leaves an empty name.
    struct Case {
        const char* name;
        const char* withoutExtension;
    } cases[] = {
        {"scan01.tif", "scan01"}, {"a.b", "a"},           {"page.jp", "page"},   {"image.tiff", "image.tiff"},
        {"photo", "photo"},       {"name.", "name"},      {"my.scan.bmp", "my.scan"}, {".tif", ""},
        {"x.y.longer", "x.y.longer"}, {"", ""},
    };
    for (const Case& c : cases) {
        UScanJob job;
        job.JobName = c.name;
        EXPECT_EQ(GetJobFileName(job, false), c.withoutExtension) << c.name;
        EXPECT_EQ(GetJobFileName(job, true), c.name) << c.name;
    }
}

} // namespace
