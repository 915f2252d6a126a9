// A file job's output: the formats its scan mode allows, the save dialog
// that chooses folder, name, format and JPEG quality, whether the output
// exists; and the scanner information dialog.
#include "velora_control.h"

#include "uwndjoblist.h"

#include "file_dialogs.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "scan_settings_ids.h"
#include "scanner_setting_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Settles where and in which format a job is written to file, and fills the scanner information
// dialog. The formats allowed for the job's scan mode become a bit mask, the mask becomes the save
// dialog's filter list, and the user's choice is mapped back to a format ID. A name already taken
// by another file job reopens the dialog, and the job is changed only once a choice is accepted.
// JobOutputExists uses the same comparison between jobs and also looks on disk.
constexpr int kTextJobNameExists = 21076;
constexpr int kTextInch = 20061;
constexpr int kTextDpi = 20261;
constexpr int kTextLineArt = 22061;
constexpr int kTextGray = 22045;
constexpr int kTextOnePass = 21013;
constexpr int kTextThreePass = 21012;
// This and kFormatJpg are positions in kFormats and bit numbers in the format mask, so they must
// follow any change in the table's order.
constexpr int kFormatTif = 1;
constexpr int kFormatJpg = 5;

struct FormatText {
    const char* filter;
    const char* extension;
};
// The index is the format ID stored in a job's FileFormatID, so entries must not be reordered.
// Each filter ends with a bar so that several can be joined into one string. The loops over
// formats use the count 6 directly.
constexpr FormatText kFormats[6] = {
    {"Bitmap (*.BMP)|*.bmp|", "BMP"},      {"TIFF (*.TIF)|*.tif|", "TIF"},
    {"PCX (*.PCX)|*.pcx|", "PCX"},         {"Photoshop 2.5 (*.PSD)|*.psd|", "PSD"},
    {"Targa (*.TGA)|*.tga|", "TGA"},       {"JPEG (*.JPG)|*.jpg|", "JPG"},
};

std::string WithBackslash(std::string folder)
{
    // "C:\Scans" gains a backslash, "C:\Scans\" stays as it is, and an empty folder becomes a lone
    // backslash.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Another job of the list that scans to file writes folder\name.
bool OtherFileJobWrites(UJobManager& jobs, const UScanJob& self, const std::string& folder, const std::string& name)
{
    // Both sides get the same treatment, so "C:\Scans" with "a.tif" matches "c:\scans\" with
    // "A.TIF".
    const std::string wanted = Upper(WithBackslash(folder) + name);
    for (int i = 0; i < jobs.Count(); ++i) {
        const UScanJob* job = jobs.JobAt(i);
        // The job itself is recognized by address. Callers must pass the list's own object; a copy
        // would clash with its original.
        if (job != &self && job->ScanToFile && Upper(WithBackslash(job->JobPath) + job->JobName) == wanted)
            return true;
    }
    return false;
}

} // namespace

// Bit n stands for format n: if only TIFF (1) and JPEG (5) are allowed, the mask is 2 + 32 = 34.
unsigned UVeloraControl::AllowedFormatMask(int mode, bool moreBits)
{
    unsigned mask = 0;
    for (int format = 0; format < 6; ++format)
        if (::IsFileFormatAllowed(mode, format, moreBits))
            mask |= 1u << format;
    return mask;
}

// Returns true only after the user's choice has been stored in the job. No format to offer, no job
// manager or a cancelled dialog gives false and leaves the job unchanged.
bool UVeloraControl::EditFileOutputOptions(TWindow* owner, UScanJob& job)
{
    unsigned offered = AllowedFormatMask(job.ScanMode, job.IsMoreBitsScan());
    // Replaces the mask instead of narrowing it, so TIFF is offered here whatever the scan mode
    // allows.
    if (operatorType == kOperatorProcessor)
        offered = 1u << kFormatTif;
    // A loaded job list can hold a mode with no format to offer.
    if (offered == 0 || !jobManager)
        return false;
    // Maps a dialog position back to a format ID. For mask 34 it holds 1 and 5, so the second
    // filter entry means JPEG.
    std::vector<int> formats;
    std::string filter;
    for (int f = 0; f < 6; ++f) {
        if (offered >> f & 1u) {
            formats.push_back(f);
            filter += kFormats[f].filter;
        }
    }
    auto position = std::find(formats.begin(), formats.end(), job.FileFormatID);
    const bool formatOffered = position != formats.end();
    const int start = formatOffered ? int(position - formats.begin()) : 0;
    std::string name = job.JobName;
    if (!formatOffered) {
        const size_t dot = name.rfind('.');
        // Only a short ending counts as an extension, at most four characters with the dot. If
        // TIFF is the first format offered, "scan.jpg" becomes "scan.TIF", while "scan.jpeg" is
        // kept.
        if (dot != std::string::npos && name.size() - dot <= 4)
            name = name.substr(0, dot) + "." + kFormats[formats[0]].extension;
    }
    // The dialog counts filters from 1, hence start + 1 at the end.
    TOpenSaveDialog::TData data(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NONETWORKBUTTON, filter.c_str(),
                                WithBackslash(job.JobPath).c_str(), kFormats[formats[size_t(start)]].extension,
                                start + 1);
    data.FileName = name;
    int quality = std::clamp(job.JPEGOoptionID, 1, 5);
    for (;;) {
        UFileOptionDialog dialog(nullptr, data);
        dialog.SetOwnerHandle(owner ? owner->GetHandle() : GetHandle());
        dialog.SetJpegQuality(quality);
        if (dialog.Execute() != IDOK)
            return false;
        // Read before the clash test, so that a reopened dialog shows the quality the user just
        // chose.
        quality = dialog.GetJpegQuality();
        const std::string path = data.FileName;
        const size_t slash = path.rfind('\\');
        // The folder keeps its trailing backslash: "C:\Scans\a.tif" splits into "C:\Scans\" and
        // "a.tif".
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        if (OtherFileJobWrites(*jobManager, job, folder, file)) {
            ShowError(kTextJobNameExists);
            data.FileName = file;
            continue;
        }
        // A filter index outside the list falls back to the first format offered.
        const int chosen = data.FilterIndex >= 1 && data.FilterIndex <= int(formats.size())
                               ? formats[size_t(data.FilterIndex - 1)]
                               : formats[0];
        job.JobPath = folder;
        job.JobName = file;
        job.FileFormatID = chosen;
        // For other formats the job keeps its earlier JPEG quality.
        if (chosen == kFormatJpg)
            job.JPEGOoptionID = quality;
        if (jobListWindow)
            jobListWindow->RefreshJob(&job, true, false);
        return true;
    }
}

bool UVeloraControl::JobOutputExists(const UScanJob& job)
{
    const std::string path = WithBackslash(job.JobPath) + job.JobName;
    // The query also succeeds for a folder, so a folder of that name counts as existing output.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Also reports a file that is not on disk yet but that another job in the list is set to
    // write.
    return jobManager && OtherFileJobWrites(*jobManager, job, job.JobPath, job.JobName);
}

void UVeloraControl::ShowScannerInfo(TWindow* owner)
{
    UScanJob* job = GetCurrentJob();
    UMainScanner& scanner = Scanner();
    ULocal local;
    UDlgInfo dialog(owner, IDD_SCANNER_INFO);
    dialog.manufacturer = scanner.GetVendorText();
    dialog.model = scanner.GetProductText();
    dialog.firmware = scanner.GetFirmwareText();
    dialog.driver = scanner.GetDriverVersionText();
    dialog.deviceManager = scanner.GetTransportText();
    const TRect area = CurrentScanArea();
    // Dividing the area by this gives inches: a width of 2550 at base 300 is shown as 8.500.
    const int base = scanner.GetBaseResolution();
    // Without capabilities the size is shown as 0.
    const double width = base > 0 ? double(area.Width()) / base : 0.0;
    const double height = base > 0 ? double(area.Height()) / base : 0.0;
    char text[128];
    std::snprintf(text, sizeof text, "%.3f/%.3f %s", width, height, local.Text(kTextInch).c_str());
    dialog.maxScanSize = text;
    // Selects which lens's maximum resolution is shown. It stays false without a current job or an
    // alternative lens.
    bool highPower = false;
    if (job && scanner.HasAlternativeLens()) {
        if (job->LensControl == kLensHighPower) {
            highPower = true;
        }
        else if (job->LensControl == kLensAuto) {
            const int source = job->IsTransparency() ? kLightTransmissive : job->IsAdf() ? kLightFeeder : kLightReflective;
            const TRect high = scanner.GetScanAreaIn1200(source, true);
            const TRect& r = job->ScanRect;
            // With automatic lens choice, the job's rectangle must lie wholly inside the
            // high-power area, and touching edges count as inside. If the area ends at 5100, a
            // right edge of 5100 fits and 5101 does not.
            highPower = !high.IsEmpty() && r.left >= high.left && r.top >= high.top && r.right <= high.right &&
                        r.bottom <= high.bottom;
        }
    }
    std::snprintf(text, sizeof text, "%d %s", scanner.GetMaxResolution(highPower), local.Text(kTextDpi).c_str());
    dialog.maxResolution = text;
    dialog.scanModes = local.Text(kTextLineArt) + "\n" + local.Text(kTextGray) + "\n" +
                       local.Text(scanner.IsOnePassColor() ? kTextOnePass : kTextThreePass);
    std::string id;
    if (scanner.GetDeviceIdText(id))
        dialog.serialNumber = id;
    // Runs last because the dialog's texts must be filled in before it is shown.
    dialog.Execute();
}
