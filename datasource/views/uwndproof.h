// The proof window: the current job's frame cut from the preview, turned by
// the job's angle and orientation, resampled through the scan engine and
// processed by the job's tone settings (or the outside kit, or colour
// matching), drawn at up to four fifths of the screen, with Save, Close and
// an enhancement button.
#pragma once

#include <owl/framewin.h>

#include <windows.h>

#include <cstdint>
#include <string>

class UButton;
class UImage;
class UScanJob;
class UScanningJob;
class UWndEZView;

// Command ids of the proof window's buttons.
inline constexpr int kProofSaveId = 2120;
inline constexpr int kProofCloseId = 2121;
inline constexpr int kProofEnhanceId = 1881;

// Localised texts of the proof.
inline constexpr int kTextProofWindow = 24514;
inline constexpr int kTextImageInsufficient = 24553;

class UWndProof : public TFrameWindow {
public:
    UWndProof(TWindow* parent, const char* title);
    ~UWndProof() override;

    float angle = 0.0f;
    TRect proofExtent{0, 0, 0, 0};
    TRect cropExtent{0, 0, 0, 0};
    TRect frame{0, 0, 0, 0};
    TRect cropBounds{0, 0, 0, 0};
    TRect savedFrame{0, 0, 0, 0};
    TRect savedCropBounds{0, 0, 0, 0};
    int32_t matchOutput = 0;
    UButton* saveButton = nullptr;
    UButton* closeButton = nullptr;
    UButton* enhanceButton = nullptr;
    UImage* sourceImage = nullptr;
    UImage* workImage = nullptr;
    UImage* proofImage = nullptr;
    UImage* resampledImage = nullptr;
    UWndEZView* view = nullptr;
    TRect imageRect{0, 0, 0, 0};
    int32_t orientation = 1871;

    void SetSourceImage(UImage* image) { sourceImage = image; }
    void UpdateProof();
    void SaveProofImage();
    void CloseProof();
    void EditEnhancement();
    void SetDisplayTables();

    // --- The pipeline; image results are new objects owned by the caller.
    bool MakeProofImage();
    bool CropAndRotate(UImage*& out);
    UImage* CropFrame();
    UImage* CropRotatedByKit();
    UImage* CropRotatedByFile();
    bool Resample(UImage*& image);
    UImage* PadToSquare(const UImage& image);
    bool TurnByOrientation(UImage*& image, int32_t code);
    UImage* ProcessByKit(const UImage& image);
    UImage* ApplyJobTables(const UImage& image);
    bool WriteProofFile(UScanJob& job, UImage* image, const std::string& path);
    // A crop of rect from sourceImage (nullptr after a message), and the
    // frame-sized centre of a turned crop box.
    UImage* CropRect(const TRect& rect);
    UImage* CutFrameCentre(const UImage& box);

    // The folder of the last saved proof, with its backslash.
    static std::string lastProofFolder;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    bool EvEraseBkgnd(HDC dc) override;

private:
    // Lays out the view and the window for the processed image.
    void LayOut(UImage* image);
    void FreeImages();
};
