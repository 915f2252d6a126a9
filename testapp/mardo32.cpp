// The scanner test program: the data source's link test as its only window,
// with a test scan offered after a good link.
#include "helptopic.h"
#include "local.h"
#include "scanner.h"
#include "scanner_test.h"

#include <owl/applicat.h>
#include <owl/framewin.h>

#include <windows.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kIconId = 100;
constexpr int kTestDialogId = 311;
// The test program's scan-parameter record is one byte shorter than the data source's.
constexpr int32_t kScanParameterRecordSize = 79;
constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 0;

int NoHelp(int)
{
    return 0;
}

class UDlgScannerTestAlong : public UDlgScannerTest {
public:
    UDlgScannerTestAlong() : UDlgScannerTest(nullptr, kTestDialogId) { standalone = 1; }

    void CmExit()
    {
        UDlgScannerTest::CmExit();
        // The last facade user closes the scanner connection.
        scanner.reset();
        PostQuitMessage(0);
    }
    void EvClose() override { CmExit(); }

    DECLARE_RESPONSE_TABLE(UDlgScannerTestAlong);
};

DEFINE_RESPONSE_TABLE1(UDlgScannerTestAlong, UDlgScannerTest)
    EV_BN_CLICKED(kIdExit, CmExit)
    // Escape and the close box end the program as Exit does.
    EV_COMMAND(IDCANCEL, CmExit)
    EV_WM_CLOSE
END_RESPONSE_TABLE

class TTestApp : public TApplication {
public:
    TTestApp() : TApplication(nullptr) {}

    void InitMainWindow() override
    {
        if (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWMINNOACTIVE)
            nCmdShow = SW_SHOWNORMAL;
        dialog = std::make_unique<UDlgScannerTestAlong>();
        if (!dialog->Create())
            return;
        auto* frame = new TFrameWindow(dialog->GetHandle());
        frame->SetIcon(kIconId);
        SetMainWindow(frame);
    }

private:
    std::unique_ptr<UDlgScannerTestAlong> dialog;
};

} // namespace

// "VeloraScan32 V4.0": 17 characters and the terminating zero. Written
// from immediate values, with no library call and no address of the
// program's data, so it answers also from a copy loaded only for this export.
extern "C" int WINAPI GetDataSourceName(char* name)
{
    if (!name)
        return 0;
    const char text[18] = {'V', 'e', 'l', 'o', 'r', 'a', 'S', 'c', 'a', 'n', '3', '2', ' ', 'V',
                           char('0' + kVersionMajor), '.', char('0' + kVersionMinor), '\0'};
    for (int i = 0; i < 18; ++i)
        name[i] = text[i];
    return 1;
}

int TestProgramMain(int showCommand)
{
    ULocal local;
    if (!local.Load())
        return 0;
    SetHelpTopicLauncher(NoHelp);
    UDlgScannerTest::SetScanParameterRecordSize(kScanParameterRecordSize);
    TTestApp app;
    app.nCmdShow = showCommand;
    return app.Run();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    return TestProgramMain(showCommand);
}
