// The enable step's menus fitted to the scanner: the high resolution items
// of the DPI pop-up, the Higher pop-up of the lens the job uses, and the
// resolution items' state.
#include "velora_control.h"

#include "local/local.h"
#include "main_ui.h"
#include "uwndcontrol.h"

#include <cstdio>
#include <initializer_list>

namespace {

// The positions count from 0, as GetSubMenu does; a change to the menu resource's order has to be
// followed here.
enum : int {
    kImagePosition = 3,
    kDpiPosition = 2,
    kHigherPosition = 0,
    kTextDpi = 20261,  // "PopResolutionDpi"
    kResolution600 = 1296,
    kResolutionPanelPopup = 2,
    kFeederLimitDpi = 600,
};

struct ResolutionItem {
    UINT id;
    const char* text;
};

// One optical resolution's items: higher fills the Higher pop-up, dpi goes into the DPI pop-up
// right below it. Both run from the largest value down, and UpdateLensResolutionMenu relies on
// that when it greys the first two Higher items.
struct ResolutionRow {
    std::initializer_list<ResolutionItem> higher;
    std::initializer_list<ResolutionItem> dpi;
};

// The items are multiples of the optical resolution, here 16 x 300 = 4800 down to 6 x 300 = 1800.
// The empty second list adds nothing to the DPI pop-up.
const ResolutionRow kRow300 = {
    {{1322, "4800"}, {1321, "4200"}, {1319, "3600"}, {1316, "3000"}, {1314, "2400"}, {1311, "1800"}}, {}};
const ResolutionRow kRow400 = {
    {{1326, "6400"}, {1324, "5600"}, {1322, "4800"}, {1320, "4000"}, {1317, "3200"}, {1314, "2400"}},
    {{1310, "1600"}}};
const ResolutionRow kRow600 = {
    {{1332, "9600"}, {1330, "8400"}, {1328, "7200"}, {1325, "6000"}, {1322, "4800"}, {1319, "3600"}},
    {{1314, "2400"}}};
const ResolutionRow kRow700 = {
    {{1333, "9800"}, {1330, "8400"}, {1327, "7000"}, {1324, "5600"}, {1321, "4200"}, {1315, "2800"}},
    {{1313, "2100"}}};
const ResolutionRow kRow800 = {
    {{1332, "9600"}, {1329, "8000"}, {1326, "6400"}, {1322, "4800"}, {1317, "3200"}},
    {{1314, "2400"}, {1310, "1600"}}};
const ResolutionRow kRow1000 = {{{1334, "10000"},
                                 {1331, "9000"},
                                 {1329, "8000"},
                                 {1327, "7000"},
                                 {1325, "6000"},
                                 {1323, "5000"},
                                 {1320, "4000"},
                                 {1316, "3000"}},
                                {{1312, "2000"}}};
const ResolutionRow kRow1400 = {
    {{1333, "9800"}, {1330, "8400"}, {1327, "7000"}, {1324, "5600"}, {1321, "4200"}}, {{1315, "2800"}}};
const ResolutionRow kRow3048 = {
    {{1345, "12192(3048x4)"}, {1344, "9144(3048x3)"}, {1343, "6096(3048x2)"}, {1342, "3048"}},
    {{1312, "2000"}, {1310, "1600"}}};

// The first matching test wins, so the order matters: 350 takes the 400 row, and 1200 or 2400
// takes the 600 row as a multiple of 600 before the later ranges are tried. 3048 is a multiple of
// neither 600 nor 700 and reaches its own test. Whatever is left falls back to the 600 row.
const ResolutionRow& RowFor(int opticalDpi)
{
    if (opticalDpi <= 300)
        return kRow300;
    if (opticalDpi <= 400)
        return kRow400;
    if (opticalDpi <= 600 || opticalDpi % 600 == 0)
        return kRow600;
    if (opticalDpi <= 700 || opticalDpi % 700 == 0)
        return kRow700;
    if (opticalDpi <= 800)
        return kRow800;
    if (opticalDpi <= 1000)
        return kRow1000;
    if (opticalDpi <= 1400)
        return kRow1400;
    if (opticalDpi == 3048)
        return kRow3048;
    return kRow600;
}

// The Higher items of the two lenses of a 3048-dpi scanner.
struct LensItem {
    UINT id;
    int dpi;
    // Takes the dpi number first and the localised dpi word second; FillLensItems passes them in
    // that order.
    const char* format;
};
constexpr LensItem kHighPowerItems[] = {
    {1345, 12192, "%d(3048x4) %s"}, {1344, 9144, "%d(3048x3) %s"}, {1343, 6096, "%d(3048x2) %s"}, {1342, 3048, "%d %s"}};
// Multiples of 1220 dpi, from 8 x 1220 = 9760 down to 2 x 1220 = 2440. Item 1335 occurs in this
// set alone and 1342 in the high-power set alone, which is how UpdateLensResolutionMenu tells
// which set the menu holds.
constexpr LensItem kStandardItems[] = {
    {1341, 9760, "%d(1220x8) %s"}, {1340, 8540, "%d(1220x7) %s"}, {1339, 7320, "%d(1220x6) %s"},
    {1338, 6100, "%d(1220x5) %s"}, {1337, 4880, "%d(1220x4) %s"}, {1336, 3660, "%d(1220x3) %s"},
    {1335, 2440, "%d(1220x2) %s"}};

template <size_t N>
void FillLensItems(HMENU higher, const LensItem (&items)[N], const std::string& dpiWord)
{
    // Removing position 0 until nothing is left empties the menu whatever its length. An invalid
    // handle gives a count of -1 and ends the loop at once.
    while (GetMenuItemCount(higher) > 0)
        DeleteMenu(higher, 0, MF_BYPOSITION);
    for (const LensItem& item : items) {
        char text[128];
        std::snprintf(text, sizeof text, item.format, item.dpi, dpiWord.c_str());
        AppendMenuA(higher, MF_STRING, item.id, text);
    }
}

bool HoldsItem(HMENU menu, UINT id)
{
    // GetMenuState answers -1 for an id that the menu does not have.
    return GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1);
}

bool IsFeederLimitedModel(int model)
{
    return model == 20 || model == 29;
}

} // namespace

void SetMenuItemText(HMENU menu, UINT item, bool byPosition, const std::string& text)
{
    if (!menu)
        return;
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    // The cast is needed because the same structure also serves for reading; when an item is set,
    // the text is only read.
    info.dwTypeData = const_cast<char*>(text.c_str());
    SetMenuItemInfoA(menu, item, byPosition ? TRUE : FALSE, &info);
}

HMENU UVeloraControl::GetDpiMenu()
{
    HMENU image = mainMenu ? GetSubMenu(mainMenu, kImagePosition) : nullptr;
    return image ? GetSubMenu(image, kDpiPosition) : nullptr;
}

// The Higher pop-up is found by its place at the top of the DPI pop-up, so nothing may be inserted
// above it.
HMENU UVeloraControl::GetHigherMenu()
{
    HMENU dpi = GetDpiMenu();
    return dpi ? GetSubMenu(dpi, kHigherPosition) : nullptr;
}

// Meant to run once on a freshly loaded menu: only one item is removed before the row is appended,
// so a second run would leave duplicates. The texts are bare numbers and LocalizeMenu adds the dpi
// word, so this has to come before it.
void UVeloraControl::BuildResolutionMenus(int opticalDpi)
{
    HMENU dpi = GetDpiMenu();
    HMENU higher = GetHigherMenu();
    if (!higher)
        return;
    DeleteMenu(higher, 0, MF_BYPOSITION);
    const ResolutionRow& row = RowFor(opticalDpi);
    for (const ResolutionItem& item : row.higher)
        AppendMenuA(higher, MF_STRING, item.id, item.text);
    // Counting the position up keeps the row's order below the Higher pop-up: for an 800-dpi
    // scanner 2400 lands at position 1 and 1600 at position 2.
    UINT position = kHigherPosition + 1;
    for (const ResolutionItem& item : row.dpi)
        InsertMenuA(dpi, position++, MF_BYPOSITION | MF_STRING, item.id, item.text);
}

// Handles two kinds of scanner. With 3048 dpi optics the whole Higher list is exchanged when the
// lens changes; with another alternative lens the list stays and its two largest items are greyed
// for the standard lens. In both cases a job whose resolution is no longer on offer moves to a
// neighbouring one.
void UVeloraControl::UpdateLensResolutionMenu(UScanJob& job)
{
    HMENU higher = GetHigherMenu();
    if (!higher)
        return;
    UMainScanner& scanner = Scanner();
    const bool alternative = scanner.HasAlternativeLens();
    // The automatic setting counts as high power only while the job fits the area of that lens, so
    // a larger frame alone can switch the menu.
    const bool highPower =
        job.LensControl == kLensHighPower || (job.LensControl == kLensAuto && job.FitsHighPowerLensArea());
    const int resolution = job.ResolutionID;
    if (scanner.GetOpticalResolutionX(alternative) == 3048) {
        const std::string dpiWord = ULocal().Text(kTextDpi);
        int mapped = 0;
        // Exchanged only while the menu still holds the other lens's set, so repeated calls with
        // the same lens change nothing.
        if (highPower && HoldsItem(higher, 1335)) {
            FillLensItems(higher, kHighPowerItems, dpiWord);
            // Nearby steps of the high-power lens: 2440 becomes 3048, 3660 to 6100 become 6096,
            // and 7320 to 9760 become 9144.
            if (resolution == 1335)
                mapped = 1342;
            else if (resolution >= 1336 && resolution <= 1338)
                mapped = 1343;
            else if (resolution >= 1339 && resolution <= 1341)
                mapped = 1344;
        } else if (!highPower && HoldsItem(higher, 1342)) {
            FillLensItems(higher, kStandardItems, dpiWord);
            // The way back: 3048 becomes 2440, 6096 becomes 6100, and 9144 or 12192 becomes 9760.
            if (resolution == 1342)
                mapped = 1335;
            else if (resolution == 1343)
                mapped = 1338;
            else if (resolution >= 1344 && resolution <= 1346)
                mapped = 1341;
        }
        // Zero means the job uses a resolution outside the exchanged list, which stays valid.
        if (mapped) {
            CheckMenuItem(higher, mapped, MF_BYCOMMAND | MF_CHECKED);
            job.ResolutionID = mapped;
            // Reads the resolution from the current job, so the new value has to be stored first.
            UpdateResolutionMenu();
        }
        return;
    }
    // The fallback below is the third item, so a shorter menu is left alone.
    if (!alternative || GetMenuItemCount(higher) < 3)
        return;
    const UINT first = GetMenuItemID(higher, 0);
    const UINT second = GetMenuItemID(higher, 1);
    if (highPower) {
        EnableMenuItem(higher, 0, MF_BYPOSITION | MF_ENABLED);
        EnableMenuItem(higher, 1, MF_BYPOSITION | MF_ENABLED);
        return;
    }
    // Already greyed, so the fallback has been dealt with on an earlier call.
    if (GetMenuState(higher, 0, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED))
        return;
    EnableMenuItem(higher, 0, MF_BYPOSITION | MF_GRAYED);
    EnableMenuItem(higher, 1, MF_BYPOSITION | MF_GRAYED);
    // With the 600 row, a job at 9600 or 8400 moves to the third item, 7200.
    if (UINT(resolution) == first || UINT(resolution) == second) {
        CheckMenuItem(higher, resolution, MF_BYCOMMAND | MF_UNCHECKED);
        const UINT third = GetMenuItemID(higher, 2);
        CheckMenuItem(higher, third, MF_BYCOMMAND | MF_CHECKED);
        job.ResolutionID = int32_t(third);
        UpdateResolutionMenu();
    }
}

// Brings the menu, the job and the control panel into line. The job's resolution may change here,
// so the panel's check mark is set last.
void UVeloraControl::UpdateResolutionMenu()
{
    UScanJob* job = GetCurrentJob();
    if (!job)
        return;
    const int model = Scanner().GetModelId();
    const bool feederLimited = job->IsAdf() && IsFeederLimitedModel(model);
    const std::string dpiWord = ULocal().Text(kTextDpi);
    if (mainMenu) {
        // Other models skip this loop, so greying set elsewhere on these items stays.
        if (IsFeederLimitedModel(model)) {
            // The high items of the 600 row and the low items 1291 to 1295; they come back as soon
            // as the job no longer uses the feeder.
            for (UINT id : {1332u, 1330u, 1328u, 1325u, 1322u, 1319u, 1314u, 1291u, 1292u, 1293u, 1294u, 1295u})
                EnableMenuItem(mainMenu, id, MF_BYCOMMAND | (feederLimited ? MF_GRAYED : MF_ENABLED));
        }
        for (int i = 0; i < 3; ++i) {
            const UINT id = kResolutionCustom1 + i;
            const int value = job->CustomResDPI.At(i);
            char text[128];
            std::snprintf(text, sizeof text, "%d %s", value, dpiWord.c_str());
            SetMenuItemText(mainMenu, id, false, text);
            // 600 itself is still allowed; a custom value of 601 is greyed.
            const bool grey = feederLimited && value > kFeederLimitDpi;
            EnableMenuItem(mainMenu, id, MF_BYCOMMAND | (grey ? MF_GRAYED : MF_ENABLED));
        }
    }
    if (feederLimited) {
        const int r = job->ResolutionID;
        // The fallback applies when the job's own item is one the feeder cannot serve.
        const bool customTooHigh =
            r >= kResolutionCustom1 && r < kResolutionCustom1 + 3 && job->CustomResDPI.At(r - kResolutionCustom1) > kFeederLimitDpi;
        // The same limits as the greyed menu items, applied to the job's own choice: 1291 to 1295,
        // everything from 1310 (1600 dpi) up, and a custom value above 600 all become the 600
        // item.
        if ((r >= 1291 && r <= 1295) || r >= 1310 || customTooHigh)
            job->ResolutionID = kResolution600;
    }
    if (controlPanel)
        controlPanel->CheckPopupItem(kResolutionPanelPopup, UINT(job->ResolutionID));
}
