// For the job list window's tests, pictures and benchmark: the window at the
// layout's client size (377 x 163) at a fixed place on the screen, created,
// with the jobs of a job manager loaded; null when it could not be created.
#pragma once

#include "jobs/job_manager.h"
#include "uwndjoblist.h"

#include <windows.h>

#include <memory>

inline std::unique_ptr<UWndJobList> ShowJobList(UJobManager& jobs)
{
    auto window = std::make_unique<UWndJobList>(nullptr, "Scan Job List");
    RECT outer{0, 0, 377, 163};
    AdjustWindowRectEx(&outer, window->Attr.Style, FALSE, window->Attr.ExStyle);
    window->Attr.X = 40;
    window->Attr.Y = 40;
    window->Attr.W = outer.right - outer.left;
    window->Attr.H = outer.bottom - outer.top;
    if (!window->Create())
        return nullptr;
    window->LoadJobs(jobs);
    return window;
}
