/*
 * Runs two small choice dialogs, one for picking a scanner from an enumerated list and one for
 * picking the interface type. The scanner dialog builds its rows from enumRecord during
 * SetupWindow, so the record must be filled before the window is set up. Its choice is kept in the
 * static SelectedIndex, while the interface dialog keeps its choice in interfaceType.
 */
#include "scanner_choice_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum : int {
    kIdScannerList = 3640,
    kIdScsi = 3630,
    kIdUsb = 3631,
    kCaptionSelectScanner = 25007,   // "SelectScanner"
    kCaptionInterface = 24038,       // "DlgTitleSelectCard"
    kInterfaceScsi = 2,
    kInterfaceUsb = 4,
};

constexpr char kRowFormat[] = "#%d  %s";

} // namespace

// Shared by all instances, so the next dialog opens with the row chosen last.
int32_t UDlgSelectScanner::SelectedIndex = 0;

int UDlgSelectScanner::DeviceCount(const UdDeviceList& list)
{
    // The count is limited to the slots of the record, so a wrong value cannot lead past its
    // arrays; a negative one counts as 0.
    return std::clamp<int>(list.count, 0, kDeviceListSlots);
}

std::string UDlgSelectScanner::DeviceDescription(const UdDeviceList& list, int index)
{
    if (index < 0 || index >= DeviceCount(list))
        return {};
    const char* text = list.descriptions[index];
    // A description that fills its slot may have no terminator, so the length is bounded by the
    // slot size.
    return std::string(text, strnlen(text, sizeof list.descriptions[index]));
}

std::string UDlgSelectScanner::DeviceName(const UdDeviceList& list, int index)
{
    if (index < 0 || index >= DeviceCount(list))
        return {};
    const char* text = list.names[index];
    return std::string(text, strnlen(text, sizeof list.names[index]));
}

DEFINE_RESPONSE_TABLE1(UDlgSelectScanner, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_LBN_SETFOCUS(kIdScannerList, ListFocused)
END_RESPONSE_TABLE

UDlgSelectScanner::UDlgSelectScanner(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), list(new TListBox(this, kIdScannerList))
{
}

void UDlgSelectScanner::SetupWindow()
{
    UDialog::SetupWindow();
    SetLocalizedCaption(kCaptionSelectScanner);
    CenterOnScreen();
    list->ClearList();
    const int count = DeviceCount(enumRecord);
    for (int i = 0; i < count; ++i) {
        char row[96];
        // Rows are numbered from 1 although indexes start at 0; a long description is cut to fit
        // the row.
        std::snprintf(row, sizeof row, kRowFormat, i + 1, DeviceDescription(enumRecord, i).c_str());
        list->AddString(row);
    }
    list->SetSelIndex(SelectedIndex);
}

// With no row selected the first row is taken, so an owner never reads the
// list box's error answer as a row.
void UDlgSelectScanner::TakeSelection()
{
    const int row = list->GetSelIndex();
    SelectedIndex = row >= 0 ? row : 0;
}

void UDlgSelectScanner::CmOk()
{
    // The row is read while the list box still exists, before the base class closes the dialog.
    TakeSelection();
    TDialog::CmOk();
}

void UDlgSelectScanner::ListFocused()
{
    // The choice is stored here too, without waiting for OK.
    TakeSelection();
}

DEFINE_RESPONSE_TABLE1(UDlgScannerInterface, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_BN_CLICKED(kIdScsi, CmScsi)
    EV_BN_CLICKED(kIdUsb, CmUsb)
END_RESPONSE_TABLE

UDlgScannerInterface::UDlgScannerInterface(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), scsiButton(new TRadioButton(this, kIdScsi)), usbButton(new TRadioButton(this, kIdUsb))
{
}

void UDlgScannerInterface::SetupWindow()
{
    UDialog::SetupWindow();
    // Any value other than kInterfaceUsb shows SCSI as checked; interfaceType itself changes only
    // when a button is clicked.
    const bool usb = interfaceType == kInterfaceUsb;
    usbButton->SetCheck(usb ? BST_CHECKED : BST_UNCHECKED);
    scsiButton->SetCheck(usb ? BST_UNCHECKED : BST_CHECKED);
    SetLocalizedCaption(kCaptionInterface);
    CenterOnScreen();
}

void UDlgScannerInterface::CmScsi()
{
    interfaceType = kInterfaceScsi;
    scsiButton->Check();
    usbButton->Uncheck();
}

void UDlgScannerInterface::CmUsb()
{
    // The value and both buttons are set together, so exactly one button stays checked.
    interfaceType = kInterfaceUsb;
    usbButton->Check();
    scsiButton->Uncheck();
}
