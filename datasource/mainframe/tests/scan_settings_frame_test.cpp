// The scan-setting dialogs on the real main frame's current job, each run
// through its command's protocol: the job's values in, the dialog worked as
// a user would, the values back only after OK.
#include "frame_fixture.h"
#include "scan_settings_owners.h"

namespace {

class ScanSettingsOnFrame : public MainFrameTest {};

TEST_F(ScanSettingsOnFrame, EachDialogStoresOnlyAfterOk)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UScanJob* job = frame->GetCurrentJob();
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(MainFrameServices().GetCurrentJob(), job);
    scan_settings_test::RunOwnerCases(*job);
}

} // namespace
