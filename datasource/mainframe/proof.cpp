// The proof command and the kit services the proof pipeline uses.
#include "velora_control.h"

#include "bindings/ipm_kit.h"
#include "image/image.h"
#include "local/local.h"
#include "local/msgbox.h"
#include "rotate_rect.h"
#include "uwndproof.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kKitOpen = 1000;
constexpr uint16_t kKitClose = 1010;

// A movable copy of an image's pixels for the kit, copied back on request.
class KitBlock {
public:
    // On any early return the handle stays null, so callers test Handle() before they use the
    // block. The size is multiplied in 64 bits with negative header values taken as 0; a product
    // of 0 or above 0x7FFFFFFF allocates nothing.
    explicit KitBlock(const UImage& image)
    {
        const RawImageHeader& h = image.Header();
        bytes = uint64_t(std::max(h.bytesPerLine, 0)) * uint64_t(std::max(h.lines, 0));
        if (bytes == 0 || bytes > 0x7FFFFFFFu)
            return;
        UImage::ReadLock lock(image);
        handle = lock.Data() ? GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes)) : nullptr;
        if (!handle)
            return;
        void* data = GlobalLock(handle);
        std::memcpy(data, lock.Data(), size_t(bytes));
        GlobalUnlock(handle);
    }
    ~KitBlock()
    {
        if (handle)
            GlobalFree(handle);
    }
    KitBlock(const KitBlock&) = delete;
    KitBlock& operator=(const KitBlock&) = delete;
    HGLOBAL Handle() const { return handle; }
    bool CopyBack(UImage& image) const
    {
        const void* data = GlobalLock(handle);
        const bool ok = data && image.WriteLines(0, static_cast<const uint8_t*>(data), uint32_t(bytes));
        GlobalUnlock(handle);
        return ok;
    }

private:
    HGLOBAL handle = nullptr;
    uint64_t bytes = 0;
};

// Opens the kit; every open, failed or not, is counted by the binding, so
// the caller closes after each.
bool OpenKit()
{
    return (IpmKitCommand(kKitOpen, nullptr) & 0xFFFF) == 0;
}

} // namespace

bool UVeloraControl::KitRotateImage(HGLOBAL pixels, const RawImageHeader* header, float angle, RECT& rect)
{
    const bool opened = OpenKit();
    bool turned = false;
    // The angle goes to the kit multiplied by 1000, so 1.5 is passed as 1500.
    if (opened)
        turned = IpmRotateImage(pixels, header, angle * 1000.0f, &rect) != 0;
    IpmKitCommand(kKitClose, nullptr);
    return opened && turned;
}

bool UVeloraControl::KitProcessImage(HGLOBAL pixels, const RawImageHeader* header, void* parameters, int flag)
{
    const bool opened = OpenKit();
    bool corrected = false;
    if (opened)
        corrected = IpmCorrectImage(pixels, header, parameters, flag);
    IpmKitCommand(kKitClose, nullptr);
    return opened && corrected;
}

// Runs the handle version on a KitBlock copy. The image itself is written only after the kit
// reports success, so a failed rotation leaves its pixels as they were.
bool UVeloraControl::KitRotateImage(UImage& image, float angle, RECT& rect)
{
    KitBlock block(image);
    if (!block.Handle())
        return false;
    const RawImageHeader header = image.Header();
    return KitRotateImage(block.Handle(), &header, angle, rect) && block.CopyBack(image);
}

bool UVeloraControl::KitProcessImage(UImage& image, void* parameters, int flag)
{
    KitBlock block(image);
    if (!block.Handle())
        return false;
    const RawImageHeader header = image.Header();
    return KitProcessImage(block.Handle(), &header, parameters, flag) && block.CopyBack(image);
}

// Answers 0 only when the preview does not cover the job's box; the cases with nothing to show (no
// job, a lineart job, no source image) answer 1 like success.
int UVeloraControl::ShowProof()
{
    UScanJob* job = GetCurrentJob();
    if (!job || job->IsLineart())
        return 1;
    const int mode = operatorType;
    const bool cmykOrLab = job->IsCmyk() || job->IsLab();
    // Colour matching shows the matched preview, except for CMYK and Lab jobs: they start from the
    // plain preview, and matchOutput is set to 1 for them further down.
    UImage* source = mode == kOperatorColorMatch && !cmykOrLab ? matchedPreviewImage : previewImage;

    // fmod keeps the sign of its first argument, so a negative remainder is moved up by one turn:
    // -90 becomes 270, and 450 becomes 90.
    float angle = std::fmod(job->Rotation, 360.0f);
    if (angle < 0)
        angle += 360.0f;
    TRect frame = job->ScanRect;
    TRect box = frame;
    if (job->Rotation != 0.0f) {
        // The unrotated frame is centred again in the bounding box of the turned one. A 400 by 200
        // frame in a 424 by 424 box gets dx 12 and dy 112; a box narrower or lower than the frame
        // gives an offset of 0.
        box = URotateRect(frame, job->Rotation, 0.0f).GetBoundingRect();
        const LONG dx = std::max<LONG>(0, (box.Width() - frame.Width()) / 2);
        const LONG dy = std::max<LONG>(0, (box.Height() - frame.Height()) / 2);
        frame = TRect(box.left + dx, box.top + dy, box.left + dx + frame.Width(), box.top + dy + frame.Height());
    }
    if (!source)
        return 1;
    // The box must lie in the preview area and in what the image covers
    // (the area may have changed since the preview was taken).
    const RECT area = source->GetAreaRect();
    auto inside = [&](const RECT& outer) {
        return box.left >= outer.left && box.top >= outer.top && box.right <= outer.right &&
               box.bottom <= outer.bottom;
    };
    if (!inside(previewRect) || !inside(area) || !source->HasPixels()) {
        ShowMessageById(kTextImageInsufficient);
        return 0;
    }

    // The tool windows are still disabled when this method returns.
    EnableToolWindows(false);
    // The pointer is cleared before the new window is built, so nothing can reach the deleted one
    // through it meanwhile.
    delete proofWindow;
    proofWindow = nullptr;
    TWindow* parent = TWindow::GetWindowPtr(GetDialogParent());
    auto* window = new UWndProof(parent, ULocal().Text(kTextProofWindow).c_str());
    proofWindow = window;
    // The window gets its fields and source image before Create, and UpdateProof runs last, once
    // the window exists.
    window->matchOutput = mode == kOperatorColorMatch && cmykOrLab ? 1 : 0;
    window->angle = angle;
    window->orientation = job->FlipRotateID;
    window->frame = frame;
    window->cropBounds = box;
    window->SetSourceImage(source);
    window->Create();
    window->UpdateProof();
    return 1;
}
