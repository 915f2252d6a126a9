// A picture of the whole screen for a reviewer: the preview window over the
// real main frame and the scanner information dialog opened by its command
// over it. Captured into a BMP file in the current folder (the host script
// makes a PNG picture of it) and some of its pixels are checked.
#include "modal_driver.h"
#include "preview_window_fixture.h"
#include "scan_settings_ids.h"
#include "screen_capture.h"
#include "udialog.h"

namespace {

using screen_capture::Capture;

class CommandPictures : public PreviewWindowTest {};

TEST_F(CommandPictures, SettingDialogOverTheWindows)
{
    Make();
    SetDispatchLog(nullptr);
    fake.scanner.vendor = "VESK";
    fake.scanner.product = "Velora 4800";
    fake.scanner.baseResolution = 1200;
    Capture screen;
    RECT dialogRect{}, previewRect{};
    bool shot = false;
    {
        ModalDriver driver([&](HWND d) {
            ShowWindow(d, SW_SHOW);
            RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            GetWindowRect(d, &dialogRect);
            GetWindowRect(window->GetHandle(), &previewRect);
            screen = screen_capture::CaptureScreen({window->GetHandle(), d});
            shot = screen_capture::WriteBmp(screen, "command_dialog.bmp");
            dialog_user::Click(d, kIdOk);
        });
        EXPECT_EQ(frame->DispatchCommand(1232), 1);
        EXPECT_TRUE(driver.Ran());
    }
    ASSERT_TRUE(shot);
    // The dialog's face inside its frame and the preview window's caption
    // are drawn over the desktop.
    ASSERT_LT(dialogRect.right, screen.width);
    const uint32_t desktop = screen.At(screen.width - 2, screen.height - 2);
    EXPECT_NE(screen.At(dialogRect.left + 6, dialogRect.bottom - 6), desktop);
    EXPECT_NE(screen.At((dialogRect.left + dialogRect.right) / 2, dialogRect.bottom - 6), desktop);
    EXPECT_NE(screen.At(previewRect.left + 30, previewRect.top + 8), desktop);
}

} // namespace
