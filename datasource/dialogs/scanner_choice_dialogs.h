// Which scanner to use: the choice among the Still Image scanners (394) and
// the SCSI / USB question (314, shown by nothing in this system).
#pragma once

#include "udialog.h"

#include "udrecords.h"

#include <owl/listbox.h>

#include <cstdint>

enum : int {
    kIdSelectScannerDialog = 394,
    kIdScannerInterfaceDialog = 314,
};

class UDlgSelectScanner : public UDialog {
public:
    UDlgSelectScanner(TWindow* parent, TResId resId = kIdSelectScannerDialog, TModule* module = nullptr);

    void SetupWindow() override;

    // The driver's device list, copied in by the owner before the run.
    UdDeviceList enumRecord{};
    // The row preselected at the next run and chosen at the last; shared by
    // every use in the process.
    static int32_t SelectedIndex;

    // The device count of a list as the driver gave it, clamped to 0..7.
    static int DeviceCount(const UdDeviceList& list);
    // Texts of a list entry, cut at their 64 characters.
    static std::string DeviceDescription(const UdDeviceList& list, int index);
    static std::string DeviceName(const UdDeviceList& list, int index);

    DECLARE_RESPONSE_TABLE(UDlgSelectScanner);

private:
    void CmOk();
    void ListFocused();
    void TakeSelection();

    TListBox* list;
};

class UDlgScannerInterface : public UDialog {
public:
    UDlgScannerInterface(TWindow* parent, TResId resId = kIdScannerInterfaceDialog, TModule* module = nullptr);

    void SetupWindow() override;

    // 2 SCSI, 4 USB.
    int32_t interfaceType = 2;

    DECLARE_RESPONSE_TABLE(UDlgScannerInterface);

private:
    void CmScsi();
    void CmUsb();

    TRadioButton* scsiButton;
    TRadioButton* usbButton;
};
