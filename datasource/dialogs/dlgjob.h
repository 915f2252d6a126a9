// The job information dialog: a read-only summary of every setting of one
// scan job in three columns of values beside their labels.
#pragma once

#include "settings_dialog_ids.h"
#include "udialog.h"

#include "jobs/scan_job.h"

#include <owl/controls.h>

#include <string>

class UDlgJob : public UDialog {
public:
    UDlgJob(TWindow* parent, TResId resId = IDD_JOB_INFO, TModule* module = nullptr);

    void SetJob(const UScanJob& other) { job = other; }
    void SetupWindow() override;

    DECLARE_RESPONSE_TABLE(UDlgJob);

private:
    // The localised words, or their English defaults.
    struct Words {
        std::string none, disabled, applied, width, height, master, red, green, blue, inch, dpi;
    };

    std::string InputOutputColumn(const Words& w) const;
    std::string ToneColumn(const Words& w) const;
    std::string EnhancementColumn(const Words& w) const;
    std::string OriginalText() const;

    UScanJob job;
    TStatic* jobName;
    TStatic* columns[3];
};
