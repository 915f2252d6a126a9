/*
 * Receives the host's TWAIN calls, checks them and hands each to a handler for its data group and
 * argument type. The session is kept in state_: 0 closed, 1 open, 2 enabled, 3 with a transfer
 * announced. Opening, enabling, announcing, ending and disabling move it, and handlers refuse
 * calls that arrive out of order. A refusal leaves a condition code that the host fetches with a
 * status call. The last part holds generic answers that mostly say a feature is absent, which the
 * capability handlers turn into refusals or shorter lists.
 */
#include "cds.h"

#include "support/support.h"

#include <cstring>

// The source manager's entry, imported from TWAIN32.DLL.
extern "C" __declspec(dllimport) TW_UINT16 WINAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                                            TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

namespace {

constexpr TW_UINT16 DAT_CUSTOM = 0x8000;
constexpr char kTransferFileName[] = "IMAGE.BMP";
constexpr TW_UINT16 kProgramMajor = 4;
constexpr TW_UINT16 kProgramMinor = 71;

// The host's acquire dialog, watched for host kind 0.
constexpr char kHostDialogClass[] = "#32770";
constexpr char kHostDialogTitle[] = "Twain32";
constexpr UINT kWatchPeriodMs = 500;
// 900,000 ms is 15 minutes, counted from the last time the watch was turned on.
constexpr DWORD kWatchGiveUpMs = 900000;

// A null text matches every host. The texts that are given must all match for the pattern to
// count.
struct HostPattern {
    HostKind kind;
    const char* manufacturer;
    const char* family;
    const char* product;
};

// Tested in this order; each text compares its own length of leading characters.
constexpr HostPattern kHostPatterns[] = {
    {HostKind::ImageEditor, nullptr, nullptr, "Photoshop"},
    {HostKind::ProcessingKit, "vuzadado", nullptr, nullptr},
    {HostKind::OemLayout, "Brevanta", "Send2Sheet", "FolioDock"},
    {HostKind::OcrLimited, nullptr, nullptr, "OmniPage Limited Edition"},
};

// The comparison is case-sensitive and anchored at the start, so "Photoshop LE" matches the prefix
// "Photoshop" but a name with a word in front of it does not.
bool StartsWith(const char* text, const char* prefix)
{
    return !prefix || std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

HostKind RecogniseHost(const TW_IDENTITY& host)
{
    // The first matching pattern wins, so a broader entry placed earlier would hide a narrower one
    // after it.
    for (const HostPattern& p : kHostPatterns)
        if (StartsWith(host.Manufacturer, p.manufacturer) && StartsWith(host.ProductFamily, p.family) &&
            StartsWith(host.ProductName, p.product))
            return p.kind;
    return HostKind::Other;
}

// A longer text is cut. strncpy writes no terminator in that case, so the last byte is set by
// hand; size must be at least 1 or size - 1 would wrap.
void CopyText(char* dest, size_t size, const std::string& text)
{
    std::strncpy(dest, text.c_str(), size - 1);
    dest[size - 1] = '\0';
}

// The watch timer's memory lives as long as the process.
bool watchRaised = false;
// Kept outside the class because the timer callback receives no object to read it from.
DWORD watchStart = 0;

// Names the operations whose null record Entry refuses, so their handlers can use the pointer
// unchecked. A new handler that reads its record needs an entry here. The file transfer takes no
// record and is left out of the image group.
bool NeedsRecord(TW_UINT32 dg, TW_UINT16 dat)
{
    if (dg == DG_IMAGE)
        return dat != DAT_IMAGEFILEXFER;
    switch (dat) {
    case DAT_CAPABILITY:
    case DAT_EVENT:
    case DAT_IDENTITY:
    case DAT_PENDINGXFERS:
    case DAT_SETUPMEMXFER:
    case DAT_SETUPFILEXFER:
    case DAT_STATUS:
    case DAT_USERINTERFACE:
        return true;
    default:
        return false;
    }
}

} // namespace

// Converts to 16.16 fixed point, with 0.5 added before the cut so that positive values round to
// the nearest step. For 1.5 the sum is 98304.5, giving Whole 1 and Frac 32768. The value has to
// fit a signed 16-bit whole part; far beyond that the cast has no defined result.
TW_FIX32 FloatToFix32(float x)
{
    auto v = static_cast<TW_INT32>(x * 65536.0f + 0.5f);
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(v >> 16);
    f.Frac = static_cast<TW_UINT16>(v & 0xffff);
    return f;
}

// Frac counts upwards from Whole for negative numbers too: Whole -2 with Frac 49152 is -2 + 0.75 =
// -1.25.
float Fix32ToFloat(TW_FIX32 f)
{
    return static_cast<float>(f.Whole + f.Frac / 65536.0);
}

// Fills in a default identity. Opening the source replaces it with the host's record, and an
// identity query refreshes the version and names. The texts are copied without a length check, so
// a longer one must still fit its fixed field.
CDS::CDS()
{
    transferFile_ = defaultTransferFile_ = WindowsDir() + kTransferFileName;
    identity_.Version.MajorNum = 3;
    identity_.Version.MinorNum = 0;
    identity_.Version.Language = TWLG_USA;
    identity_.Version.Country = TWCY_USA;
    std::strcpy(identity_.Version.Info, "Tevik's DS V1.0 3/18/97");
    identity_.ProtocolMajor = 1;
    identity_.ProtocolMinor = 5;
    identity_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity_.Manufacturer, "Vesk Imaging Inc.");
    std::strcpy(identity_.ProductFamily, "Scanner Data Source");
    std::strcpy(identity_.ProductName, "Tevik's 32-bits DS");
}

// A timer left running would keep calling back after this object is gone.
CDS::~CDS()
{
    if (watchTimer_)
        KillTimer(nullptr, watchTimer_);
}

// The order of the checks matters: the caller first, then the record pointer, then events, and
// last the block on calls during a transfer. Handlers rely on these checks and do not repeat them.
TW_UINT16 CDS::Entry(TW_IDENTITY* origin, TW_UINT32 dataGroup, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (!origin)
        return Refuse(TWCC_BADPROTOCOL);
    // While the stored Id is 0 any caller is let through. After that, a call from another Id is
    // answered with success and changes nothing.
    if (host_.Id != 0 && origin->Id != host_.Id)
        return TWRC_SUCCESS;
    if (!data && NeedsRecord(dataGroup, dat))
        return Refuse(TWCC_BADVALUE);

    // Events are handled before the transfer check and before the condition code is cleared. They
    // keep arriving while a transfer pumps messages, and they must not wipe a code the host has
    // yet to read.
    if (msg == MSG_PROCESSEVENT && dat == DAT_EVENT) {
        if (state_ < 2)
            return Refuse(TWCC_SEQERROR);
        auto* event = static_cast<TW_EVENT*>(data);
        if (!event->pEvent)
            return TWRC_NOTDSEVENT;
        return ProcessEvent(*static_cast<MSG*>(event->pEvent)) ? TWRC_DSEVENT : TWRC_NOTDSEVENT;
    }
    // Control calls leave the earlier code in place, so a host can still ask for the reason after
    // a failure. Image calls start with a clean one.
    if (dataGroup != DG_CONTROL && dat != DAT_STATUS)
        condition_ = TWCC_SUCCESS;
    if (InTransfer(dat, msg))
        return Refuse(TWCC_SEQERROR);

    if (dataGroup == DG_CONTROL)
        return Control(origin, dat, msg, data);
    if (dataGroup == DG_IMAGE)
        return Image(dat, msg, data);
    return Refuse(TWCC_BADPROTOCOL);
}

// Transfers pump the host's messages; a host that calls back from inside the
// pump must not restart, end or reset the transfer under way.
bool CDS::InTransfer(TW_UINT16 dat, TW_UINT16 msg) const
{
    if (!transferring_)
        return false;
    switch (dat) {
    case DAT_IMAGEINFO:
    case DAT_IMAGEMEMXFER:
    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER:
        return true;
    // Asking for the pending count stays allowed during a transfer; ending and resetting do not.
    case DAT_PENDINGXFERS:
        return msg == MSG_ENDXFER || msg == MSG_RESET;
    case DAT_USERINTERFACE:
        return msg == MSG_DISABLEDS;
    default:
        return false;
    }
}

TW_UINT16 CDS::Control(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    switch (dat) {
    case DAT_CAPABILITY:
        return Capability(msg, static_cast<TW_CAPABILITY*>(data));
    case DAT_IDENTITY:
        return Identity(origin, msg, static_cast<TW_IDENTITY*>(data));
    case DAT_PENDINGXFERS:
        return PendingXfers(msg, static_cast<TW_PENDINGXFERS*>(data));
    case DAT_STATUS:
        return Status(msg, static_cast<TW_STATUS*>(data));
    case DAT_USERINTERFACE:
        return UserInterface(msg, static_cast<TW_USERINTERFACE*>(data));
    case DAT_SETUPMEMXFER:
        return SetupMemXfer(msg, static_cast<TW_SETUPMEMXFER*>(data));
    case DAT_SETUPFILEXFER:
        return SetupFileXfer(msg, static_cast<TW_SETUPFILEXFER*>(data));
    case DAT_CUSTOM:
        return CustomDat(msg, data);
    default:
        // An unknown control type is accepted without effect, whereas Image answers an unknown
        // type with failure.
        return TWRC_SUCCESS;
    }
}

TW_UINT16 CDS::Image(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    switch (dat) {
    case DAT_IMAGEINFO:
        return ImageInfo(msg, static_cast<TW_IMAGEINFO*>(data));
    case DAT_IMAGELAYOUT:
        return ImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
    case DAT_IMAGEMEMXFER:
        return ImageMemXfer(msg, static_cast<TW_IMAGEMEMXFER*>(data));
    case DAT_IMAGENATIVEXFER:
        return ImageNativeXfer(msg, static_cast<TW_UINT32*>(data));
    case DAT_IMAGEFILEXFER:
        return ImageFileXfer(msg);
    case DAT_PALETTE8:
        return Palette8(msg, static_cast<TW_PALETTE8*>(data));
    default:
        return TWRC_FAILURE;
    }
}

TW_UINT16 CDS::Identity(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* data)
{
    switch (msg) {
    case MSG_GET: {
        std::string text;
        if (GetManufacturer(text))
            CopyText(identity_.Manufacturer, sizeof identity_.Manufacturer, text);
        if (GetProductName(text))
            CopyText(identity_.ProductName, sizeof identity_.ProductName, text);
        // The program's version replaces the one stored at opening, so the host sees 4.71 whatever
        // record it passed in.
        identity_.Version.MajorNum = kProgramMajor;
        identity_.Version.MinorNum = kProgramMinor;
        *data = identity_;
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        host_ = *origin;
        hostKind_ = RecogniseHost(host_);
        // The record passed at opening becomes this source's own identity, since DSM_Entry later
        // sends it back as the origin of messages.
        identity_ = *data;
        if (!OpenSource())
            return TWRC_FAILURE;
        // Set only after OpenSource succeeds, so a failed opening leaves the state unchanged and
        // enabling is refused from state 0.
        state_ = 1;
        return TWRC_SUCCESS;
    case MSG_CLOSEDS:
        if (!CloseSource())
            return TWRC_FAILURE;
        state_ = 0;
        ForgetImage();
        return TWRC_SUCCESS;
    default:
        return Refuse(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDS::UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui)
{
    switch (msg) {
    case MSG_ENABLEDS:
        // Requires exactly 1, so enabling twice without disabling in between is refused.
        if (state_ != 1)
            return Refuse(TWCC_SEQERROR);
        if (!EnableSource(ui->ShowUI, ui->hParent))
            return TWRC_FAILURE;
        // Must come before XferReady, which raises the state to 3; set afterwards, it would pull
        // the state back to 2.
        state_ = 2;
        // Without a user interface the enable step has queued the images; the
        // announcement is ours, once, now that it has returned.
        if (!ui->ShowUI)
            XferReady();
        return TWRC_SUCCESS;
    case MSG_DISABLEDS:
        if (state_ < 2)
            return Refuse(TWCC_SEQERROR);
        if (!DisableSource(ui->ShowUI))
            return TWRC_FAILURE;
        state_ = 1;
        ForgetImage();
        return TWRC_SUCCESS;
    default:
        return Refuse(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDS::PendingXfers(TW_UINT16 msg, TW_PENDINGXFERS* pending)
{
    switch (msg) {
    case MSG_GET: {
        if (state_ < 1)
            return Refuse(TWCC_SEQERROR);
        int count = 0;
        if (!GetPendingCount(count))
            return TWRC_FAILURE;
        pending->Count = static_cast<TW_UINT16>(count);
        return TWRC_SUCCESS;
    }
    case MSG_ENDXFER: {
        // Cleaning up and counting come before the state check, so the host's record is filled
        // even when the call is refused as out of order.
        ForgetImage();
        EndTransfer();
        int count = 0;
        // An unreadable count is treated as no more images, which ends the series instead of
        // leaving the host waiting.
        if (!GetPendingCount(count))
            count = 0;
        pending->Count = static_cast<TW_UINT16>(count);
        if (state_ < 2)
            return Refuse(TWCC_SEQERROR);
        // With two images left the state stays 3 and the host can go on; with none it returns to
        // 2, where disabling is possible.
        state_ = pending->Count > 0 ? 3 : 2;
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (state_ < 3)
            return Refuse(TWCC_SEQERROR);
        ResetTransfers(false);
        ForgetImage();
        state_ = 2;
        pending->Count = 0;
        return TWRC_SUCCESS;
    default:
        return Refuse(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDS::Status(TW_UINT16 msg, TW_STATUS* status)
{
    if (msg != MSG_GET)
        return Refuse(TWCC_BADPROTOCOL);
    status->ConditionCode = condition_;
    status->Reserved = 0;
    // Reading the code clears it, so a second query without a new failure reports success.
    condition_ = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

// Starts the watch and tells the host, through the source manager, that an image is ready. State 3
// is what later lets the host reset the pending transfers.
void CDS::XferReady()
{
    WatchHost(true);
    DSM_Entry(&identity_, &host_, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
    state_ = 3;
    ForgetImage();
}

// Asks the host to close the source. The state does not change here; it moves when the host
// answers with its own disable and close calls.
TW_UINT16 CDS::CloseDsRequest()
{
    return DSM_Entry(&identity_, &host_, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr);
}

namespace {

// Works in two phases. It first looks for the dialog and raises it once, then waits for it to
// vanish. A dialog that disappears, or one that fails to show up in time, resets the transfers.
void CALLBACK WatchTimerProc(HWND, UINT message, UINT_PTR, DWORD)
{
    if (message != WM_TIMER)
        return;
    HWND dialog = FindWindowA(kHostDialogClass, kHostDialogTitle);
    if (dialog && !watchRaised) {
        BringWindowToTop(dialog);
        watchRaised = true;
        MessageBeep(0xFFFFFFFF);
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms. The limit applies only until the dialog has been raised.
    bool givenUp = !watchRaised && GetTickCount() - watchStart > kWatchGiveUpMs;
    bool hostGone = watchRaised && !dialog;
    if (givenUp || hostGone) {
        // Cleared so that a dialog opened later is raised again.
        watchRaised = false;
        TheDataSource().ResetTransfers(false);
    }
}

} // namespace

void CDS::WatchHost(bool on)
{
    // The count is reset for each host, before the test that limits the timer to one kind.
    imageInfoCount_ = 0;
    if (hostKind_ != HostKind::ImageEditor)
        return;
    if (on) {
        // A running timer is kept and just the start time is renewed, so repeated calls do not
        // pile up timers. With no window given, its callback runs when this thread dispatches
        // messages.
        if (!watchTimer_)
            watchTimer_ = SetTimer(nullptr, 0, kWatchPeriodMs, WatchTimerProc);
        watchStart = GetTickCount();
    } else if (watchTimer_) {
        KillTimer(nullptr, watchTimer_);
        watchTimer_ = 0;
    }
}

// Generic answers of the data source operations.
TW_UINT16 CDS::CustomDat(TW_UINT16, TW_MEMREF)
{
    return Refuse(TWCC_BADPROTOCOL);
}
bool CDS::GetProductName(std::string&) { return false; }
bool CDS::GetManufacturer(std::string&) { return false; }
TW_UINT32 CDS::GetPreferredBufferSize() { return 0xFFFF; }
TW_UINT32 CDS::GetMinBufferSize() { return 0xFFFF; }
bool CDS::FillPalette(RGBQUAD*) { return false; }
void CDS::EndTransfer() {}
void CDS::ReportError(int) {}
bool CDS::IsTransparencyReady() { return false; }
bool CDS::IsAdfInstalled() { return false; }
// RGB is the one colour type assumed present, so CapPixelType offers it and makes it the default
// under these answers.
bool CDS::HasRgb() { return true; }
bool CDS::HasPalette() { return false; }
bool CDS::HasCmyk() { return false; }
// A false result leaves the argument unset, so callers must test the result before using the
// value.
bool CDS::GetPixelType(int&) { return false; }
bool CDS::SetPixelType(int) { return false; }
bool CDS::GetMaxBitDepth(int&) { return false; }
bool CDS::GetBitDepth(int&) { return false; }
bool CDS::SetBitDepth(int) { return false; }
bool CDS::GetFeederEnabled(int&) { return false; }
bool CDS::SetFeederEnabled(int) { return false; }
bool CDS::GetFeederLoaded(int&) { return false; }
bool CDS::SetFeederLoaded(int) { return false; }
bool CDS::GetAutofeed(int&) { return false; }
bool CDS::SetAutofeed(int) { return false; }
bool CDS::GetBrightness(int&) { return false; }
bool CDS::SetBrightness(int) { return false; }
bool CDS::GetHighlight(int&) { return false; }
bool CDS::SetHighlight(int) { return false; }
bool CDS::GetShadow(int&) { return false; }
bool CDS::SetShadow(int) { return false; }
bool CDS::GetXResolution(int&) { return false; }
bool CDS::SetXResolution(int) { return false; }
bool CDS::GetYResolution(int&) { return false; }
bool CDS::SetYResolution(int) { return false; }
// With this answer CapResolution refuses MSG_GET, and on MSG_SET it checks the lower limit alone.
bool CDS::GetXNativeResolution(int&) { return false; }
bool CDS::GetYNativeResolution(int&) { return false; }
bool CDS::GetThreshold(int&) { return false; }
bool CDS::SetThreshold(int) { return false; }
bool CDS::GetRotation(float&) { return false; }
bool CDS::SetRotation(float) { return false; }
bool CDS::GetFilter(int&) { return false; }
// Refusing each probe gives CapProbeList an empty list, which it still hands over as an array of
// zero items.
bool CDS::SetFilter(int, bool) { return false; }
bool CDS::GetLightSource(int&) { return false; }
bool CDS::SetLightSource(int, bool) { return false; }
bool CDS::GetLightPath(int&) { return false; }
bool CDS::SetLightPath(int) { return false; }
// Limits the list in CapLightPath to the reflective path.
bool CDS::CanUseTransmissive() { return false; }
// Failing here also keeps gamma out of the supported list, which is built from the getters that
// succeed.
bool CDS::GetGamma(float&) { return false; }
bool CDS::SetGamma(float) { return false; }
bool CDS::GetPhysicalWidth(float&) { return false; }
bool CDS::GetPhysicalHeight(float&) { return false; }
bool CDS::GetFrame(float&, float&, float&, float&) { return false; }
bool CDS::SetFrame(float, float, float, float) { return false; }
bool CDS::GetPixelFlavorFlag(int&) { return false; }
bool CDS::SetPixelFlavorFlag(int) { return false; }
bool CDS::SetXScaling(float) { return false; }
bool CDS::GetXScaling(float&) { return false; }
bool CDS::SetYScaling(float) { return false; }
bool CDS::GetYScaling(float&) { return false; }
bool CDS::GetPalette8(RGBQUAD*) { return false; }
bool CDS::IsDeviceOnline() { return true; }
bool CDS::ShowTransferError(int) { return false; }
