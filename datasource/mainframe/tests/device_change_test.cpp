// Scanner arrival and removal, the device re-check timer and the Tab key.
#include "uwndpreview.h"
#include "frame_fixture.h"
#include "uwndcontrol.h"

#include <dbt.h>

namespace {

using DeviceChange = MainFrameTest;

TEST_F(DeviceChange, ModelWithoutDeviceHandlingIgnoresTheMessage)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Opening the frame may already have shown status boxes, so the count is compared with this
    // one and not with zero.
    const int boxes = fake.dialogState.statusBoxes;
    // The message is answered with 1 even when the model ignores it.
    EXPECT_EQ(SendMessageA(frame->GetHandle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), 1);
    EXPECT_FALSE(frame->IsDeviceChangePending());
    EXPECT_EQ(fake.dialogState.statusBoxes, boxes);
}

TEST_F(DeviceChange, RecheckReopensTheScannerAfterTheTimer)
{
    fake.scanner.handlesDeviceChange = true;
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Opening the frame has already opened the scanner, so the re-check is measured from here.
    const int opens = fake.scanner.opens;
    EXPECT_EQ(SendMessageA(frame->GetHandle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0), 1);
    EXPECT_TRUE(frame->IsDeviceChangePending());
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 1);
    // A second message while pending keeps the one box.
    SendMessageA(frame->GetHandle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 1);

    // The re-check hangs on a window timer, which runs only while messages are dispatched.
    // PeekMessageA with a short sleep is used because a blocking wait could not honour the five
    // second limit.
    const DWORD start = GetTickCount();
    MSG msg;
    while (frame->IsDeviceChangePending() && GetTickCount() - start < 5000) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        else
            Sleep(10);
    }
    EXPECT_FALSE(frame->IsDeviceChangePending());
    // The re-check must not come sooner than 1.5 seconds after the messages. The unsigned
    // difference stays right when the tick count wraps.
    EXPECT_GE(GetTickCount() - start, 1500u);
    // Two messages lead to a single reopening.
    EXPECT_EQ(fake.scanner.opens, opens + 1);
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
}

TEST_F(DeviceChange, RecheckThatCannotReopenStaysPending)
{
    fake.scanner.handlesDeviceChange = true;
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Set after Open, so the first opening works and the one in the re-check fails.
    fake.scanner.failOpens = -1;
    SendMessageA(frame->GetHandle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    // Calling the timer handler directly avoids the wait. The status box goes away even though the
    // change stays pending.
    frame->EvTimer(kTimerDeviceRecheck);
    EXPECT_TRUE(frame->IsDeviceChangePending());
    EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
}

TEST_F(DeviceChange, TabTogglesOncePerPress)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    UWndControl tool(frame, "tool");
    ASSERT_TRUE(tool.Create());
    // The frame keeps a bare pointer to a window on this test's stack, so it is cleared at the end
    // before the window is destroyed.
    frame->controlPanel = &tool;
    frame->uiShown = 1;
    MSG down{frame->GetHandle(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    MSG up{frame->GetHandle(), WM_KEYUP, VK_TAB, 0, 0, {}};
    frame->PreProcessMsg(down);
    EXPECT_TRUE(IsIconic(tool.GetHandle()));
    // A second key-down without a key-up between them is a repeat and must not toggle again; the
    // key-up below arms the next press.
    frame->PreProcessMsg(down);  // held key repeats
    EXPECT_TRUE(IsIconic(tool.GetHandle()));
    frame->PreProcessMsg(up);
    frame->PreProcessMsg(down);
    EXPECT_FALSE(IsIconic(tool.GetHandle()));
    // With uiShown at 0, Tab leaves the panel alone, so it stays restored.
    frame->uiShown = 0;
    frame->PreProcessMsg(up);
    frame->PreProcessMsg(down);
    EXPECT_FALSE(IsIconic(tool.GetHandle()));
    frame->controlPanel = nullptr;
}

TEST_F(DeviceChange, DialogParentIsThePreviewWindowWhenThere)
{
    UVeloraControl* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetDialogParent(), frame->GetHandle());
    UWndPreview preview(frame, "preview");
    ASSERT_TRUE(preview.Create());
    frame->previewWindow = &preview;
    // The preview window takes precedence over the frame; clearing the pointer afterwards keeps
    // the frame from using a destroyed window.
    EXPECT_EQ(frame->GetDialogParent(), preview.GetHandle());
    frame->previewWindow = nullptr;
}

TEST(PreviewRect, FixedSizesCentredAtTheTop)
{
    const TRect area(0, 0, 10200, 14040);
    struct Case {
        int id;
        TRect expected;
    };
    // Size 1011 is 3600 wide, so its left edge is (10200 - 3600) / 2 = 3300. Size 1017 is 9921
    // wide and leaves 279, whose half is rounded down to 139.
    const Case cases[] = {
        {1011, {3300, 0, 6900, 6000}},
        {1015, {0, 0, 10200, 14040}},  // Legal is cut to the bed
        {1016, {0, 0, 10200, 14040}},
        {1017, {139, 0, 10060, 14031}},
        {1018, {0, 0, 10200, 14040}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(UVeloraControl::ComputePreviewRect(k.id, area), k.expected) << k.id;
}

} // namespace
