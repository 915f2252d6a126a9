// The built-in answers of the main frame's seams: the scanner facade, the
// scan engine and the dialogs.
#include "main_services.h"
#include "mainframe_services.h"

#include "dlgscanstatus.h"
#include "dlgtime.h"
#include "facade_scanner.h"
#include "file_dialogs.h"
#include "scanner_choice_dialogs.h"
#include "scanner_test.h"

#include "engine_link.h"

#include <algorithm>

namespace {

// The search box: dialog 304 without Abort, shown while the object lives.
class StatusBox : public UMainStatusBox {
public:
    // When Create fails the object lives on without a window, so a caller still gets a box it can
    // use.
    StatusBox(HWND parent, int textId) : box(TWindow::GetWindowPtr(parent))
    {
        box.hideAbort = 1;
        if (!box.Create())
            return;
        box.ShowStatus(1);
        box.SetTextById(textId);
    }
    void ShowBar(bool on) override
    {
        // The flag is stored even without a window; only the repaint needs a handle.
        box.showProgressBar = on ? 1 : 0;
        if (box.GetHandle())
            box.Invalidate(true);
    }
    void SetProgress(int percent) override { box.SetProgress(percent, 0); }

private:
    UDlgScanStatus box;
};

class BuiltInDialogs : public UMainDialogs {
public:
    std::unique_ptr<UMainStatusBox> ShowStatus(HWND parent, int textId) override
    {
        return std::make_unique<StatusBox>(parent, textId);
    }
    int RunScannerTest(HWND owner) override
    {
        UDlgScannerTest dialog(TWindow::GetWindowPtr(owner));
        return dialog.Execute();
    }
    bool SelectScanner(HWND owner, const std::vector<ScannerDevice>& devices, int& index) override
    {
        UDlgSelectScanner dialog(TWindow::GetWindowPtr(owner));
        dialog.enumRecord.size = sizeof dialog.enumRecord;
        // At most kDeviceListSlots devices go into the fixed-size record. Devices past that are
        // not offered, and the loop below runs by this clipped count, not by the vector's size.
        dialog.enumRecord.count = static_cast<int32_t>(std::min<size_t>(devices.size(), kDeviceListSlots));
        for (int i = 0; i < dialog.enumRecord.count; ++i) {
            // lstrcpynA cuts a text that is too long and still ends it with a null, so a long
            // description cannot run past its slot.
            lstrcpynA(dialog.enumRecord.descriptions[i], devices[i].description.c_str(),
                      sizeof dialog.enumRecord.descriptions[i]);
            lstrcpynA(dialog.enumRecord.names[i], devices[i].name.c_str(), sizeof dialog.enumRecord.names[i]);
        }
        // On Cancel the caller's index stays as it was. The choice is read from a static member,
        // so it has to be fetched right after this Execute.
        if (dialog.Execute() != IDOK)
            return false;
        index = UDlgSelectScanner::SelectedIndex;
        return true;
    }
    bool AskLoadFile(HWND owner, std::string& path, bool& append) override
    {
        return AskJobListToLoad(owner, path, append);
    }
    bool AskSaveFile(HWND owner, std::string& path, bool& allJobs) override
    {
        return AskJobListToSave(owner, path, allJobs);
    }
    bool AskFileOptions(HWND owner, UFileOptionRequest& request) override
    {
        TOpenSaveDialog::TData data(0, request.filter.c_str(), request.initialFolder.c_str(),
                                    request.defaultExtension.c_str(), request.filterIndex);
        data.FileName = request.fileName;
        // The dialog works on a local quality and on data, and the request is written only after
        // OK. Cancel therefore leaves the request exactly as the caller filled it.
        int quality = request.jpegQuality;
        if (AskProofImageFile(owner, data, quality) != IDOK)
            return false;
        request.path = data.FileName;
        request.filterIndex = data.FilterIndex;
        request.jpegQuality = quality;
        return true;
    }
    std::unique_ptr<TWindow> CreateScanTimeWindow(TWindow* parent, bool show) override
    {
        // Null means the window could not be created, so callers have to test the result.
        // SW_SHOWNOACTIVATE shows it without taking the activation from the current window.
        auto window = std::make_unique<UDlgTime>(parent);
        if (!window->Create())
            return nullptr;
        if (show)
            window->ShowWindow(SW_SHOWNOACTIVATE);
        return window;
    }
};

class BuiltInFactory : public UMainFactory {
public:
    std::unique_ptr<UMainScanner> MakeScanner() override { return MakeFacadeScanner(); }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override
    {
        return MakeEngine();
    }
    UMainDialogs& Dialogs() override { return dialogs; }

private:
    BuiltInDialogs dialogs;
};

BuiltInFactory builtIn;
// Not owned: an installed factory has to outlive its use here, until another one or null replaces
// it.
UMainFactory* installed = nullptr;

} // namespace

void SetMainFactory(UMainFactory* factory)
{
    installed = factory;
}

UMainFactory& GetMainFactory()
{
    // Evaluated at each call, so a reference kept from before SetMainFactory still names the
    // former factory.
    return installed ? *installed : builtIn;
}
