/*
 * Answers the TWAIN layer's calls to main frame, job, engine and scanner from a control block that
 * belongs to the test executable. Loading the module installs the main frame and a message box
 * hook; the frame then hands out the job, engine and scanner objects, which keep no state of their
 * own. A test sets fields to choose the answers and reads counters to see which calls arrived.
 * Enabling without a user interface queues images, band reads use up their lines, and ending a job
 * moves on to the next image.
 */
#include "test_source.h"

#include "ds_entry.h"
#include "local.h"
#include "msgbox.h"
#include "umyds.h"

#include <algorithm>
#include <cstring>

namespace {

// The lookup runs once, on first use, and asks the running executable for the exported block. The
// pointer is kept from then on, so a test has to reset the block in place and not replace it. An
// executable without the export gets a private block with the default values.
TestSourceControl& Ctl()
{
    static TestSourceControl fallback;
    static TestSourceControl* control = [] {
        auto proc = reinterpret_cast<TestSourceControlProc>(
            GetProcAddress(GetModuleHandleA(nullptr), kTestSourceControlExport));
        return proc ? proc() : &fallback;
    }();
    return *control;
}

class TestJob : public UDsJob {
public:
    int GetScanMode() override { return Ctl().scanMode; }
    void SetScanMode(int mode) override { Ctl().scanMode = mode; }
    int GetOriginal() override { return Ctl().original; }
    void SetOriginal(int original) override { Ctl().original = original; }
    bool IsTransparency() override { return Ctl().original == 1272 || Ctl().original == 1275; }
    bool IsRgb() override { return Ctl().scanMode == 1241 || Ctl().scanMode == 1257; }
    bool IsGray() override { return Ctl().scanMode == 1243 || (Ctl().scanMode >= 1248 && Ctl().scanMode <= 1250); }
    bool IsLineArt() override
    {
        return Ctl().scanMode == 1244 || (Ctl().scanMode >= 1251 && Ctl().scanMode <= 1253);
    }
    int GetBrightness() override { return Ctl().brightness; }
    void SetBrightness(int value) override { Ctl().brightness = value; }
    int GetTone(Tone tone, Channel channel) override { return Ctl().tone[tone][channel]; }
    void SetTone(Tone tone, Channel channel, int value) override { Ctl().tone[tone][channel] = value; }
    int GetResolution() override { return Ctl().resolution; }
    void SetCustomResolution(int dpi) override { Ctl().resolution = dpi; }
    int GetOrientation() override { return Ctl().orientation; }
    void SetOrientation(int orientation) override { Ctl().orientation = orientation; }
    int GetPixelFlavor() override { return Ctl().pixelFlavor; }
    void SetPixelFlavor(int flag) override { Ctl().pixelFlavor = flag; }
    void GetFrame(RECT& frame) override { frame = Ctl().frame; }
    void SetFrame(const RECT& frame) override { Ctl().frame = frame; }
    bool IsMoreBitsScan() override { return Ctl().moreBits != 0; }
    void SetMoreBitsScan(bool on) override { Ctl().moreBits = on; }
    bool IsScaled() override { return Ctl().scaled != 0; }
    int GetScaleUnit() override { return Ctl().scaleUnit; }
    double GetScaleWidth() override { return Ctl().scaleWidth; }
    double GetScaleHeight() override { return Ctl().scaleHeight; }
    double ScaleWidthPercent() override { return Ctl().scaleWidthPercent; }
    double ScaleHeightPercent() override { return Ctl().scaleHeightPercent; }
    // Nothing here works out the percentages from the new size: their getters go on returning what
    // the test stored.
    void SetScale(int unit, double width, double height) override
    {
        Ctl().scaled = 1;
        Ctl().scaleUnit = unit;
        Ctl().scaleWidth = width;
        Ctl().scaleHeight = height;
    }
};

class TestEngine : public UDsScanEngine {
public:
    int CountJobsToScan() override { return Ctl().queued; }
    int QueuedCount() override { return Ctl().queued; }
    bool PrepareScan() override
    {
        ++Ctl().prepareCalls;
        return Ctl().queued > 0;
    }
    int GetPixelTypeCode() override { return Ctl().pixelType; }
    int GetBitsPerSample() override { return Ctl().bitsPerSample; }
    int GetBitsPerPixel() override
    {
        // The choice of sample count must stay in step with TestBytesPerLine, or pixel depth and
        // line size would disagree. Type 2 at 8 bits gives 24 bits per pixel, type 5 gives 32.
        int samples = Ctl().pixelType == 2 || Ctl().pixelType == 8 ? 3 : Ctl().pixelType == 5 ? 4 : 1;
        return Ctl().bitsPerSample * samples;
    }
    int GetPixelsPerLine() override { return Ctl().width; }
    int GetLineCount() override { return Ctl().height; }
    int GetBytesPerLine() override { return static_cast<int>(TestBytesPerLine(Ctl())); }
    int GetResolution() override { return Ctl().dpi; }
    int LinesLeft() override { return Ctl().linesLeft; }
    bool IsAborted() override { return Ctl().aborted != 0; }
    // On entry length is the room in the buffer, on success the bytes written. Whole lines are
    // delivered, never more than remain: with 51 bytes a line and room for 154, three lines go out
    // and length becomes 153. On failure length, buffer and linesLeft stay as they were.
    bool ReadNextBand(void* buffer, unsigned long& length) override
    {
        TestSourceControl& c = Ctl();
        ++c.readCalls;
        // The hook runs before the line counts are worked out, so this same read sees whatever it
        // changes in the control block.
        if (c.duringRead)
            c.duringRead();
        uint64_t bpl = TestBytesPerLine(c);
        int lines = static_cast<int>(std::min<uint64_t>(length / bpl, c.linesLeft));
        int first = c.height - c.linesLeft;
        if (c.failAtLine >= 0 && first + lines > c.failAtLine) {
            c.aborted = c.abortOnFail;
            return false;
        }
        if (lines <= 0)
            return false;
        auto* out = static_cast<uint8_t*>(buffer);
        for (int l = 0; l < lines; ++l)
            for (uint64_t i = 0; i < bpl; ++i)
                out[l * bpl + i] = TestPixel(c.imageIndex, first + l, i);
        c.linesLeft -= lines;
        length = static_cast<unsigned long>(lines * bpl);
        return true;
    }
    bool IsTransferIncomplete() override { return Ctl().linesLeft > 0 || Ctl().aborted; }
    // The image index moves on even when the queue is already empty, and it shifts the byte
    // pattern, so a test can tell a new image from a repeated one. The full line count is restored
    // for the next image.
    void EndCurrentJob() override
    {
        TestSourceControl& c = Ctl();
        ++c.endCurrentCalls;
        if (c.queued > 0)
            --c.queued;
        ++c.imageIndex;
        c.linesLeft = c.height;
    }
    // Drops all queued images at once but leaves the image index alone, unlike EndCurrentJob.
    void EndScan() override
    {
        TestSourceControl& c = Ctl();
        ++c.endScanCalls;
        c.queued = 0;
        c.linesLeft = c.height;
    }
};

class TestScanner : public UDsScanner {
public:
    unsigned long GetMaxReadBlock() override { return Ctl().maxReadBlock; }
    int GetMaxBitDepth() override { return Ctl().maxBitDepth; }
    bool SupportsMoreBits() override { return Ctl().maxBitDepth > 8; }
    bool IsAdfInstalled() override { return Ctl().adfInstalled != 0; }
    bool IsAdfReady() override { return Ctl().adfReady != 0; }
    bool WaitTransparencyReady() override
    {
        ++Ctl().waitTransparencyCalls;
        return Ctl().transparencyReady != 0;
    }
    bool HasTransparencyUnit() override { return Ctl().transparencyUnit != 0; }
    bool UsesFilmHolder() override { return Ctl().filmHolder != 0; }
    int GetOpticalResolutionX() override { return Ctl().opticalX; }
    int GetOpticalResolutionY() override { return Ctl().opticalY; }
    bool GetScanArea(RECT& area) override
    {
        area = Ctl().area;
        return true;
    }
    int GetBaseResolution() override { return Ctl().baseResolution; }
    bool WaitReady(int, int, bool) override { return true; }
};

class TestMainFrame : public UDsMainFrame {
public:
    // The call and the kind of host are recorded first, so a test can read them even when the open
    // fails. A localisation file that is named but does not load fails the open, whatever
    // openResult says.
    bool InitMainFrame() override
    {
        ++Ctl().openCalls;
        Ctl().hostKindAtOpen = static_cast<int>(TheDataSource().GetHostKind());
        ULocal::Clear();
        if (Ctl().localisationFile[0] && !ULocal().LoadFile(LocalKeyIdTable, Ctl().localisationFile))
            return false;
        return Ctl().openResult != 0;
    }
    bool BuildMainUi(unsigned short showUI) override
    {
        TestSourceControl& c = Ctl();
        ++c.enableCalls;
        c.lastShowUI = showUI;
        c.stateDuringEnable = TheDataSource().GetState();
        // Images are queued just for a successful enable without user interface. With the
        // interface shown the queue stays as it was, as if the user had not yet started a scan.
        // The line count is taken from height here, so a test must set the geometry before
        // enabling.
        if (!showUI && c.enableResult) {
            c.queued = c.queueOnEnable;
            c.linesLeft = c.height;
        }
        return c.enableResult != 0;
    }
    bool HideMainUi() override
    {
        ++Ctl().disableCalls;
        return true;
    }
    bool CloseSource() override
    {
        ++Ctl().closeCalls;
        return true;
    }
    bool PreProcessMsg(MSG& message) override
    {
        ++Ctl().messagesSeen;
        // Zero in consumeMessage means that no message is consumed, not even one whose number is
        // zero.
        return Ctl().consumeMessage != 0 && message.message == Ctl().consumeMessage;
    }
    void EnableToolWindows(bool enable) override
    {
        if (enable)
            ++Ctl().toolWindowsEnabled;
    }
    bool GetProductName(std::string& text) override
    {
        text = Ctl().productName;
        return !text.empty();
    }
    bool GetCaptionName(std::string& text) override
    {
        text = Ctl().captionName;
        return true;
    }
    bool IsNetworkMode() override { return Ctl().networkMode != 0; }
    void SetHostProcessorMode(int mode) override { Ctl().hostProcessorMode = mode; }
    int SetIpmHostCallback(void* query) override
    {
        Ctl().ipmCallback = query;
        return Ctl().ipmMode;
    }
    UDsJob* GetCurrentJob() override { return Ctl().hasJob ? &job_ : nullptr; }
    UDsScanEngine* GetScanManager() override { return Ctl().hasEngine ? &engine_ : nullptr; }
    UDsScanner* GetScanner() override { return &scanner_; }

private:
    TestJob job_;
    TestEngine engine_;
    TestScanner scanner_;
};

// Stands in for the real message box: no window opens, so a test run does not wait for a user, and
// the caller is told that OK was pressed.
int RecordBox(HWND, const char* text, const char* caption, UINT)
{
    TestSourceControl& c = Ctl();
    ++c.boxes;
    // Copying stops one byte short of the array. That last byte is zero from the block's
    // initialiser and is not written here, so a long text is cut but still terminated. A shorter
    // text is padded with zeros and leaves nothing of the one before.
    std::strncpy(c.lastBoxText, text, sizeof c.lastBoxText - 1);
    std::strncpy(c.lastBoxCaption, caption, sizeof c.lastBoxCaption - 1);
    return IDOK;
}

// These three are initialised in this order when the module loads, so the frame is constructed
// before its address is handed over. The comma expression turns the SetMainFrame call into an
// initialiser, which makes it run without any caller.
TestMainFrame mainFrame;
[[maybe_unused]] const MessageBoxHook realBox = SetMessageBoxHook(RecordBox);
[[maybe_unused]] const bool installed = (UMyDS::SetMainFrame(&mainFrame), true);

} // namespace

// The TWAIN state, for tests only.
extern "C" int WINAPI TestSourceTwainState()
{
    return TheDataSource().GetState();
}
