// The job list: the scan jobs in the order they were added, one of them
// current, each writing to its own output file.
#pragma once

#include "scan_job.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

class UJobManager {
public:
    UJobManager() = default;
    ~UJobManager();
    UJobManager(const UJobManager&) = delete;
    UJobManager& operator=(const UJobManager&) = delete;

    void DeleteAll();
    UScanJob* GetCurrentJob() const { return current; }
    // Takes ownership; renames the job's file when it is used.
    void AddJob(UScanJob* job);
    void DuplicateCurrent();
    void DeleteCurrent();
    bool SetCurrent(const UScanJob* job);
    void SelectByIndex(int index);

    // Another job writes to the path (compared without case), or a file of
    // that path exists.
    bool IsFileNameUsed(const std::string& path) const;
    // A file name (without the folder) that no job and no file uses yet.
    std::string MakeUniqueFileName(const std::string& folder, const std::string& name) const;

    int Count() const { return static_cast<int>(jobs.size()); }
    // The job at a position of the list; null outside it.
    UScanJob* JobAt(int index) const;

    // While it lives, the jobs' file names are indexed, so that adding n jobs
    // costs time in proportion to n, not n squared. No job's name or folder
    // may change but through the manager meanwhile.
    class ManyJobsScope {
    public:
        explicit ManyJobsScope(UJobManager& manager);
        ~ManyJobsScope();
        ManyJobsScope(const ManyJobsScope&) = delete;
        ManyJobsScope& operator=(const ManyJobsScope&) = delete;

    private:
        UJobManager& manager_;
    };

private:
    // Upper-case full paths of the jobs, and per numbered-name pattern the
    // run of counters last found taken (decimal text without leading zeros).
    struct NameIndex {
        std::unordered_multiset<std::string> paths;
        std::unordered_map<std::string, std::pair<std::string, std::string>> takenRuns;
    };

    std::list<std::unique_ptr<UScanJob>> jobs;
    UScanJob* current = nullptr;
    std::unique_ptr<NameIndex> index;
};

// A job's output file name split into the parts that numbering works on:
// "scan003.tif" is stem "scan", digits "003", extension ".tif". The extension
// is the text from the last dot when it is at most five characters long.
struct NumberedName {
    std::string stem;
    std::string digits;
    std::string extension;
};
NumberedName SplitNumberedName(const std::string& name);

// Folder with a trailing backslash.
std::string WithTrailingBackslash(const std::string& folder);

// Ordering of queued jobs by priority: bubble sort, equal jobs keep order.
using JobCompare = int (*)(const UScanJob* a, const UScanJob* b);
void SortJobsByPriority(UScanJob** jobs, int count, JobCompare compare);
int CompareForMultiFrame(const UScanJob* a, const UScanJob* b);
int CompareFileOutput(const UScanJob* a, const UScanJob* b);
uint32_t FileOutputKey(const UScanJob& job);
uint32_t LensKey(const UScanJob& job);
