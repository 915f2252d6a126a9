// The preview scan, the colour-management set-up with its printer-profile
// menus, and what the preview pane gets of the preview and the tables.
#include "velora_control.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"

#include "bindings/color_match.h"
#include "image/image.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "tone/lookup_table.h"
#include "uwndpreviewview.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

constexpr int kTextKcmsNotInstalled = 21031;
constexpr int kTextMatchNotInstalled = 21032;
constexpr int kTextInputProfileNotFound = 21039;
constexpr int kTextDisplayProfileNotFound = 21041;
constexpr int kTextMatchInitial = 21058;
constexpr int kTextGenericRgb = 24555;
constexpr int kTextGenericCmyk = 24556;

constexpr UINT kCmdGenericCmyk = 1521;
constexpr UINT kCmdGenericRgb = 1522;
constexpr UINT kCmdFirstPrinterProfile = 1523;
// Ids past the printer range are other commands.
constexpr UINT kCmdLastPrinterProfile = 1720;

constexpr int kSourceReflective = 0;
constexpr int kSourceFeeder = 1;
constexpr int kSourceTransparency = 2;
constexpr int kReadyRetries = 60;
constexpr int kLensOffsetModel = 25;
constexpr int kUnitsPerInch = 1200;
constexpr uint32_t kNetworkReadBlock = 0xFFFF;
constexpr uint32_t kLocalReadBlock = 0x200000;
constexpr int kMakerNames = 8;
// The eighth name is the catch-all and is not searched for.
constexpr int kSearchedMakers = 7;

bool Contains(const char* text, const char* part)
{
    return std::string(text).find(part) != std::string::npos;
}

std::string Upper(const char* text)
{
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool ContainsNoCase(const char* text, const char* part)
{
    return Upper(text).find(Upper(part)) != std::string::npos;
}

// The sub-menu of a profile's manufacturer: the first of the first seven
// names it contains, else the last ("others").
int MakerSlot(const char* manufacturer)
{
    for (int i = 0; i < kSearchedMakers; ++i)
        if (ContainsNoCase(manufacturer, UVeloraControl::printerMakerNames[i]))
            return i;
    return kMakerNames - 1;
}

// A printer-profile menu: the generic item, a separator and the makers' sub-menus.
HMENU BuildProfileMenu(UINT genericId, int genericText, std::vector<HMENU>& makers)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, genericId, ULocal().Text(genericText).c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    // Filled in the order of printerMakerNames, so the slot from MakerSlot is a direct index. The
    // sub-menus belong to the menu they are attached to and are destroyed with it.
    makers.clear();
    for (const char* name : UVeloraControl::printerMakerNames) {
        HMENU sub = CreatePopupMenu();
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name);
        makers.push_back(sub);
    }
    return menu;
}

// Empty sub-menus go, the last first.
void RemoveEmptySubmenus(HMENU menu)
{
    // Going backwards keeps the positions still to be visited valid after a deletion. DeleteMenu
    // also destroys the sub-menu, so its handle in the makers list must not be used afterwards.
    for (int pos = GetMenuItemCount(menu) - 1; pos >= 0; --pos) {
        HMENU sub = GetSubMenu(menu, pos);
        if (sub && GetMenuItemCount(sub) == 0)
            DeleteMenu(menu, pos, MF_BYPOSITION);
    }
}

} // namespace

bool UVeloraControl::ColorManagementReady = false;
bool UVeloraControl::SrgbAvailable = false;
// -3 says that no default CMYK profile was found; otherwise this is an index into the printer
// list.
int32_t UVeloraControl::DefaultCmykProfileIndex = -3;
// The order is that of the sub-menus, and the first name found in a manufacturer's text decides.
// The catch-all has to stay last.
const char UVeloraControl::printerMakerNames[8][20] = {
    "Canon", "EPSON", "FARGO", "Hewlett-Packard", "Kodak", "Lexmark", "Tektronix", "others",
};

UWndPreviewView* UVeloraControl::GetPreviewPane()
{
    // Null while there is no preview window; callers have to test it.
    return previewWindow ? previewWindow->view : nullptr;
}

void UVeloraControl::RedrawAllThumbnails()
{
    if (jobListWindow)
        jobListWindow->RefreshAll(false);
}

// --- Preview scan ---------------------------------------------------------------

bool UVeloraControl::RunPreviewScan()
{
    UScanJob* job = GetCurrentJob();
    if (!job || !scanManager)
        return false;
    // Only a damaged settings file holds a larger resolution; the button follows.
    if (ClampPreviewDpi() && previewWindow)
        previewWindow->SetDpiButtonText(previewDpi);
    const HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Restores the cursor on every way out of the function, including the early returns.
    struct CursorBack {
        HCURSOR cursor;
        ~CursorBack() { SetCursor(cursor); }
    } cursorBack{previousCursor};

    // The scan runs on a copy, so the job's own settings stay untouched. Original and focus are
    // carried over the reset, since they describe what lies on the scanner; the rest starts from
    // the defaults, in RGB, over the whole preview area.
    UScanJob copy(*job);
    const int32_t original = copy.Original;
    const int32_t focus = copy.DocFocus;
    copy.SetDefaults(false);
    copy.Original = original;
    copy.DocFocus = focus;
    // The automatic lens setting becomes low power here; only an explicit high-power choice is
    // kept.
    copy.LensControl = job->LensControl == kLensHighPower ? kLensHighPower : kLensLowPower;
    copy.ScanMode = kModeRgb;
    copy.ScanRect = previewRect;
    copy.SetCustomResolution(previewDpi);
    if (operatorType == kOperatorProcessor && copy.IsNegative())
        copy.Original = kOriginalTransmissive;

    // Ends a scan that may still be under way before the new job is queued.
    scanManager->EndScan();
    const bool prepared = scanManager->AddJob(copy, true) && scanManager->PrepareScan();
    // Removed even when the preparation failed, so an older preview's cache does not outlast this
    // attempt.
    DeleteFileA(GetPreviewCacheFile().c_str());
    // Every exit from here on has to go through this, so that the job and the scan are ended on
    // success and on failure alike.
    auto finish = [this](bool result) {
        scanManager->EndCurrentJob();
        scanManager->EndScan();
        return result;
    };
    if (!prepared)
        return finish(false);

    RawImageHeader header = MakeRawImageHeader();
    if (copy.IsColor())
        header.mode = kRawModeColor;
    else if (copy.IsGray())
        header.mode = kRawModeGray;
    else if (copy.IsLineart())
        header.mode = kRawModeLineArt;
    else
        return finish(false);
    // The engine is asked only after PrepareScan has succeeded. Origin values are in 1/1200 inch,
    // the sizes in bytes and lines.
    header.bitsPerSample = scanManager->GetBitsPerSample();
    header.originUnits = kUnitsPerInch;
    header.originX = copy.ScanRect.left;
    header.originY = copy.ScanRect.top;
    header.bytesPerLine = scanManager->GetBytesPerLine();
    header.lines = scanManager->GetLineCount();
    header.xResolution = header.yResolution = scanManager->GetXResolution();

    // The pane lets go of the old images before they are deleted.
    auto image = std::make_unique<UImage>();
    // The tests for values above zero also protect the divisions by the line size and the
    // resolution further down.
    const bool made = header.bytesPerLine > 0 && header.lines > 0 && header.xResolution > 0 && image->Create(header);
    UWndPreviewView* pane = GetPreviewPane();
    if (pane) {
        pane->SetPreviewImage(made ? image.get() : nullptr, 0);
        pane->Redraw(1);
    }
    delete previewImage;
    delete matchedPreviewImage;
    matchedPreviewImage = nullptr;
    // Ownership passes to this object; the pane already holds the same pointer and does not own
    // it. The matched image belonged to the previous scan and is dropped with it.
    previewImage = made ? image.release() : nullptr;
    RedrawAllThumbnails();
    if (!made)
        return finish(false);

    const int dpi = header.xResolution;
    const uint32_t bytesPerLine = static_cast<uint32_t>(header.bytesPerLine);
    const uint32_t readBlock = networkMode ? kNetworkReadBlock : kLocalReadBlock;
    // A band is at most one inch high and fits the read block, but has at least one line even when
    // a line is longer than the block. With 7650 bytes per line at 300 dpi, a network read takes
    // 65535 / 7650 = 8 lines and a local one 274.
    const int linesPerBand = std::max<int>(1, std::min<int>(dpi, static_cast<int>(readBlock / bytesPerLine)));
    std::vector<uint8_t> buffer(size_t(bytesPerLine) * size_t(linesPerBand), 0);
    // In 1/1200 inch: 8 lines at 300 dpi are 32 units high.
    TRect band(copy.ScanRect.left, copy.ScanRect.top, copy.ScanRect.right,
               copy.ScanRect.top + linesPerBand * kUnitsPerInch / dpi);

    const bool highPower = copy.LensControl == kLensHighPower;
    const int source = copy.IsTransparency() ? kSourceTransparency : copy.IsAdf() ? kSourceFeeder : kSourceReflective;
    bool ok = true;
    int lines = 0;
    for (bool first = true; ok && lines < header.lines; first = false) {
        // The last band holds just the lines that are left.
        const int count = std::min(linesPerBand, header.lines - lines);
        uint32_t size = bytesPerLine * uint32_t(count);
        ok = scanManager->ReadNextBand(buffer.data(), size);
        if (!ok)
            break;
        // Checked once, after the first band has been read. On this model the lens offset can have
        // changed by then, and what is already placed has to follow.
        if (first && Scanner().GetModelId() == kLensOffsetModel) {
            if (!Scanner().WaitReady(source, kReadyRetries, true)) {
                ok = false;
                break;
            }
            // Has to be read before UpdateLensOffset, since the shift is the difference between
            // the two left edges.
            const int oldLeft = highPower ? Scanner().GetScanAreaIn1200(source, true).left : 0;
            if (Scanner().UpdateLensOffset()) {
                if (pane) {
                    pane->SetImageArea(CurrentScanArea().left, CurrentScanArea().top, CurrentScanArea().right,
                                       CurrentScanArea().bottom);
                    pane->lensArea = Scanner().GetScanAreaIn1200(source, true);
                }
                if (highPower) {
                    // If the left edge moves from 100 to 112, the image origin and the band both
                    // move 12 units to the right. The vertical position is not touched.
                    const int shift = Scanner().GetScanAreaIn1200(source, true).left - oldLeft;
                    previewImage->SetOrigin(previewImage->Header().originX + shift, previewImage->Header().originY);
                    band.left += shift;
                    band.right += shift;
                    // The scan area has moved, so the preview rectangle and the job frames are
                    // fitted to it again.
                    FitPreviewRectToScanArea();
                    FitAllFramesToScanArea();
                }
            }
        }
        previewImage->WriteLines(lines, buffer.data(), bytesPerLine * uint32_t(count));
        // Taken from the lines really in this band, so a short last band of 5 lines at 300 dpi
        // repaints 20 units.
        const int height = count * kUnitsPerInch / dpi;
        band.bottom = band.top + height;
        if (pane)
            pane->RedrawArea(band);
        band.top += height;
        lines += count;
    }
    // At most an inch is not worth keeping.
    if (!ok && lines <= dpi) {
        // The pane gives up its pointer before the image is deleted. After a failure beyond the
        // first inch the partial image stays on show, yet the result is still false.
        if (pane)
            pane->SetPreviewImage(nullptr, 0);
        delete previewImage;
        previewImage = nullptr;
        RedrawAllThumbnails();
    }
    return finish(ok);
}

// --- Colour-management set-up -----------------------------------------------------

bool UVeloraControl::InitColorManagement()
{
    std::unique_ptr<UMainStatusBox> box = GetMainFactory().Dialogs().ShowStatus(GetHandle(), kTextMatchInitial);
    if (box)
        box->ShowBar(false);
    // Created once and kept for later calls, also when a step below fails.
    if (!colorMatch)
        colorMatch = new UColorMatch();
    if (!colorMatch->IsModuleLoaded()) {
        // The status box is closed first, so that it does not stand beside the message.
        box.reset();
        ShowMessageById(kTextMatchNotInstalled);
        return false;
    }
    if (!UColorMatch::EngineFilesPresent()) {
        box.reset();
        ShowMessageById(kTextKcmsNotInstalled);
        return false;
    }
    bool ok = colorMatch->IsOpen() || colorMatch->Open();
    // The search is long, so it is skipped once it has succeeded; the flag is static and shared by
    // all instances. A later failure to open clears the flag, and the next call searches again.
    if (ok && !ColorManagementReady)
        ok = FindProfilesAndMenus(box.get());
    ColorManagementReady = ok;
    if (!ok)
        colorMatch->Close();
    return ok;
}

bool UVeloraControl::FindProfilesAndMenus(UMainStatusBox* box)
{
    // The order fixes the indexes of counts: 0 monitor, 1 scanner, 2 printer, 3 colour space.
    const int lists[] = {qex::ListMonitor, qex::ListScanner, qex::ListPrinter, qex::ListColourSpace};
    int counts[4];
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        // A negative count is treated as an empty list, which keeps the total right.
        counts[i] = std::max(0, colorMatch->GetProfileCount(lists[i]));
        total += counts[i];
    }
    if (box)
        box->ShowBar(true);
    int read = 0;
    // Reads one profile and moves the bar by the share of all profiles read so far: the tenth of
    // 40 shows 25. The searches stop early, so the bar may end below 100.
    auto next = [&](uint16_t list, int index, ColorProfileInfo& info) {
        ++read;
        if (box && total > 0)
            box->SetProgress(read * 100 / total);
        return colorMatch->GetProfileInfo(list, index, &info);
    };
    auto fail = [&](int textId) {
        if (box)
            box->ShowBar(false);
        ShowMessageById(textId);
        return false;
    };

    ColorProfileInfo info;
    bool found = false;
    // The loop stops on the match itself, so info still holds the profile that was found.
    for (int i = 0; i < counts[0] && !found; ++i)
        found = next(qex::ListMonitor, i, info) && Contains(info.GetManufacturer(), "Generic P22") &&
                Contains(info.GetModel(), "1.8 Gamma");
    if (!found)
        return fail(kTextDisplayProfileNotFound);
    monitorProfile = info;

    SrgbAvailable = false;
    for (int i = 0; i < counts[3] && !SrgbAvailable; ++i)
        SrgbAvailable = next(qex::ListColourSpace, i, info) && Contains(info.GetManufacturer(), "KODAK") &&
                        Contains(info.GetModel(), "Srgb");
    if (SrgbAvailable)
        srgbProfile = info;
    else
        srgbProfile.SetIndex(-1);

    // Decides whether a transparency profile is required: without a ready unit the reflective one
    // is enough.
    const bool unitReady = Scanner().WaitReady(kSourceTransparency, kReadyRetries, true);
    const std::string display = Upper(Scanner().GetDisplayName().c_str());
    bool reflective = false;
    bool transparency = false;
    // Stops as soon as every required profile is found. The model names are compared in upper
    // case, so differences in case do not matter.
    for (int i = 0; i < counts[1] && !(reflective && (transparency || !unitReady)); ++i) {
        if (!next(qex::ListScanner, i, info) || !info.IsMakerProfile() || Upper(info.GetModel()) != display)
            continue;
        if (info.IsTransparencyProfile()) {
            // The first profile of each kind wins; later ones do not replace it.
            if (!transparency)
                transparencyInputProfile = info;
            transparency = true;
        } else {
            if (!reflective)
                reflectiveInputProfile = info;
            reflective = true;
        }
    }
    if (!reflective || (unitReady && !transparency))
        return fail(kTextInputProfileNotFound);
    if (!transparency)
        transparencyInputProfile.SetIndex(-1);

    // Reached only when the required profiles exist, so a failed search leaves the earlier menus
    // in place.
    for (HMENU* menu : {&rgbProfileMenu, &cmykProfileMenu}) {
        if (*menu)
            DestroyMenu(*menu);
    }
    std::vector<HMENU> rgbMakers, cmykMakers;
    rgbProfileMenu = BuildProfileMenu(kCmdGenericRgb, kTextGenericRgb, rgbMakers);
    cmykProfileMenu = BuildProfileMenu(kCmdGenericCmyk, kTextGenericCmyk, cmykMakers);
    DefaultCmykProfileIndex = -3;
    bool anyRgb = false;
    for (int i = 0; i < counts[2]; ++i) {
        if (!next(qex::ListPrinter, i, info))
            continue;
        // The command id carries the index in the printer list: index 5 becomes 1528. Profiles
        // that are neither CMYK nor RGB still use up their index, which leaves gaps in the ids.
        const UINT id = kCmdFirstPrinterProfile + UINT(i);
        if (id > kCmdLastPrinterProfile)
            continue;
        if (info.IsCmyk()) {
            // The first match becomes the default; it is also listed under its maker like any
            // other.
            if (DefaultCmykProfileIndex == -3 && ContainsNoCase(info.GetDescription(), "Medium GCR 280 UCR CMYK"))
                DefaultCmykProfileIndex = i;
            AppendMenuA(cmykMakers[size_t(MakerSlot(info.GetManufacturer()))], MF_STRING, id, info.GetDescription());
        } else if (info.IsRgb()) {
            anyRgb = true;
            AppendMenuA(rgbMakers[size_t(MakerSlot(info.GetManufacturer()))], MF_STRING, id, info.GetDescription());
        }
    }
    RemoveEmptySubmenus(rgbProfileMenu);
    RemoveEmptySubmenus(cmykProfileMenu);
    // Without RGB profiles all the makers' sub-menus are gone, and the separator at position 1
    // would stand below the generic item with nothing after it.
    if (!anyRgb)
        DeleteMenu(rgbProfileMenu, 1, MF_BYPOSITION);
    if (DefaultCmykProfileIndex == -3) {
        // The separator goes first, so that the generic item is still at position 0. Makers'
        // sub-menus that hold other CMYK profiles stay.
        DeleteMenu(cmykProfileMenu, 1, MF_BYPOSITION);
        DeleteMenu(cmykProfileMenu, 0, MF_BYPOSITION);
    }
    return true;
}

// --- The pane's image and tables ----------------------------------------------------

void UVeloraControl::UpdatePreviewImage(bool force)
{
    UWndPreviewView* pane = GetPreviewPane();
    if (!pane)
        return;
    const bool matching = operatorType == kOperatorColorMatch;
    UImage* image = GetPreviewImage(matching);
    // Without force an absent or empty image is not handed over, and the pane keeps what it has.
    // With force even null is passed on, which clears the pane.
    if (force || (image && image->HasPixels())) {
        pane->SetPreviewImage(image, 0);
        // While colour matching is on, the pane gets the unmatched preview as well, next to the
        // matched one.
        if (matching)
            pane->SetSecondImage(previewImage, 0);
    }
    pane->Redraw(force ? 1 : 0);
}

// Gives the pane two sets of tables: set 0 as built from the job, set 1 with the monitor gamma
// applied on top. The info window gets a third build of its own.
void UVeloraControl::UpdatePreviewTables()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    ULookupTable red(256), green(256), blue(256);
    const bool matching = operatorType == kOperatorColorMatch;
    if (!matching)
        BuildDisplayTables(*job, red, green, blue, false, true, false);
    else if (job->IsCmyk() || job->IsLab()) {
        // For CMYK and Lab jobs under colour matching the tables pass every value through
        // unchanged.
        red.SetIdentity();
        green.SetIdentity();
        blue.SetIdentity();
    } else
        BuildDisplayTables(*job, red, green, blue, false, false, true);
    UWndPreviewView* pane = GetPreviewPane();
    if (pane)
        pane->SetTables(red, green, blue, 0);
    // Line art and colour matching get no monitor gamma here, so both sets of the pane are then
    // the same.
    if (!job->IsLineart() && !matching) {
        ApplyMonitorGamma(0, red);
        ApplyMonitorGamma(1, green);
        ApplyMonitorGamma(2, blue);
    }
    if (pane)
        pane->SetTables(red, green, blue, 1);
    if (infoWindow) {
        // The tables are built afresh because the gamma step has changed them in place; the info
        // window is to show the job's values without the monitor's.
        BuildDisplayTables(*job, red, green, blue, false, false, true);
        infoWindow->SetJobTables(red, green, blue);
    }
}
