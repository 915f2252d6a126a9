/*
 * Builds and shows a proof of the current job's frame. The frame is cut out of sourceImage, turned
 * by its angle, run through the scanning engine as a file to get its output proportions, turned by
 * the orientation code and given the job's tones; LayOut then fits the result to the screen. Two
 * intermediate images are kept: resampledImage, before the orientation turn, from which a save
 * starts outside match mode, and workImage, after it, from which a tone change starts. The control
 * mode decides whether the kit or the job's own tables do the processing. The steps exchange
 * pixels through the same temporary raw files, so they must run one after another.
 */
#include "uwndproof.h"

#include "engine/rotate_file.h"
#include "engine/scan_manager.h"
#include "image/image.h"
#include "image/rotation_map.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "tone/lookup_table.h"
#include "ubutton.h"
#include "uwndezview.h"
#include "views_ids.h"

#include <zeduve.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Shared by all proof windows, so the folder of the last accepted save dialog is offered again
// after the window has been closed and a new one opened.
std::string UWndProof::lastProofFolder;

namespace {

constexpr int kUnits = 1200;
constexpr int kMsgError = 21002;
constexpr int kMsgMemoryLow = 24511;
constexpr int kMsgDiskLow = 24512;
constexpr int kTextSave = 22008;
constexpr int kTextClose = 24503;
constexpr int kModeFull = 1940;
constexpr int kModeKit = 1941;
constexpr int kModeMatch = 1942;
constexpr int kOrientNoTurn = 1871;

constexpr const char* kFormatFilters[6] = {
    "Bitmap (*.BMP)|*.bmp|", "TIFF (*.TIF)|*.tif|",          "PCX (*.PCX)|*.pcx|",
    "Photoshop 2.5 (*.PSD)|*.psd|", "Targa (*.TGA)|*.tga|", "JPEG (*.JPG)|*.jpg|"};

// n (1/1200 inch) in pixels at a resolution, and back; one product, one
// division, truncated once.
int32_t ToPixels(int64_t n, int32_t resolution)
{
    // The 64-bit product cannot overflow for 32-bit inputs. 1801 units at 100 dpi give 150.08 and
    // so 150 pixels; a single unit at 300 dpi gives 0.
    return int32_t(n * resolution / kUnits);
}

int32_t ToUnits(int64_t pixels, int32_t resolution)
{
    // A resolution of 0 gives 0 in place of a division by zero. The extent is then empty, and
    // MakeProofImage refuses an image with an empty extent.
    return resolution > 0 ? int32_t(pixels * kUnits / resolution) : 0;
}

TRect ExtentOf(const RawImageHeader& h)
{
    // The width is taken as three bytes per pixel without line padding, so a gray image must go
    // through GrayToColor before it is measured here. 1800 bytes per line at 300 dpi are 600
    // pixels, or 2400 units.
    return TRect(0, 0, ToUnits(h.bytesPerLine / 3, h.xResolution), ToUnits(h.lines, h.yResolution));
}

TRect ExtentOf(const UImage& image)
{
    return ExtentOf(image.Header());
}

// The engine's raw result read back as the proof's image: origin (0, 0) and
// both resolutions the larger one, set in the file's header before it is
// read. header: the header as the engine wrote it.
bool ResetRawFileHeader(const std::string& path, RawImageHeader& header)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    bool ok = ReadFile(file, &header, sizeof header, &done, nullptr) && done == sizeof header;
    if (ok) {
        // The change is made on a copy, since Resample still needs the engine's separate
        // resolutions to compute the extents.
        RawImageHeader reset = header;
        reset.originX = reset.originY = 0;
        // With equal resolutions a scale that differs by axis shows in the measured size: 600
        // lines at 150 dpi are 4 inches, but under a header of 300 x 300 they measure 2 inches,
        // and LayOut shows them so.
        reset.xResolution = reset.yResolution = std::max(header.xResolution, header.yResolution);
        // The read left the file pointer behind the header, so it must go back to 0 or the new
        // header would overwrite pixel data.
        ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
             WriteFile(file, &reset, sizeof reset, &done, nullptr) && done == sizeof reset;
    }
    CloseHandle(file);
    return ok;
}

int ControlMode()
{
    return MainFrameServices().GetControlMode();
}

bool IsCmykModeCode(int32_t mode)
{
    return mode == kModeCmyk || mode == kModeColorToCmykBw || mode == kModeGrayToCmykBw;
}

// A new white image with the header of another, origin 0, and a size.
std::unique_ptr<UImage> NewImageLike(const UImage& like, int32_t width, int32_t lines)
{
    // A frame smaller than one pixel ends here as null, which the callers treat as a failed step.
    if (width <= 0 || lines <= 0)
        return nullptr;
    RawImageHeader header = like.Header();
    header.originX = header.originY = 0;
    // Mode and resolution stay those of the other image, but the line length is for three bytes
    // per pixel, so the model has to be a colour image.
    header.bytesPerLine = 3 * width;
    header.lines = lines;
    auto image = std::make_unique<UImage>();
    if (!image->Create(header))
        return nullptr;
    return image;
}

// Copies the block of source pixels starting at (x0, y0) to the top left of
// the target, cut at both images' edges.
// Where the image padded into an s x s square (w0 x h0 at the centre, the
// odd pixel of a padding below or right) lies after the square is turned by
// an orientation code, as w x h: a turn can move the odd pixel above or
// left, so the start is taken from the engine's own map of the turn.
POINT TurnedImageStart(int32_t s, int32_t w0, int32_t h0, int32_t code, int32_t w, int32_t h)
{
    // These are the offsets PadToSquare used and must stay equal to them. A 4 x 5 image in a 5 x 5
    // square has px = 0 and py = 0, with the spare column on the right.
    const int32_t px = (s - w0) / 2, py = (s - h0) / 2;
    const RotationMap map(s, s, 0.0f, code);
    // Tells whether a pixel of the turned square comes from the image or from the padding, by
    // mapping it back to its place before the turn.
    auto inside = [&](int32_t x, int32_t y) {
        int32_t sx = 0, sy = 0;
        map.MapXY(x, y, sx, sy);
        return sx >= px && sx < px + w0 && sy >= py && sy < py + h0;
    };
    // Each axis has two possible starts, differing by one when the padding is odd. For the 4 x 5
    // image turned to 5 x 4, y0 is 0 or 1. A start is right when two opposite corners of the w x h
    // block both map into the image.
    for (const int32_t y0 : {(s - h) / 2, s - h - (s - h) / 2})
        for (const int32_t x0 : {(s - w) / 2, s - w - (s - w) / 2})
            if (inside(x0, y0) && inside(x0 + w - 1, y0 + h - 1))
                return {x0, y0};
    return {(s - w) / 2, (s - h) / 2};
}

bool CopyBlock(const UImage& source, int32_t x0, int32_t y0, UImage& target, int32_t tx0 = 0, int32_t ty0 = 0)
{
    UImage::ReadLock lock(source);
    if (!lock.Data())
        return false;
    const RawImageHeader& s = source.Header();
    const RawImageHeader& t = target.Header();
    const int64_t sourcePixels = s.bytesPerLine / 3;
    // The copied width is the smaller of what is left in the target and in the source: a target
    // 100 wide from tx0 = 10 and a source 80 wide from x0 = 5 give min(90, 75) = 75.
    const int64_t width = std::min<int64_t>(t.bytesPerLine / 3 - tx0, sourcePixels - x0);
    // Nothing to copy, or a negative start, counts as success and leaves the target as it was;
    // false is kept for pixels that could not be read or written.
    if (width <= 0 || x0 < 0 || y0 < 0 || tx0 < 0 || ty0 < 0)
        return true;
    for (int32_t i = 0; ty0 + i < t.lines && y0 + i < s.lines; ++i) {
        const uint8_t* from = lock.Data() + int64_t(y0 + i) * s.bytesPerLine + 3 * int64_t(x0);
        // When the block fills whole target lines they are written straight from the source,
        // without reading the old line first.
        if (ty0 == 0 && tx0 == 0 && width * 3 == t.bytesPerLine) {
            if (!target.WriteLines(i, from, uint32_t(width * 3)))
                return false;
            continue;
        }
        // A line of the target that is only partly covered: merged with its own bytes.
        std::vector<uint8_t> line(size_t(t.bytesPerLine));
        if (!target.ReadLines(ty0 + i, line.data(), uint32_t(line.size())))
            return false;
        std::memcpy(line.data() + 3 * tx0, from, size_t(width * 3));
        if (!target.WriteLines(ty0 + i, line.data(), uint32_t(line.size())))
            return false;
    }
    return true;
}

std::string FolderWithBackslash(std::string folder)
{
    // The test for an empty string has to come first, as back() on an empty string is undefined.
    // An empty folder becomes a single backslash.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

void DeleteTempFile(const std::string& path)
{
    // The result is ignored, so callers can clean up after a failure without knowing which of
    // their files exist.
    OFSTRUCT info{};
    OpenFile(path.c_str(), &info, OF_DELETE);
}

// An image turned at its own size through the scratch and rotated raw files,
// which are deleted afterwards; diskFailed tells a file not written or read
// from a turn that failed.
std::unique_ptr<UImage> TurnThroughFiles(const UImage& image, float angle, int32_t orientation, bool& diskFailed)
{
    // Resample uses the same two paths and WriteProofFile the scratch one, so this must not run
    // while either still needs its file.
    const std::string scratch = UScanManager::GetScratchFilePath();
    const std::string rotated = UScanManager::GetRotatedFilePath();
    const RawImageHeader& h = image.Header();
    std::unique_ptr<UImage> turned;
    diskFailed = !image.WriteRawFile(scratch.c_str(), false);
    int abortable = 0;
    // The turn is tried only after the scratch file was written. If the turn itself fails, the
    // result is null while diskFailed stays false.
    if (!diskFailed && RotateRawImageFile(scratch.c_str(), rotated.c_str(), h.bytesPerLine / 3, h.lines, angle,
                                          orientation, 3, abortable, false)) {
        turned = std::make_unique<UImage>();
        if (!turned->ReadRawFile(rotated.c_str(), false)) {
            turned.reset();
            diskFailed = true;
        }
    }
    DeleteTempFile(scratch);
    DeleteTempFile(rotated);
    return turned;
}

// The job's output scale reduced to proportions of the frame.
void ReduceScale(UScanJob& job, const TRect& frame)
{
    UScale& scale = job.Scale;
    // An unscaled or locked scale does not change the frame's proportions, so the defaults will
    // do.
    if (!scale.IsScaled() || scale.locked) {
        scale.SetDefaults();
        return;
    }
    const uint32_t resolution = uint32_t(std::max(job.GetResolution(), 1));
    const float widthInch = float(frame.Width()) / kUnits;
    const float heightInch = float(frame.Height()) / kUnits;
    // Both percentages are taken before the unit and sizes are overwritten below, because they
    // depend on the old values.
    const float x = UUnitXfer(scale.unit, scale.width, widthInch, resolution).GetPercent();
    const float y = UUnitXfer(scale.unit, scale.height, heightInch, resolution).GetPercent();
    if (x == y || x <= 0 || y <= 0) {
        scale.SetDefaults();
        return;
    }
    scale.unit = kUnitPercent;
    // The larger axis becomes 100 percent and the other keeps its ratio to it: 200 by 100 percent
    // becomes 100 by 50. The proof gets the distortion of the output but not its enlargement.
    if (x > y) {
        scale.width = 100.0f;
        scale.height = y / x * 100.0f;
    } else {
        scale.height = 100.0f;
        scale.width = x / y * 100.0f;
    }
}

// A gray job's resample and file carry no tone curve.
void FlattenLevels(UScanJob& job)
{
    for (int channel = 0; channel < 5; ++channel) {
        job.SetHighlight(255, channel);
        job.SetShadow(0, channel);
    }
    job.Highlight.Fill(255);
    job.Shadow.Fill(0);
    job.Gamma.Fill(100);
}

// Restores the previous cursor on leaving the scope, which covers the early returns of
// ApplyJobTables and ProcessByKit.
class WaitCursor {
public:
    WaitCursor() : previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous); }

private:
    HCURSOR previous;
};

} // namespace

UWndProof::UWndProof(TWindow* parent, const char* title) : TFrameWindow(parent, title, nullptr, false, nullptr)
{
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
    if (GetOsClass() != 0)
        Attr.ExStyle |= WS_EX_DLGMODALFRAME;
    ULocal local;
    // The buttons start without a size; SetupWindow places them once their windows exist.
    enhanceButton = new UButton(this, kProofEnhanceId, "", 0, 0, 0, 0, 0);
    saveButton = new UButton(this, kProofSaveId, local.Text(kTextSave).c_str(), 0, 0, 0, 0, 0);
    closeButton = new UButton(this, kProofCloseId, local.Text(kTextClose).c_str(), 0, 0, 0, 0, 0);
    SetBkgndColor(RGB(192, 192, 192));
}

UWndProof::~UWndProof()
{
    FreeImages();
    // The main frame may already be gone here, so its pointer is tested. If it is there, it must
    // drop its reference before this object disappears.
    if (UDialogMainFrame* frame = GetDialogMainFrame())
        frame->ForgetProofWindow(this);
}

void UWndProof::FreeImages()
{
    // Without an orientation turn both pointers name the same image, which must be deleted only
    // once. The comparison has to come before workImage is deleted.
    if (resampledImage != workImage)
        delete resampledImage;
    resampledImage = nullptr;
    delete workImage;
    workImage = nullptr;
}

void UWndProof::SetupWindow()
{
    // The base class creates the child windows, so positions and fonts can be set only after this
    // call.
    TFrameWindow::SetupWindow();
    SetIcon(101);
    enhanceButton->normalBitmap = 590;
    enhanceButton->pressedBitmap = 591;
    enhanceButton->hoverBitmap = 592;
    enhanceButton->disabledBitmap = 593;
    enhanceButton->edge3d = 0;
    saveButton->edge3d = 1;
    closeButton->edge3d = 1;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    saveButton->SetWindowPos(nullptr, TRect(10, 6, 88, 32), flags);
    closeButton->SetWindowPos(nullptr, TRect(92, 6, 170, 32), flags);
    // A first position, 39 pixels wide; LayOut moves the button to the right edge when the window
    // is wide enough.
    enhanceButton->SetWindowPos(nullptr, TRect(200, 6, 239, 32), flags);
    if (HFONT font = MainFrameServices().GetInterfaceFont()) {
        saveButton->SetFont(font, true);
        closeButton->SetFont(font, true);
    }
}

void UWndProof::UpdateProof()
{
    SetFocus();
    // A failed step closes the whole proof window, so no outdated proof stays on the screen.
    if (!MakeProofImage()) {
        CloseProof();
        return;
    }
    SetFocus();
    Invalidate(true);
    UpdateWindow();
}

void UWndProof::Paint(TDC& dc, bool erase, TRect& rect)
{
    TFrameWindow::Paint(dc, erase, rect);
    if (!view)
        return;
    ::Rectangle(dc, imageRect.left - 1, imageRect.top - 1, imageRect.right + 1, imageRect.bottom + 1);
    // The view's own window is kept invisible by LayOut, so the proof is painted here by asking
    // the view to draw into this window, inside the outline drawn one pixel around it.
    view->DrawImage(dc, imageRect.left, imageRect.top, imageRect.right, imageRect.bottom, 0, 0);
}

bool UWndProof::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    switch (id) {
    case kProofEnhanceId: EditEnhancement(); return true;
    case kProofSaveId: SaveProofImage(); return true;
    case kProofCloseId: CloseProof(); return true;
    default: return TFrameWindow::EvCommand(id, hWndCtl, notifyCode);
    }
}

bool UWndProof::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

void UWndProof::SetDisplayTables()
{
    // In match mode the view keeps the tables it has and no monitor gamma is added.
    if (!view || ControlMode() == kModeMatch)
        return;
    ULookupTable tables[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    for (int channel = 0; channel < 3; ++channel) {
        // Starting from identity leaves the monitor gamma as the only correction, since the job's
        // tones are already in the proof's pixels.
        tables[channel].SetIdentity();
        MainFrameServices().ApplyMonitorGamma(channel, tables[channel]);
    }
    view->SetTables(tables[0], tables[1], tables[2]);
}

void UWndProof::CloseProof()
{
    UDialogMainFrame& frame = MainFrameServices();
    // The tool windows are enabled before this window is destroyed, so that Windows has a window
    // of the program to activate next.
    frame.EnableToolWindows(true);
    // A button's click may be what closes the window, its handler still on
    // the stack: the buttons lose their windows with this one and their
    // objects go with the proof window's object.
    delete view;
    view = nullptr;
    // The image was handed to the view by SetImage, so the pointer is only cleared and not
    // deleted.
    proofImage = nullptr;
    FreeImages();
    if (GetHandle())
        Destroy();
}

void UWndProof::EditEnhancement()
{
    UDialogMainFrame& frame = MainFrameServices();
    // The proof takes no input while the main frame runs the command. Afterwards the tool windows
    // are disabled again before the proof is enabled.
    EnableWindow(false);
    const LRESULT answer = frame.DispatchCommand(kProofEnhanceId);
    frame.EnableToolWindows(false);
    EnableWindow(true);
    SetFocus();
    if (answer == 0 || !workImage)
        return;
    // Starts again from workImage, which is cropped, resampled and turned but lacks the job's
    // current tones. Repeated edits therefore do not add up, and the slow steps are not run again.
    std::unique_ptr<UImage> next(ControlMode() == kModeKit ? ProcessByKit(*workImage) : ApplyJobTables(*workImage));
    // If colour matching fails, next is deleted on return and the old proof stays in view.
    if (next && matchOutput && !frame.ColorMatchImage(*next, frame.GetCurrentJob(), true))
        return;
    if (next && view) {
        proofImage = next.release();
        view->SetImage(proofImage, 1);
    }
    SetDisplayTables();
    Invalidate(true);
    UpdateWindow();
}

void UWndProof::SaveProofImage()
{
    UDialogMainFrame& frame = MainFrameServices();
    const UScanJob* current = frame.GetCurrentJob();
    if (!current)
        return;
    // The name, folder, format and tone changes below are made on this copy and leave the current
    // job as it is.
    UScanJob job(*current);
    // Must precede the format loop, so that the formats offered are those allowed for a gray file.
    if (job.ScanMode == kModeColorToGray)
        job.ScanMode = kModeGray;

    UFileOptionRequest request;
    // Keeps the format code behind each filter entry, as formats that are not allowed leave gaps.
    // If only 0, 1 and 5 are allowed, the third entry is codes[2] = 5.
    std::vector<int> codes;
    for (int format = 0; format < 6; ++format) {
        if (!IsFileFormatAllowed(job.ScanMode, format, false))
            continue;
        request.filter += kFormatFilters[format];
        codes.push_back(format);
    }
    if (codes.empty())
        return;
    const auto chosen = std::find(codes.begin(), codes.end(), job.FileFormatID);
    // Filter indexes count from 1. A job format that is not in the list selects the first entry.
    request.filterIndex = chosen == codes.end() ? 1 : int(chosen - codes.begin()) + 1;
    request.initialFolder = lastProofFolder.empty() ? FolderWithBackslash(job.JobPath) : lastProofFolder;
    request.fileName = job.JobName;
    request.defaultExtension = "BMP";
    request.jpegQuality = std::clamp<int>(job.JPEGOoptionID, 1, 5);
    request.keepTypeChoice = true;
    if (!frame.AskFileOptions(GetHandle(), request))
        return;

    const size_t cut = request.path.find_last_of('\\');
    // The folder keeps its closing backslash, so folder and name can be joined again as they are.
    // A path without a backslash gives an empty folder and is used whole as the name.
    const std::string folder = cut == std::string::npos ? std::string() : request.path.substr(0, cut + 1);
    job.JobPath = folder;
    job.JobName = cut == std::string::npos ? request.path : request.path.substr(cut + 1);
    const size_t index = size_t(std::clamp<int>(request.filterIndex, 1, int(codes.size())) - 1);
    job.FileFormatID = codes[index];
    if (job.FileFormatID == 5)
        job.JPEGOoptionID = request.jpegQuality;
    lastProofFolder = folder;

    const int mode = ControlMode();
    // Outside match mode WriteProofFile puts the current job's tones into the pixels, so the job
    // for the engine must not apply them again. For a gray job in full mode WriteProofFile does
    // the reset itself.
    if (mode != kModeMatch && !(mode == kModeFull && job.IsGray()))
        job.ResetToneSettings();
    // The image before the orientation turn is passed because the writing job carries the
    // orientation code; workImage would be turned twice.
    const bool written = WriteProofFile(job, resampledImage, job.JobPath + job.JobName);
    SetFocus();
    if (!written)
        ShowError(kMsgError);
}

// --- The pipeline

bool UWndProof::MakeProofImage()
{
    UDialogMainFrame& main = MainFrameServices();
    const UScanJob* current = main.GetCurrentJob();
    if (!current || !sourceImage)
        return false;
    FreeImages();
    // A save in match mode cuts the frame again from the preview, and uses these copies of the
    // rectangles this proof was made with.
    savedFrame = frame;
    savedCropBounds = cropBounds;
    UImage* image = nullptr;
    if (!CropAndRotate(image))
        return false;
    workImage = image;

    const int mode = ControlMode();
    bool resampled;
    if (mode == kModeKit) {
        if (IsCmykModeCode(current->ScanMode) && saveButton)
            saveButton->EnableWindow(false);
        UScanJob preset(*current);
        preset.SetDefaults(false);
        preset.ApplyFactoryPreset(true);
        ULookupTable red(256), green(256), blue(256);
        // The pixels are inverted here only when the preset and the job disagree about inversion.
        preset.BuildRgbTables(red, green, blue, preset.IsImageInvert() != current->IsImageInvert());
        workImage->ApplyTables(red, green, blue);
        resampled = Resample(workImage);
    } else {
        resampled = Resample(workImage);
        if (resampled && matchOutput) {
            UScanJob plain(*current);
            plain.SetDefaults(false);
            plain.ResetLevels();
            ULookupTable red(256), green(256), blue(256);
            plain.BuildRgbTables(red, green, blue, false);
            workImage->ApplyTables(red, green, blue);
        }
    }
    // A failed Resample leaves the pointer as it was, so the image is still there to be deleted.
    if (!resampled) {
        delete workImage;
        workImage = nullptr;
        return false;
    }
    // From here both members name one image, until an orientation turn gives workImage its own.
    resampledImage = workImage;

    if (orientation != kOrientNoTurn) {
        const RawImageHeader& h = workImage->Header();
        int32_t w = h.bytesPerLine / 3, lines = h.lines;
        const int32_t s = std::max(w, lines);
        // The turn is done on a square, so a quarter turn needs no change of the file's width and
        // height. The padding is cut off again afterwards.
        std::unique_ptr<UImage> square(PadToSquare(*workImage));
        // TurnByOrientation replaces the pointer it is given, so ownership is released for the
        // call and taken back after it. On failure the untouched square is deleted here.
        UImage* turned = square.release();
        if (!turned || !TurnByOrientation(turned, orientation)) {
            delete turned;
            FreeImages();
            return false;
        }
        std::unique_ptr<UImage> squareTurned(turned);
        const int32_t w0 = w, lines0 = lines;
        // These three codes keep width and height; for the others an image of 300 x 200 is cut out
        // as 200 x 300.
        if (orientation != 1873 && orientation != 1875 && orientation != 1876)
            std::swap(w, lines);
        const POINT start = TurnedImageStart(s, w0, lines0, orientation, w, lines);
        std::unique_ptr<UImage> cut = NewImageLike(*workImage, w, lines);
        if (!cut || !CopyBlock(*squareTurned, start.x, start.y, *cut)) {
            FreeImages();
            return false;
        }
        // The old image is not lost, since resampledImage still names it and FreeImages now
        // deletes both.
        workImage = cut.release();
    }

    // The tones go into a separate image, leaving workImage ready for EditEnhancement.
    std::unique_ptr<UImage> processed(mode == kModeKit ? ProcessByKit(*workImage) : ApplyJobTables(*workImage));
    if (!processed) {
        FreeImages();
        return false;
    }
    if (matchOutput && !main.ColorMatchImage(*processed, current, true)) {
        FreeImages();
        return false;
    }
    // A proof without extent (under a unit of 1/1200 inch) cannot be laid out.
    if (ExtentOf(*processed).IsEmpty()) {
        FreeImages();
        return false;
    }
    LayOut(processed.release());
    return true;
}

bool UWndProof::CropAndRotate(UImage*& out)
{
    // An unturned frame is cut out directly. A turned one needs the larger cropBounds, which is
    // cut, turned and then reduced to the frame at its centre.
    if (angle != 0.0f)
        out = ControlMode() == kModeKit ? CropRotatedByKit() : CropRotatedByFile();
    else
        out = CropFrame();
    return out != nullptr;
}

UImage* UWndProof::CropRect(const TRect& rect)
{
    if (!sourceImage || !sourceImage->HasPixels())
        return nullptr;
    const RawImageHeader& s = sourceImage->Header();
    const RECT area = sourceImage->GetAreaRect();
    const int32_t width = ToPixels(rect.Width(), s.xResolution);
    const int32_t lines = ToPixels(rect.Height(), s.yResolution);
    std::unique_ptr<UImage> image = NewImageLike(*sourceImage, width, lines);
    if (!image)
        return nullptr;
    // The rectangle is on the bed while the pixels count from the image's area. With rect.left
    // 1500, area.left 300 and 100 dpi the block starts at pixel 100. Parts beyond the right or
    // bottom edge stay white.
    const int32_t x0 = std::max(0, ToPixels(int64_t(rect.left) - area.left, s.xResolution));
    const int32_t y0 = std::max(0, ToPixels(int64_t(rect.top) - area.top, s.yResolution));
    if (!CopyBlock(*sourceImage, x0, y0, *image)) {
        ShowError(kMsgMemoryLow);
        return nullptr;
    }
    // Measured from the whole pixels actually cut, because Resample uses this extent as the scan
    // rectangle of the written file.
    cropExtent = proofExtent = ExtentOf(*image);
    return image.release();
}

UImage* UWndProof::CropFrame()
{
    return CropRect(frame);
}

UImage* UWndProof::CutFrameCentre(const UImage& box)
{
    const RawImageHeader& h = box.Header();
    const int32_t width = ToPixels(frame.Width(), h.xResolution);
    const int32_t lines = ToPixels(frame.Height(), h.yResolution);
    // The frame lies at the centre of the turned box, so half the difference is skipped on each
    // side: bounds of 2400 units, a frame of 1200 and 300 dpi give 150 pixels.
    const int32_t x = std::max<int64_t>(0, int64_t(cropBounds.Width() - frame.Width()) * h.xResolution / (2 * kUnits));
    const int32_t y = std::max<int64_t>(0, int64_t(cropBounds.Height() - frame.Height()) * h.yResolution / (2 * kUnits));
    std::unique_ptr<UImage> cut = NewImageLike(box, width, lines);
    if (!cut || !CopyBlock(box, x, y, *cut))
        return nullptr;
    cropExtent = proofExtent = ExtentOf(*cut);
    return cut.release();
}

UImage* UWndProof::CropRotatedByKit()
{
    std::unique_ptr<UImage> box(CropRect(cropBounds));
    if (!box)
        return nullptr;
    const RawImageHeader& h = box->Header();
    RECT rect{0, 0, h.bytesPerLine / 3, h.lines};
    // A kit that cannot turn the box fails the proof: its centre unturned
    // is not what the scan delivers.
    if (!MainFrameServices().KitRotateImage(*box, angle, rect)) {
        ShowError(kMsgError);
        return nullptr;
    }
    return CutFrameCentre(*box);
}

UImage* UWndProof::CropRotatedByFile()
{
    std::unique_ptr<UImage> box(CropRect(cropBounds));
    if (!box)
        return nullptr;
    bool diskFailed = false;
    std::unique_ptr<UImage> turned = TurnThroughFiles(*box, angle, kOrientNoTurn, diskFailed);
    // Only a file failure is reported here; a turn that failed for another reason returns null
    // without a message.
    if (diskFailed)
        ShowError(kMsgDiskLow);
    return turned ? CutFrameCentre(*turned) : nullptr;
}

bool UWndProof::Resample(UImage*& image)
{
    UDialogMainFrame& frame = MainFrameServices();
    const UScanJob* current = frame.GetCurrentJob();
    if (!current || !image)
        return false;
    const int mode = ControlMode();
    UScanningJob job(*current);
    job.MoreBitsScan = 0;
    // In kit mode the inversion was already settled by the preset tables in MakeProofImage, and
    // would otherwise be done twice.
    if (mode == kModeKit || (mode == kModeMatch && !matchOutput))
        job.ImageInvert = 0;
    const std::string scratch = UScanManager::GetScratchFilePath();
    const std::string rotated = UScanManager::GetRotatedFilePath();
    bool ok = image->WriteRawFile(scratch.c_str(), true);
    if (ok) {
        job.ResetToneSettings();
        // The engine reads the image from the scratch file as if it were scanning it, so the proof
        // gets the engine's own scaling. Tones, angle and orientation are switched off because
        // other steps handle them.
        job.SetSourceFile(scratch, kReaderDriver);
        job.ScanRect = cropExtent;
        job.DescreenID = kDescreenNone;
        job.ScanMode = kModeRgb;
        job.Rotation = 0.0f;
        job.LensControl = kLensLowPower;
        job.FlipRotateID = kOrientNoTurn;
        if (mode == kModeKit)
            job.FilterID = kFilterNone;
        ReduceScale(job, cropExtent);
        if (mode == kModeFull && current->IsGray())
            FlattenLevels(job);
        job.SetScanFile(rotated);
        // Scanning at the image's own resolution keeps the pixel count, apart from the reduced
        // proportions of the scale.
        job.SetCustomResolution(image->Header().xResolution);
        ok = frame.RunScanningJob(job, rotated, false);
        RawImageHeader scanned{};
        ok = ok && ResetRawFileHeader(rotated, scanned);
        if (ok) {
            auto next = std::make_unique<UImage>();
            ok = next->ReadRawFile(rotated.c_str(), true);
            if (ok) {
                // Uses the header as the engine wrote it, before both resolutions were made equal.
                cropExtent = proofExtent = ExtentOf(scanned);
                // The caller's image is replaced only once the new one has been read completely;
                // on failure it stays valid.
                delete image;
                image = next.release();
            }
        }
    }
    // Runs on success and failure alike, so the scan is ended and no temporary file is left for
    // the next step.
    frame.EndScan();
    DeleteTempFile(scratch);
    DeleteTempFile(rotated);
    if (!ok)
        ShowError(kMsgError);
    return ok;
}

UImage* UWndProof::PadToSquare(const UImage& image)
{
    const RawImageHeader& h = image.Header();
    const int32_t w = h.bytesPerLine / 3, lines = h.lines;
    const int32_t s = std::max(w, lines);
    std::unique_ptr<UImage> square = NewImageLike(image, s, s);
    if (!square || !CopyBlock(image, 0, 0, *square, (s - w) / 2, (s - lines) / 2))
        return nullptr;
    return square.release();
}

bool UWndProof::TurnByOrientation(UImage*& image, int32_t code)
{
    bool diskFailed = false;
    std::unique_ptr<UImage> next = TurnThroughFiles(*image, 0.0f, code, diskFailed);
    if (!next)
        return false;
    // The old image is given up only after a successful turn; on failure the caller still owns it.
    delete image;
    image = next.release();
    return true;
}

UImage* UWndProof::ApplyJobTables(const UImage& image)
{
    WaitCursor wait;
    const UScanJob* current = MainFrameServices().GetCurrentJob();
    if (!current)
        return nullptr;
    UScanJob job(*current);
    auto copy = std::make_unique<UImage>();
    if (!copy->CopyFrom(image)) {
        ShowError(kMsgMemoryLow);
        return nullptr;
    }
    // A gray job shows the scanner's gray of the image through the gray table.
    if (job.IsGray() && image.IsColor()) {
        const auto gray = image.ExtractChannel(UImage::kWeightedGray);
        // The gray is spread back over three channels so that it fits the line layout of the copy
        // it overwrites.
        const auto neutral = gray ? gray->GrayToColor() : nullptr;
        bool copied = false;
        if (neutral) {
            const UImage::ReadLock lock(*neutral);
            // WriteLines takes a 32-bit byte count, so the size is computed in 64 bits and a
            // larger image is refused rather than written in part.
            const uint64_t size = uint64_t(uint32_t(image.Header().bytesPerLine)) * uint32_t(image.Header().lines);
            copied = lock.Data() && size <= UINT32_MAX && copy->WriteLines(0, lock.Data(), uint32_t(size));
        }
        if (!copied) {
            ShowError(kMsgMemoryLow);
            return nullptr;
        }
    }
    if (ControlMode() == kModeFull && job.IsGray()) {
        // The gray curve has to work through the RGB tables: the master is made neutral and the
        // gray channel's values are copied to red, green and blue, so a gray highlight of 240
        // becomes 240 in each.
        job.Highlight.At(kChannelMaster) = 255;
        job.Shadow.At(kChannelMaster) = 0;
        job.Gamma.At(kChannelMaster) = 100;
        for (int channel = kChannelRed; channel <= kChannelBlue; ++channel) {
            job.Highlight.At(channel) = job.Highlight.At(kChannelGray);
            job.Shadow.At(channel) = job.Shadow.At(kChannelGray);
            job.Gamma.At(channel) = job.Gamma.At(kChannelGray);
        }
    }
    ULookupTable red(256), green(256), blue(256);
    job.BuildRgbTables(red, green, blue, false);
    copy->ApplyTables(red, green, blue);
    return copy.release();
}

UImage* UWndProof::ProcessByKit(const UImage& image)
{
    WaitCursor wait;
    UDialogMainFrame& frame = MainFrameServices();
    const UScanJob* current = frame.GetCurrentJob();
    if (!current)
        return nullptr;
    const UScanJob job(*current);
    const int32_t mode = job.ScanMode;
    // In these modes the kit is given one gray channel. In the two colour-to-gray modes it is
    // given colour and told by grayFlag to deliver gray.
    const bool grayOut = mode == kModeGray || mode == kModeGrayToCmykBw;
    const bool grayFlag = grayOut || mode == kModeColorToGray || mode == kModeColorToCmykBw;

    std::unique_ptr<UImage> work;
    if (grayOut) {
        work = image.ExtractChannel(UImage::kWeightedGray);
    } else {
        work = std::make_unique<UImage>();
        if (!work->CopyFrom(image))
            work.reset();
    }
    if (!work) {
        ShowError(kMsgMemoryLow);
        return nullptr;
    }
    // The tone-table record: the channel count, then that many tables.
    zeduve::KitToneRecord record{};
    // One table for gray input, otherwise three for red, green and blue; each entry is reduced to
    // its low eight bits for the kit.
    record.channelCount = grayOut ? 1 : 3;
    for (int k = 0; k < record.channelCount; ++k) {
        ULookupTable table(256);
        job.BuildChannelTable(grayOut ? kChannelGray : k, table, false);
        for (int i = 0; i < 256; ++i)
            record.tables[k][i] = uint8_t(table.At(i) & 0xFF);
    }
    if (!frame.KitProcessImage(*work, &record, grayFlag ? 1 : 0))
        return nullptr;
    if (mode == kModeColorToGray || mode == kModeColorToCmykBw) {
        // The kit packed gray into the first third of every line.
        const RawImageHeader& h = work->Header();
        RawImageHeader grayHeader = h;
        grayHeader.mode = kRawModeGray;
        grayHeader.bytesPerLine = h.bytesPerLine / 3;
        auto gray = std::make_unique<UImage>();
        if (!gray->Create(grayHeader))
            return nullptr;
        UImage::ReadLock lock(*work);
        if (!lock.Data())
            return nullptr;
        for (int32_t i = 0; i < grayHeader.lines; ++i)
            gray->WriteLines(i, lock.Data() + int64_t(i) * grayHeader.bytesPerLine, uint32_t(grayHeader.bytesPerLine));
        work = std::move(gray);
    }
    // The proof's later steps count three bytes per pixel, so a gray result is spread over three
    // channels before it is returned.
    if (work->Header().mode == kRawModeGray)
        work = work->GrayToColor();
    return work.release();
}

bool UWndProof::WriteProofFile(UScanJob& job, UImage* image, const std::string& path)
{
    UDialogMainFrame& main = MainFrameServices();
    const int mode = ControlMode();
    std::unique_ptr<UImage> output;
    if (mode == kModeMatch) {
        // CropAndRotate works on the members, so source and rectangles are exchanged for the call
        // and put back after it, together with the two extents it overwrites. The displayed proof
        // must not change through a save.
        UImage* kept = sourceImage;
        const TRect keptFrame = frame, keptBounds = cropBounds;
        const TRect keptCrop = cropExtent, keptProof = proofExtent;
        sourceImage = main.GetPreviewImage(false);
        frame = savedFrame;
        cropBounds = savedCropBounds;
        UImage* cut = nullptr;
        if (sourceImage)
            CropAndRotate(cut);
        output.reset(cut);
        sourceImage = kept;
        frame = keptFrame;
        cropBounds = keptBounds;
        cropExtent = keptCrop;
        proofExtent = keptProof;
    } else if (image) {
        // The tones come from the current job, not from the job passed in, whose tone settings may
        // already have been reset.
        output.reset(mode == kModeKit ? ProcessByKit(*image) : ApplyJobTables(*image));
    }
    if (!output)
        return false;
    if (mode == kModeFull && job.IsGray()) {
        FlattenLevels(job);
        job.ResetToneSettings();
    }
    // The rectangle covers the whole output image, which starts at (0, 0) in the scratch file.
    job.ScanRect = ExtentOf(*output);
    job.DescreenID = kDescreenNone;
    job.ScanToFile = 1;
    job.Rotation = 0.0f;
    job.LensControl = kLensLowPower;
    if (mode != kModeMatch) {
        job.FilterID = kFilterNone;
        job.ImageInvert = 0;
        // Resample has already put the proportions into these pixels. In match mode the pixels
        // come straight from the preview, so the scale is still to be applied.
        job.Scale.SetDefaults();
    } else {
        ReduceScale(job, job.ScanRect);
    }
    job.FlipRotateID = orientation;

    UScanningJob scanning(job);
    scanning.MoreBitsScan = 0;
    const std::string scratch = UScanManager::GetScratchFilePath();
    bool written = output->WriteRawFile(scratch.c_str(), false);
    if (written) {
        scanning.SetSourceFile(scratch, kReaderDriver);
        scanning.SetCustomResolution(output->Header().xResolution);
        if (mode == kModeMatch)
            scanning.colorMatch = 1;
        written = main.RunScanningJob(scanning, path, true);
    }
    main.EndScan();
    DeleteTempFile(scratch);
    return written;
}

void UWndProof::LayOut(UImage* image)
{
    // Takes over the image and passes it on to a new view. The extent must not be empty, as both
    // sides are used as divisors below.
    proofImage = image;
    delete view;
    view = new UWndEZView(this);
    view->Attr.Style &= ~WS_VISIBLE;
    view->SetImage(image, 1);
    proofExtent = ExtentOf(*image);
    const int64_t w = proofExtent.Width(), hh = proofExtent.Height();

    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    const int64_t boxW = int64_t(screenW) * 4 / 5, boxH = int64_t(screenH) * 4 / 5;
    // Fits the proof into four fifths of the screen. On a 1000 x 800 screen the box is 800 x 640;
    // an extent of 2400 x 1200 is wider in proportion, so it gets the full 800 and a height of
    // 1200 * 800 / 2400 = 400.
    if (double(w) / double(hh) > double(boxW) / double(boxH))
        imageRect = TRect(10, 40, LONG(boxW + 10), LONG(hh * boxW / w + 40));
    else
        imageRect = TRect(10, 40, LONG(w * boxH / hh + 10), LONG(boxH + 40));

    const UScanJob* current = MainFrameServices().GetCurrentJob();
    view->SetScanMode(ControlMode() == kModeKit || !current ? kModeRgb : current->ScanMode);
    const double dpiX = imageRect.Width() / (double(w) / kUnits);
    const double dpiY = imageRect.Height() / (double(hh) / kUnits);
    // The smaller resolution is used so that neither side outgrows the box, and it is at least 1.
    // Cutting it to a whole number makes the image slightly smaller.
    view->SetDisplayDpi(std::max<int32_t>(1, int32_t(std::min(dpiX, dpiY))));
    view->SetImageArea(0, 0, proofExtent.right, proofExtent.bottom);
    const TRect pixels = view->GetAreaInPixels();
    // The rectangle is corrected to the size the view really draws at that whole resolution, so
    // the outline and the window fit the image.
    imageRect = TRect(imageRect.left, imageRect.top, imageRect.left + pixels.Width(), imageRect.top + pixels.Height());

    TRect window(0, 0, imageRect.Width() + 25,
                 imageRect.Height() + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) + 50);
    // The right edge of the enhancement button at its first position plus a margin, 249 pixels in
    // all. A window of 149 grows by 100 and its image moves 50 to the right, to stay in the
    // middle.
    const int buttonRight = 200 + 39 + 10;
    if (window.Width() < buttonRight) {
        const int grow = buttonRight - window.Width();
        window.right += grow;
        imageRect.Offset(grow / 2, 0);
    } else if (enhanceButton && enhanceButton->GetHandle()) {
        const int x = window.Width() - 39 - 10;
        enhanceButton->SetWindowPos(nullptr, TRect(x, 6, x + 39, 32), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Centred on the screen, but raised by a fortieth of its height: 20 pixels on a screen 800
    // high.
    window.Offset((screenW - window.Width()) / 2, (screenH - window.Height() - screenH / 20) / 2);
    if (GetHandle())
        view->Create();
    SetDisplayTables();
    if (GetHandle())
        SetWindowPos(nullptr, window, SWP_NOZORDER | SWP_NOACTIVATE);
}
