/*
 * Checks a list of scan jobs: how names are made unique, which job is current after adding,
 * copying, deleting or selecting, and how jobs are ordered by priority. The naming tests use a
 * temporary folder, because a name counts as used if a job in the list has that path or a file
 * with it is on disk. Jobs are created on the heap and handed to the manager, which makes the
 * newest one current. The sorting tests work on plain arrays of pointers and need no manager.
 */
#include "jobs/job_manager.h"

#include "ini_fixture.h"
#include "job_test_services.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class JobManager : public ::testing::Test {
protected:
    void Touch(const char* name) { files.Touch(name); }

    // Returns a raw pointer that the callers pass on to AddJob and do not delete themselves. After
    // a delete through the manager, the pointer to that job must not be used again.
    UScanJob* Job(const char* name, const std::string& path)
    {
        auto* job = new UScanJob;
        job->JobName = name;
        job->JobPath = path;
        return job;
    }
    UScanJob* Job(const char* name) { return Job(name, folder); }

    // Must be declared before folder, whose initializer calls files.path(). Members are
    // constructed in the order of declaration.
    TempFolder files;
    const std::string folder = files.path();
    UJobManager manager;
};

TEST_F(JobManager, UniqueNamesCountUpTheDigitGroup)
{
    // The name changes even when it is free: scan003.tif gives scan004.tif. The digits before the
    // extension go up by one and keep their leading zeros, and a name without digits gets 0. An
    // ending as long as .longext is not taken as an extension, so the digit goes after it. Digit
    // groups too long for a 64-bit integer still count up.
    struct Case {
        const char* name;
        const char* unique;
    } cases[] = {
        {"scan003.tif", "scan004.tif"}, {"scan.tif", "scan0.tif"},   {"", "VESK00"},
        {"photo.jpeg", "photo0.jpeg"},  {"scan9.tif", "scan10.tif"}, {"scan099", "scan100"},
        {"a.b.tiff", "a.b0.tiff"},      {"x.longext", "x.longext0"},
        {"big99999999999999999999999.tif", "big100000000000000000000000.tif"},
        {"n0099.tif", "n0100.tif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.MakeUniqueFileName(folder, c.name), c.unique) << c.name;
    // The folder gets its backslash when it lacks one.
    Touch("scan004.tif");
    // With scan004.tif on disk the count goes on to 005. Joining folder and name without a
    // backslash would miss that file and return 004.
    EXPECT_EQ(manager.MakeUniqueFileName(folder.substr(0, folder.size() - 1), "scan003.tif"),
              "scan005.tif");
}

TEST_F(JobManager, AddedJobsGetFreeNames)
{
    manager.AddJob(Job("vesk0.tif"));
    // The first vesk0.tif kept its name because it was free. A taken name is renumbered and the
    // job is still added.
    manager.AddJob(Job("vesk0.tif"));
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "vesk1.tif");
    manager.AddJob(Job("vesk1.tif"));
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "vesk2.tif");
    // Names are compared without regard to case, so this job blocks scan1.tif and the next one
    // becomes scan2.tif.
    manager.AddJob(Job("SCAN1.TIF"));
    manager.AddJob(Job("scan1.tif"));
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "scan2.tif");
    // The same name in another folder is free; a file on disk is not.
    manager.AddJob(Job("vesk0.tif", folder + "other\\"));
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "vesk0.tif");
    Touch("disk5.tif");
    manager.AddJob(Job("disk5.tif"));
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "disk6.tif");
    EXPECT_EQ(manager.Count(), 7);
    EXPECT_TRUE(manager.IsFileNameUsed(folder + "VESK2.tif"));
    EXPECT_FALSE(manager.IsFileNameUsed(folder + "vesk3.tif"));
}

// Adding many jobs under the index names each exactly as adding them one by
// one does: gaps, files on disk, case, and names freed by a deletion.
TEST_F(JobManager, ManyJobsGetTheNamesOfSingleAdds)
{
    Touch("a2.tif");
    // The third a0.tif skips a2.tif on disk and becomes a3.tif. After a5.tif is added, the next
    // a0.tif fills the gap at 4 and the one after it goes to 6. A1.TIF counts up from its own
    // number, finds 2 to 6 taken and becomes A7.TIF.
    const struct Step {
        const char* name;  // null: delete the current job
        const char* named;
    } kSteps[] = {
        {"a0.tif", "a0.tif"}, {"a0.tif", "a1.tif"}, {"a0.tif", "a3.tif"}, {"a5.tif", "a5.tif"},
        {"a0.tif", "a4.tif"}, {"a0.tif", "a6.tif"}, {"A1.TIF", "A7.TIF"}, {"b.tif", "b.tif"},
        {"b.tif", "b0.tif"},  {"b.tif", "b1.tif"},  {nullptr, nullptr},   {"b.tif", "b1.tif"},
        {"a0.tif", "a8.tif"},
    };
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "one by one");
        UJobManager jobs;
        // Held by pointer so that the scope can end before the manager does. Declared after jobs,
        // it is also destroyed first.
        std::unique_ptr<UJobManager::ManyJobsScope> scope;
        if (indexed)
            scope = std::make_unique<UJobManager::ManyJobsScope>(jobs);
        for (const Step& step : kSteps) {
            if (!step.name) {
                jobs.DeleteCurrent();
                continue;
            }
            jobs.AddJob(Job(step.name));
            EXPECT_EQ(jobs.GetCurrentJob()->JobName, step.named) << step.name;
        }
        // An add after the scope has ended must still see the names given inside it, so a0.tif now
        // gets 9. In the plain run the pointer is empty and this does nothing.
        scope.reset();
        jobs.AddJob(Job("a0.tif"));
        EXPECT_EQ(jobs.GetCurrentJob()->JobName, "a9.tif");
    }
}

TEST_F(JobManager, DuplicateTakesNextFreeNumber)
{
    manager.AddJob(Job("scan7.tif"));
    manager.DuplicateCurrent();
    EXPECT_EQ(manager.GetCurrentJob()->JobName, "scan8.tif");
    EXPECT_EQ(manager.Count(), 2);

    // Each manager looks at its own list alone: scan7.tif is free here although the first manager
    // has a job of that name in the same folder.
    UJobManager second;
    second.AddJob(Job("scan7.tif"));
    Touch("scan8.tif");
    second.DuplicateCurrent();
    EXPECT_EQ(second.GetCurrentJob()->JobName, "scan9.tif");

    UJobManager third;
    UScanJob* original = Job("scan99.tif");
    // A value other than the default, to show that the settings go into the copy, which is a
    // separate object.
    original->Brightness = 33;
    third.AddJob(original);
    third.DuplicateCurrent();
    EXPECT_EQ(third.GetCurrentJob()->JobName, "scan100.tif");
    EXPECT_NE(third.GetCurrentJob(), original);
    EXPECT_EQ(third.GetCurrentJob()->Brightness, 33);
    EXPECT_EQ(original->JobName, "scan99.tif");

    UJobManager empty;
    empty.DuplicateCurrent();
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(JobManager, DeleteCurrentKeepsOneJobAndPicksANeighbour)
{
    UScanJob* a = Job("a.tif");
    UScanJob* b = Job("b.tif");
    UScanJob* c = Job("c.tif");
    manager.AddJob(a);
    // The last remaining job cannot be deleted this way. DeleteAll is what empties the list.
    manager.DeleteCurrent();
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.GetCurrentJob(), a);

    manager.AddJob(b);
    manager.AddJob(c);
    manager.SelectByIndex(0);
    manager.DeleteCurrent();  // the first: the second becomes current
    EXPECT_EQ(manager.GetCurrentJob(), b);
    EXPECT_EQ(manager.JobAt(0), b);
    // The list has closed up after the first deletion, so index 1 is now c.
    manager.SelectByIndex(1);
    manager.DeleteCurrent();  // the last: the one before
    EXPECT_EQ(manager.GetCurrentJob(), b);
    EXPECT_EQ(manager.Count(), 1);
}

TEST_F(JobManager, DeleteOfMiddleJobSelectsThePreviousOne)
{
    UScanJob* a = Job("a.tif");
    manager.AddJob(a);
    manager.AddJob(Job("b.tif"));
    manager.AddJob(Job("c.tif"));
    manager.SelectByIndex(1);
    manager.DeleteCurrent();
    // With neighbours on both sides the one before is chosen. The next one is taken if the first
    // job goes.
    EXPECT_EQ(manager.GetCurrentJob(), a);
    EXPECT_EQ(manager.JobAt(1)->JobName, "c.tif");
}

TEST_F(JobManager, SelectionOnlyWithinTheList)
{
    UScanJob* a = Job("a.tif");
    UScanJob* b = Job("b.tif");
    manager.AddJob(a);
    manager.AddJob(b);
    // Never added to the list, so SetCurrent must refuse it and leave the selection as it was.
    UScanJob stranger;
    EXPECT_FALSE(manager.SetCurrent(&stranger));
    EXPECT_EQ(manager.GetCurrentJob(), b);
    EXPECT_TRUE(manager.SetCurrent(a));
    EXPECT_EQ(manager.GetCurrentJob(), a);
    // With two jobs, 2 is just past the end. Indexes out of range are ignored rather than clamped.
    manager.SelectByIndex(2);
    manager.SelectByIndex(-1);
    EXPECT_EQ(manager.GetCurrentJob(), a);
    manager.SelectByIndex(1);
    EXPECT_EQ(manager.GetCurrentJob(), b);
    EXPECT_EQ(manager.JobAt(2), nullptr);

    manager.DeleteAll();
    EXPECT_EQ(manager.GetCurrentJob(), nullptr);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(JobManager, PrioritySortPutsFilesNormalLensAndTopEdgeFirst)
{
    TestScanner scanner;  // high-power lens for 1600 dpi frames inside (1000,1000)-(5000,5000)
    UScanJob host1, host2, file1, highLens, file2;
    host1.ScanRect = TRect(0, 3000, 100, 3100);
    host2.ScanRect = TRect(0, 1000, 100, 1100);
    file1.ScanToFile = 1;
    file1.ScanRect = TRect(0, 5000, 100, 5100);
    file2.ScanToFile = 1;
    file2.ScanRect = TRect(0, 5000, 100, 5100);
    highLens.LensControl = kLensHighPower;
    highLens.ScanRect = TRect(1000, 1200, 1100, 1300);
    // Larger keys sort earlier: the lens key of 0 puts highLens behind the host jobs.
    EXPECT_EQ(LensKey(highLens), 0u);
    EXPECT_EQ(LensKey(host1), 15728640u);
    EXPECT_EQ(FileOutputKey(file1), 251658240u);

    UScanJob* multi[] = {&host1, &highLens, &file1, &host2, &file2};
    SortJobsByPriority(multi, 5, CompareForMultiFrame);
    // The files lead although their top edge of 5000 is the largest. Then host2 at 1000 comes
    // before host1 at 3000, and highLens is last in spite of its top edge of 1200. The two files
    // tie and keep their order.
    const UScanJob* expected[] = {&file1, &file2, &host2, &host1, &highLens};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(multi[i], expected[i]) << i;

    UScanJob* byFile[] = {&host1, &file1, &highLens, &file2, &host2};
    SortJobsByPriority(byFile, 5, CompareFileOutput);
    // This comparison looks at file output alone, so the three other jobs tie. The sort must be
    // stable to keep them in their input order.
    const UScanJob* stable[] = {&file1, &file2, &host1, &highLens, &host2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(byFile[i], stable[i]) << i;
    EXPECT_EQ(CompareFileOutput(&host1, &host2), 0);
    EXPECT_EQ(CompareFileOutput(&host1, &file1), 1);
    EXPECT_EQ(CompareFileOutput(&file1, &host1), -1);
}

}  // namespace
