// Values typed in the control panel reach the current job through the real
// main frame, and the frame's timers correct them later; the panel's buttons
// change the job.
#include "control_panel_fixture.h"

namespace {

class ControlPanelCommands : public ControlPanel {
protected:
    void SetUp() override
    {
        ControlPanel::SetUp();
        if (IsSkipped())
            return;
        SetDispatchLog(nullptr);
    }
    void Fire(UINT id) { SendMessageA(frame->GetHandle(), WM_TIMER, id, 0); }
};

TEST_F(ControlPanelCommands, TypedLevelsAreCorrectedByTheirTimers)
{
    Make();
    UScanJob* job = frame->GetCurrentJob();
    job->ScanMode = kModeGray;
    job->Shadow.At(4) = 40;
    job->Highlight.At(4) = 200;
    Type(3010, "0.05");
    EXPECT_EQ(job->Gamma.At(4), 5);
    Fire(102);
    EXPECT_EQ(job->Gamma.At(4), 10);
    Type(3011, "30");
    Fire(100);
    EXPECT_EQ(job->Highlight.At(4), 41);
    Type(3011, "300");
    Fire(100);
    EXPECT_EQ(job->Highlight.At(4), 255);
}

TEST_F(ControlPanelCommands, ChannelAndAutoButtonsChangeTheJob)
{
    Make();
    UScanJob* job = frame->GetCurrentJob();
    job->ScanMode = kModeRgb;
    job->AutoAdjust = 0;
    for (int id : {1961, 1962, 1963, 1960}) {
        panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
        EXPECT_EQ(job->ActiveChannel, id == 1960 ? 3 : id - 1961);
    }
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(1950, BN_CLICKED), reinterpret_cast<LPARAM>(Control(1950)));
    EXPECT_EQ(job->AutoAdjust, 1);
}

} // namespace
