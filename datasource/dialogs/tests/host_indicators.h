// For tests: opens this process's data source as a TWAIN host would, so the
// dialogs ask the real TWAIN layer whether the host wants indicators.
#pragma once

#include "ds_entry.h"
#include "umyds.h"

#include <cstring>

// Opens the source in its constructor and closes it in its destructor, so the host exists for the
// object's life. The constructor cannot report a failure; a test asks Ready() before it relies on
// the setting.
class HostIndicators {
public:
    // An ordinary host that turns CAP_INDICATORS on or off.
    explicit HostIndicators(bool indicators) : HostIndicators("Vesk Test", "Test", "Test Host", indicators) {}
    HostIndicators(const char* manufacturer, const char* family, const char* product, bool indicators)
    {
        // The frame is registered before the open request, which goes through it, and withdrawn
        // after the close request for the same reason.
        UMyDS::SetMainFrame(&frame_);
        host_.Id = 1;
        // The copies are unbounded, so each name must fit a TW_STR32 field: at most 33 characters
        // and the terminator.
        std::strcpy(host_.Manufacturer, manufacturer);
        std::strcpy(host_.ProductFamily, family);
        std::strcpy(host_.ProductName, product);
        TW_IDENTITY source{};
        opened_ = TheMyDS().Entry(&host_, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) == TWRC_SUCCESS;
        if (opened_)
            set_ = SetIndicators(indicators);
    }
    ~HostIndicators()
    {
        TW_IDENTITY source{};
        if (opened_) {
            // Indicators are turned back on while the source is still open, so a false setting
            // does not stay behind for a later user of the same data source object.
            SetIndicators(true);
            TheMyDS().Entry(&host_, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        }
        UMyDS::SetMainFrame(nullptr);
    }
    // A copy would close the source a second time, and the registered frame belongs to this
    // object.
    HostIndicators(const HostIndicators&) = delete;
    HostIndicators& operator=(const HostIndicators&) = delete;

    bool Ready() const { return opened_ && set_; }

private:
    bool SetIndicators(bool on)
    {
        TW_CAPABILITY cap{};
        cap.Cap = CAP_INDICATORS;
        cap.ConType = TWON_ONEVALUE;
        // GHND gives a movable, zeroed block. It is unlocked before the call so that the source
        // can lock it itself, and it remains the caller's to free after MSG_SET, whether the
        // request succeeded or not.
        cap.hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
        value->ItemType = TWTY_BOOL;
        value->Item = on ? 1 : 0;
        GlobalUnlock(cap.hContainer);
        bool ok = TheMyDS().Entry(&host_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap) == TWRC_SUCCESS;
        GlobalFree(cap.hContainer);
        return ok;
    }

    // Opening and closing go through the main frame's steps; nothing else is asked.
    class OpenOnlyFrame : public UDsMainFrame {
    public:
        bool InitMainFrame() override { return true; }
        bool BuildMainUi(unsigned short) override { return false; }
        bool HideMainUi() override { return true; }
        bool CloseSource() override { return true; }
        bool PreProcessMsg(MSG&) override { return false; }
        void EnableToolWindows(bool) override {}
        bool GetProductName(std::string&) override { return false; }
        bool GetCaptionName(std::string&) override { return false; }
        bool IsNetworkMode() override { return false; }
        void SetHostProcessorMode(int) override {}
        int SetIpmHostCallback(void*) override { return -1; }
        UDsJob* GetCurrentJob() override { return nullptr; }
        UDsScanEngine* GetScanManager() override { return nullptr; }
        UDsScanner* GetScanner() override { return nullptr; }
    };

    OpenOnlyFrame frame_;
    TW_IDENTITY host_{};
    // Both flags start false: after a failed open Ready() is false and the destructor sends no
    // close.
    bool opened_ = false;
    bool set_ = false;
};
