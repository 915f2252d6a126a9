// The dialog commands on the real dialogs, worked from inside their own
// message loop: the values in, OK copies back, Cancel changes nothing, and
// the two warnings with their show-again flags.
#include "colour_header.h"
#include "dlgenhance.h"
#include "file_dialog_driver.h"
#include "frame_fixture.h"
#include "modal_driver.h"

#include "dlgnotice.h"
#include "image/image.h"
#include "dlgpreview.h"
#include "scan_settings_ids.h"
#include "settings_dialog_ids.h"
#include "udialog.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dialog_user;

// Both warnings use this id for their "never show" box, and ticking it clears the ShowAgain flag
// of the warning that was shown.
constexpr int kNeverShowBox = 24902;

// The commands open real modal dialogs, and DispatchCommand returns only when they close. Each
// test therefore hands over its clicks beforehand through Run or a ModalDriver of its own.
class DialogCommands : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // Real dialogs need a display. The skip leaves SetUp here, so the test body does not run
        // and the null frame and job are not used.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
    }
    // Sends the command with the steps working the dialog it opens.
    LRESULT Run(int32_t id, const ModalDriver::Steps& steps, bool* ran = nullptr)
    {
        // The driver has to exist before the command is sent, because the command blocks in the
        // dialog's message loop and the steps are carried out from inside it.
        ModalDriver driver(steps);
        const LRESULT result = frame->DispatchCommand(id);
        // A caller that passes ran decides for itself whether a dialog was due. Without it, a
        // dialog that never appears is a failure; otherwise a command that opened nothing could
        // pass.
        if (ran)
            *ran = driver.Ran();
        else
            EXPECT_TRUE(driver.Ran()) << id;
        return result;
    }
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
};

// One row describes a dialog by the job's state before it, the clicks made in it and the job
// fields it may change. afterOk lists the expected values in the order in which fields returns
// them.
struct DialogCase {
    const char* name;
    int32_t id;
    std::function<void(UScanJob&)> prepare;
    ModalDriver::Steps change;  // changes something; the case ends it with OK or Cancel
    std::function<std::vector<int32_t>(const UScanJob&)> fields;
    std::vector<int32_t> afterOk;
};

TEST_F(DialogCommands, OkCopiesBackAndCancelChangesNothing)
{
    auto fieldsOf = [](std::initializer_list<int32_t UScanJob::*> members) {
        // The list is copied into a vector because the array behind an initializer_list is gone
        // after the call, while the returned reader lives on in the table.
        std::vector<int32_t UScanJob::*> list(members);
        return [list](const UScanJob& j) {
            std::vector<int32_t> values;
            for (auto member : list)
                values.push_back(j.*member);
            return values;
        };
    };
    const std::vector<DialogCase> cases = {
        {"focus", 1110, [](UScanJob& j) { j.DocFocus = 1; }, [](HWND d) { Click(d, IDC_FOCUS_OFF); },
         fieldsOf({&UScanJob::DocFocus}), {0}},
        {"lens", 1060, [](UScanJob& j) { j.LensControl = 1063; }, [](HWND d) { Click(d, IDC_LENS_AUTO); },
         fieldsOf({&UScanJob::LensControl}), {1061}},
        {"unsharp preset 1491 keeps the weight", 1487,
         [](UScanJob& j) {
             // Starting from the custom filter with a weight of 77 shows that choosing a preset
             // changes the filter and leaves the stored weight alone.
             j.FilterID = 1493;
             j.UsmWeight = 77;
         },
         [](HWND d) { Click(d, IDC_USM_HIGH + 1); }, fieldsOf({&UScanJob::FilterID, &UScanJob::UsmWeight}),
         {1491, 77}},
        {"unsharp custom weight", 1487,
         [](UScanJob& j) {
             // The reverse case: a preset is active, and choosing custom must bring over both
             // filter 1493 and the typed weight.
             j.FilterID = 1491;
             j.UsmWeight = 50;
         },
         [](HWND d) {
             Click(d, IDC_USM_CUSTOM);
             Type(d, IDC_USM_EDIT, "120", true);
         },
         fieldsOf({&UScanJob::FilterID, &UScanJob::UsmWeight}), {1493, 120}},
        {"special scan mode", 1246, [](UScanJob& j) { j.ScanMode = 1248; },
         [](HWND d) { Click(d, IDC_MODE_FIRST + 3); }, fieldsOf({&UScanJob::ScanMode}), {1250}},
        {"lamp", 1070,
         [](UScanJob& j) {
             // The automatic setting starts switched on, so the single click switches it off, and
             // the typed density must keep its minus sign.
             j.AutoLampDensity = 1;
             j.ScanLampDensity = 20;
         },
         [](HWND d) {
             Click(d, IDC_LAMP_AUTO);
             Type(d, IDC_LAMP_EDIT, "-35", true);
         },
         fieldsOf({&UScanJob::AutoLampDensity, &UScanJob::ScanLampDensity}), {0, -35}},
    };
    for (const DialogCase& c : cases) {
        // Cancel and OK run from the same prepared state. The clicks are identical up to the last
        // one, so any difference comes from the closing button alone.
        for (bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? " OK" : " Cancel"));
            c.prepare(*job);
            const std::vector<int32_t> before = c.fields(*job);
            // The command answers 1 for Cancel too, so its result tells that the dialog ran and
            // not that something changed.
            EXPECT_EQ(Run(c.id, [&](HWND d) {
                c.change(d);
                Click(d, ok ? kIdOk : kIdCancel);
            }), 1);
            EXPECT_EQ(c.fields(*job), ok ? c.afterOk : before);
        }
    }
}

TEST_F(DialogCommands, MonitorGammaLeavesMasterAndGray)
{
    // Master and gray get values of their own, so a dialog that copied back all five entries from
    // defaults, or from one channel, would be noticed.
    frame->monitorGamma.At(3) = 111;
    frame->monitorGamma.At(4) = 222;
    frame->monitorGamma.At(0) = 150;
    EXPECT_EQ(Run(1007, [](HWND d) {
        Click(d, 22261);
        Type(d, IDC_GAMMA_EDIT_RED, "1.8", true);
        Click(d, kIdCancel);
    }), 1);
    EXPECT_EQ(frame->monitorGamma.At(0), 150);
    EXPECT_EQ(Run(1007, [](HWND d) {
        Click(d, 22261);
        Type(d, IDC_GAMMA_EDIT_RED, "1.8", true);
        Click(d, kIdOk);
    }), 1);
    // The text 1.8 is stored in hundredths as 180.
    EXPECT_EQ(frame->monitorGamma.At(0), 180);
    EXPECT_EQ(frame->monitorGamma.At(3), 111);
    EXPECT_EQ(frame->monitorGamma.At(4), 222);
}

TEST_F(DialogCommands, PreferencesAreWrittenAtOnceAfterOk)
{
    frame->keepPreviewImage = 0;
    const std::string file = frame->GetSettingsFile(false);
    // The frame holds 0 for this setting, so a 7 that is still in the file after Cancel proves
    // that nothing was written.
    WritePrivateProfileStringA("Setting", "KeepPreviewImage", "7", file.c_str());
    EXPECT_EQ(Run(1040, [](HWND d) {
        Click(d, 22212);
        Click(d, kIdCancel);
    }), 1);
    EXPECT_EQ(frame->keepPreviewImage, 0);
    EXPECT_EQ(GetPrivateProfileIntA("Setting", "KeepPreviewImage", -1, file.c_str()), 7);
    // The cancelled click must not linger: the dialog opens again with 0, and one click makes it
    // 1.
    EXPECT_EQ(Run(1040, [](HWND d) {
        Click(d, 22212);
        Click(d, kIdOk);
    }), 1);
    EXPECT_EQ(frame->keepPreviewImage, 1);
    EXPECT_EQ(GetPrivateProfileIntA("Setting", "KeepPreviewImage", -1, file.c_str()), 1);
    // The version has to be written along with the setting, since a settings file without a
    // version of at least 1 is ignored when read. It is compared as a number, so its count of
    // decimals does not matter.
    char version[32] = {};
    GetPrivateProfileStringA("Setting", "ControlVersion", "", version, sizeof version, file.c_str());
    EXPECT_EQ(std::stod(version), 1.0);
}

TEST_F(DialogCommands, CustomPreviewSizeAlignedRight)
{
    fake.scanner.area = TRect(0, 0, 10200, 14040);
    // The custom size takes its width and height from this rectangle, 3600 by 6000, and the
    // alignment then only moves it.
    frame->previewRect = TRect(0, 0, 3600, 6000);
    frame->previewAlignId = 22223;
    frame->previewSizeId = 1011;
    EXPECT_EQ(Run(1019, [](HWND d) {
        Click(d, 22224);
        Click(d, kIdCancel);
    }), 1);
    EXPECT_EQ(frame->previewSizeId, 1011);
    EXPECT_EQ(frame->previewAlignId, 22223);
    EXPECT_EQ(Run(1019, [](HWND d) {
        Click(d, 22224);
        Click(d, kIdOk);
    }), 1);
    EXPECT_EQ(frame->previewSizeId, 1019);
    EXPECT_EQ(frame->previewAlignId, 22224);
    // Right alignment puts the right edge on the bed's edge at 10200, so the left edge is 10200 -
    // 3600 = 6600; the size is unchanged.
    EXPECT_EQ(frame->previewRect, TRect(6600, 0, 10200, 6000));
}

TEST_F(DialogCommands, JobResetWarningAndItsShowAgainFlag)
{
    // The flag is static and outlives the test, so it is saved here and put back at the end;
    // otherwise later tests would run without the warning.
    const int32_t saved = UDlgMessage::ShowAgain;
    UDlgMessage::ShowAgain = 1;
    fake.scanner.transparencyUnit = true;
    // Duplicates the job, because the reset warning belongs to a list with several jobs. The copy
    // becomes the current one.
    frame->DispatchCommand(1223);
    // Cancel refuses the change.
    EXPECT_EQ(Run(1272, [](HWND d) { Click(d, kIdCancel); }), 0);
    EXPECT_EQ(job->Original, kOriginalFlatbed);
    // OK with "never show" ticked changes every job and clears the flag.
    EXPECT_EQ(Run(1272, [](HWND d) {
        Click(d, kNeverShowBox);
        Click(d, kIdOk);
    }), 1);
    // This is the first job and no longer the current one, so its change shows that the command
    // reaches beyond the current job.
    EXPECT_EQ(job->Original, kOriginalTransmissive);
    EXPECT_EQ(UDlgMessage::ShowAgain, 0);
    // Not shown again: the next change needs no answer.
    bool ran = true;
    // No dialog is expected, so ran is passed to keep its absence from counting as a failure. If
    // one did appear, the steps would cancel it and the result would not be 1.
    EXPECT_EQ(Run(1271, [](HWND d) { Click(d, kIdCancel); }, &ran), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(job->Original, kOriginalFlatbed);
    UDlgMessage::ShowAgain = saved;
}

TEST_F(DialogCommands, FrameHolderWarningShownWhileItsFlagIsOn)
{
    const int32_t saved = UDlgNoFrame::ShowAgain;
    UDlgNoFrame::ShowAgain = 1;
    bool ran = false;
    {
        // Each driver lives in its own block, so the first is gone before the second warning is
        // tried.
        ModalDriver driver([](HWND d) {
            Click(d, kNeverShowBox);
            Click(d, kIdOk);
        });
        frame->WarnFrameHolderNotFound(frame);
        ran = driver.Ran();
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(UDlgNoFrame::ShowAgain, 0);
    {
        // The first answer cleared the flag, so this driver should find no dialog to work.
        ModalDriver driver([](HWND d) { Click(d, kIdOk); });
        frame->WarnFrameHolderNotFound(frame);
        ran = driver.Ran();
    }
    EXPECT_FALSE(ran);
    UDlgNoFrame::ShowAgain = saved;
}

TEST_F(DialogCommands, ScannerInformationShowsTheScannersTexts)
{
    fake.scanner.vendor = "VESK";
    fake.scanner.product = "Velora 4800";
    fake.scanner.firmware = "1.07";
    fake.scanner.driverVersion = "4.71";
    fake.scanner.transport = "USBSCAN";
    fake.scanner.deviceId = "0011223344556677";
    fake.scanner.area = TRect(0, 0, 10200, 14040);
    fake.scanner.maxResolution = 9600;
    // The second pass has no base resolution, the divisor of the size in inches, and must show
    // zeros instead of dividing by it.
    for (int base : {1200, 0}) {
        SCOPED_TRACE(base);
        fake.scanner.baseResolution = base;
        std::vector<std::string> shown;
        EXPECT_EQ(Run(1232, [&](HWND d) {
            // The texts are collected while the dialog is open, since its controls are gone once
            // the command returns.
            for (int i = 0; i <= 8; ++i)
                shown.push_back(Text(d, IDC_INFO_VALUE_FIRST + i));
            Click(d, kIdOk);
        }), 1);
        // A dialog that never opened would leave the list empty, so the count is asserted before
        // the entries are indexed.
        ASSERT_EQ(shown.size(), 9u);
        EXPECT_EQ(shown[0], "VESK");
        EXPECT_EQ(shown[1], "Velora 4800");
        EXPECT_EQ(shown[2], "1.07");
        EXPECT_EQ(shown[3], "4.71");
        EXPECT_EQ(shown[4], "USBSCAN");
        // 10200 / 1200 = 8.5, 14040 / 1200 = 11.7; no base resolution shows 0.
        EXPECT_EQ(shown[5].substr(0, 12), base ? "8.500/11.700" : "0.000/0.000 ");
        EXPECT_EQ(shown[6].substr(0, 5), "9600 ");
        EXPECT_EQ(shown[8], "0011223344556677");
    }
}

// Preview with Ctrl on a frame holder reuses the preview for detection; a
// plain gray preview holds no frame, so the warning comes while its flag is
// on, and the job list keeps its one job.
TEST_F(DialogCommands, HolderWithNothingDetectedWarns)
{
    RawImageHeader header = ColourHeader(300, 400, 50);
    auto* image = new UImage();
    ASSERT_TRUE(image->Create(header));
    // One value in every byte gives an even gray with no edges in which a frame could be found.
    std::vector<uint8_t> line(size_t(header.bytesPerLine), 128);
    for (int y = 0; y < header.lines; ++y)
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    // The frame takes over the new image and hands back the one it held, which is then the
    // caller's to delete.
    delete frame->SwapPreviewImage(image, false);
    job->Original = kOriginalFrameHolder;
    // The frame asks this function for key states, so Ctrl can be simulated without a keyboard.
    frame->keyDown = [](int key) { return key == VK_CONTROL; };
    const int32_t saved = UDlgNoFrame::ShowAgain;
    UDlgNoFrame::ShowAgain = 1;
    bool ran = false;
    EXPECT_EQ(Run(1930, [](HWND d) { Click(d, kIdOk); }, &ran), 1);
    EXPECT_TRUE(ran);
    EXPECT_EQ(frame->GetJobManager()->Count(), 1);
    EXPECT_EQ(frame->previewTaken, 1);
    UDlgNoFrame::ShowAgain = saved;
}

// Answers message boxes with Cancel in place of the user, so a command that asks something cannot
// halt the run.
int CancelEveryBox(HWND, const char*, const char*, UINT)
{
    return IDCANCEL;
}

// Walks the menu depth first and appends the id of each command found, keeping those already in
// the list.
void CollectIds(HMENU menu, std::vector<int32_t>& ids)
{
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // An item that opens a submenu has no command of its own, so its contents are collected
        // and the item itself is skipped.
        if (HMENU sub = GetSubMenu(menu, i)) {
            CollectIds(sub, ids);
            continue;
        }
        const UINT id = GetMenuItemID(menu, i);
        // Separators report 0, and GetMenuItemID reports -1 where there is no id; neither can be
        // sent as a command.
        if (id != 0 && id != UINT(-1))
            ids.push_back(int32_t(id));
    }
}

// Every item of the main menu and every id the tool windows send reaches a
// handler (dialogs it opens are cancelled); only the refusals the commands
// name answer 0.
TEST_F(DialogCommands, EveryCommandIdReachesItsHandler)
{
    SetMessageBoxHook(CancelEveryBox);
    fake.scanner.transparencyUnit = true;
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
    ASSERT_NE(menu, nullptr);
    std::vector<int32_t> ids;
    CollectIds(menu, ids);
    DestroyMenu(menu);
    // Guards against passing on an almost empty menu, where the loop below would have little to
    // check.
    EXPECT_GT(ids.size(), 40u);
    // Control panel, job list and preview window.
    for (int32_t id : {1940, 1941, 1942, 1950, 1960, 1961, 1962, 1963, 1970, 1971, 2046, 1820, 1821, 1822, 1823,
                       1824, 1825, 1826, 1827, 1870, 1880, 1881, 1882, 1883, 1884, 1885, 1886, 1930, 1931, 1932})
        ids.push_back(id);
    // The enhancement dialog answers 0 when cancelled.
    auto refused = [](int32_t id) { return id >= 1881 && id <= 1886; };
    std::vector<int32_t> unhandled;
    for (int32_t id : ids) {
        // The help page goes to the browser, Exit to the host, and the about
        // window takes the mouse; each is covered where it is built.
        if (id == 1231 || id == 1933 || id == 1234)
            continue;
        // This command opens the system's file dialog, which needs a driver of its own to press
        // Cancel.
        if (id == 1224) {
            FileDialogDriver cancel(3530, [](const FileDialogWindows& w) { w.PressCancel(); });
            if (frame->DispatchCommand(id) == 0)
                unhandled.push_back(id);
            EXPECT_TRUE(cancel.Ran());
            continue;
        }
        // The enhancement dialog sets up a status box and its pages before
        // itself: it is the one cancelled.
        ModalDriver driver([](HWND d) {
            if (auto* enhance = dynamic_cast<UDlgEnhance*>(CurrentEnhanceDialog))
                d = enhance->GetHandle();
            Click(d, kIdCancel);
            // Some dialogs may not close on the click. The cancel command is then posted and not
            // sent, so the dialog handles it in its own loop after these steps have returned.
            if (IsWindow(d))
                PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
        const LRESULT result = frame->DispatchCommand(id);
        // Records a mismatch in either direction: an ordinary id that answers 0, or an enhancement
        // id that answers something else.
        if ((result != 0) == refused(id))
            unhandled.push_back(id);
        // The remaining commands expect a current job, so the loop ends if one of them has left
        // none.
        if (!frame->GetCurrentJob())
            break;
    }
    EXPECT_TRUE(unhandled.empty()) << ::testing::PrintToString(unhandled);
    // An unknown id must answer 0; otherwise a non-zero answer above would prove nothing about a
    // handler.
    EXPECT_EQ(frame->DispatchCommand(4999), 0);
}

} // namespace
