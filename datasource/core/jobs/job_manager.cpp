/*
 * Owns the scan jobs with one of them current, gives added jobs output names free of clashes with
 * other jobs and existing files, and orders arrays of jobs by priority. AddJob asks IsFileNameUsed
 * about the wanted path and, if it is taken, has MakeUniqueFileName count the name's number on
 * until a free one turns up. Paths are compared as upper-case text, by walking the list or, while
 * a ManyJobsScope lives, through an index that adding and deleting keep in step. Sorting touches
 * only the caller's pointer array.
 */
#include "job_manager.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

constexpr char kEmptyNameBase[] = "VESK0";
constexpr size_t kMaxExtensionLength = 5;  // the dot and up to four characters

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The counter is kept as decimal text, so a digit group of any length counts
// on without overflow.
std::string NextNumber(std::string digits)
{
    // Nines turn to zero from the right and the carry lands on the next digit: "199" gives "200",
    // "009" gives "010", and "999" grows to "1000".
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i == 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[i - 1];
    return digits;
}

// The number zero-padded to the width; never cut to it.
std::string PadNumber(const std::string& digits, size_t width)
{
    // The minimum keeps one digit of an all-zero text, so "000" gives "0"; the digits must not be
    // empty.
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    const std::string number = digits.substr(first);
    return number.size() >= width ? number : std::string(width - number.size(), '0') + number;
}

// Numeric order of decimal texts without leading zeros.
bool NumberBelow(const std::string& a, const std::string& b)
{
    // Length decides first, so "9" is below "10"; leading zeros would break this.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string FullPathKey(const UScanJob& job)
{
    return Upper(WithTrailingBackslash(job.JobPath) + job.JobName);
}

}  // namespace

std::string WithTrailingBackslash(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '\\')
        return folder;
    return folder + '\\';
}

NumberedName SplitNumberedName(const std::string& name)
{
    NumberedName parts;
    std::string rest = name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= kMaxExtensionLength) {
        parts.extension = name.substr(dot);
        rest = name.substr(0, dot);
    }
    size_t digitsStart = rest.size();
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(rest[digitsStart - 1])))
        --digitsStart;
    parts.stem = rest.substr(0, digitsStart);
    parts.digits = rest.substr(digitsStart);
    return parts;
}

UJobManager::~UJobManager()
{
    DeleteAll();
}

UJobManager::ManyJobsScope::ManyJobsScope(UJobManager& manager) : manager_(manager)
{
    manager_.index = std::make_unique<NameIndex>();
    for (const auto& job : manager_.jobs)
        manager_.index->paths.insert(FullPathKey(*job));
}

UJobManager::ManyJobsScope::~ManyJobsScope()
{
    manager_.index.reset();
}

void UJobManager::DeleteAll()
{
    jobs.clear();
    current = nullptr;
    // The index is emptied, not dropped, since the scope that made it may still live.
    if (index)
        *index = NameIndex{};
}

UScanJob* UJobManager::JobAt(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return std::next(jobs.begin(), index)->get();
}

bool UJobManager::IsFileNameUsed(const std::string& path) const
{
    const std::string wanted = Upper(path);
    if (index) {
        if (index->paths.count(wanted))
            return true;
        return FileExists(path);
    }
    for (const auto& job : jobs) {
        if (Upper(WithTrailingBackslash(job->JobPath) + job->JobName) == wanted)
            return true;
    }
    return FileExists(path);
}

std::string UJobManager::MakeUniqueFileName(const std::string& folder,
                                            const std::string& name) const
{
    std::string base = kEmptyNameBase;
    std::string extension;
    std::string counter = "0";
    size_t width = 0;
    if (!name.empty()) {
        const NumberedName parts = SplitNumberedName(name);
        base = parts.stem;
        extension = parts.extension;
        // "scan003.tif" starts at 004, the number after its own; "scan.tif" has none and starts as
        // "scan0.tif".
        if (!parts.digits.empty()) {
            counter = NextNumber(parts.digits);
            width = parts.digits.size();
        }
    }
    const std::string dir = WithTrailingBackslash(folder);
    // Counters of a run found taken before are taken still: jobs are only
    // added while the index lives.
    const std::string start = PadNumber(counter, 0);
    std::pair<std::string, std::string>* run = nullptr;
    if (index) {
        // Width is part of the pattern because "scan01" and "scan001" are different files.
        const std::string pattern = Upper(dir + base) + '|' + Upper(extension) + '|' + std::to_string(width);
        run = &index->takenRuns[pattern];
        // A start inside the taken run or just after it skips the run: with 1 to 5 taken, 3 and 6
        // both go on at 6, while 8 opens a new run.
        const bool joins = !run->second.empty() && !NumberBelow(start, run->first) &&
                           !NumberBelow(NextNumber(run->second), start);
        if (joins)
            counter = NextNumber(run->second);
        else
            *run = {start, ""};
    }
    for (;; counter = NextNumber(counter)) {
        const std::string candidate = base + PadNumber(counter, width) + extension;
        if (!IsFileNameUsed(dir + candidate))
            return candidate;
        if (run)
            run->second = PadNumber(counter, 0);
    }
}

void UJobManager::AddJob(UScanJob* job)
{
    // The name is settled before the job enters the list, where it would otherwise clash with
    // itself.
    if (IsFileNameUsed(WithTrailingBackslash(job->JobPath) + job->JobName))
        job->JobName = MakeUniqueFileName(job->JobPath, job->JobName);
    jobs.emplace_back(job);
    current = job;
    if (index)
        index->paths.insert(FullPathKey(*job));
}

void UJobManager::DuplicateCurrent()
{
    if (!current)
        return;
    auto copy = std::make_unique<UScanJob>(*current);
    copy->JobName = MakeUniqueFileName(copy->JobPath, copy->JobName);
    AddJob(copy.release());
}

void UJobManager::DeleteCurrent()
{
    if (jobs.size() < 2 || !current)
        return;
    auto it = std::find_if(jobs.begin(), jobs.end(),
                           [this](const auto& job) { return job.get() == current; });
    if (it == jobs.end())
        return;
    // The neighbour is chosen while the iterator is still valid: the previous job, or the next
    // when the first one goes.
    current = it == jobs.begin() ? std::next(it)->get() : std::prev(it)->get();
    if (index) {
        // Erasing through the iterator removes one entry; erasing by key would drop equal paths of
        // other jobs too.
        auto found = index->paths.find(FullPathKey(**it));
        if (found != index->paths.end())
            index->paths.erase(found);
        // The deleted job's number may be free again, so the remembered runs no longer hold.
        index->takenRuns.clear();
    }
    jobs.erase(it);
}

bool UJobManager::SetCurrent(const UScanJob* job)
{
    // Compares addresses without reading the job passed in, so an unknown or null pointer gives
    // false and leaves the current job as it was.
    for (const auto& j : jobs) {
        if (j.get() == job) {
            current = j.get();
            return true;
        }
    }
    return false;
}

void UJobManager::SelectByIndex(int index)
{
    if (UScanJob* job = JobAt(index))
        current = job;
}

namespace {

// The three keys occupy separate bit ranges, so in the sum file output outweighs the lens, and the
// lens the top edge, as long as the top edge stays within 0 to 1048575.
constexpr uint32_t kFileOutputKey = 251658240;  // 15 << 24
constexpr uint32_t kNormalLensKey = 15728640;   // 15 << 20
constexpr uint32_t kTopEdgeBase = 1048575;      // (1 << 20) - 1

int CompareKeys(uint32_t a, uint32_t b)
{
    // The larger key comes first, hence the reversed signs.
    if (a < b)
        return 1;
    return a > b ? -1 : 0;
}

uint32_t TopEdgeKey(const UScanJob& job)
{
    // A smaller top gives a larger key, so areas nearer the top go first: 0 gives 1048575, 1000
    // gives 1047575.
    return kTopEdgeBase - static_cast<uint32_t>(job.ScanRect.top);
}

}  // namespace

uint32_t FileOutputKey(const UScanJob& job)
{
    return job.ScanToFile ? kFileOutputKey : 0;
}

uint32_t LensKey(const UScanJob& job)
{
    return job.UsesHighPowerLens() ? 0 : kNormalLensKey;
}

int CompareForMultiFrame(const UScanJob* a, const UScanJob* b)
{
    return CompareKeys(FileOutputKey(*a) + LensKey(*a) + TopEdgeKey(*a),
                       FileOutputKey(*b) + LensKey(*b) + TopEdgeKey(*b));
}

int CompareFileOutput(const UScanJob* a, const UScanJob* b)
{
    return CompareKeys(FileOutputKey(*a), FileOutputKey(*b));
}

void SortJobsByPriority(UScanJob** jobs, int count, JobCompare compare)
{
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j + 1 < count - i; ++j) {
            if (compare(jobs[j], jobs[j + 1]) > 0)
                std::swap(jobs[j], jobs[j + 1]);
        }
    }
}
