// The pixel picker in colour matching, through real transforms of the colour
// library built from the test profiles. The expected values come from the
// same library calls made here: the transform of the model, the picker's
// gamma curve, and the job's tables.
#include "colour_header.h"
#include "frame_fixture.h"
#include "bindings/color_match.h"
#include "engine/engine_services.h"
#include "image/image.h"
#include "test_profiles.h"
#include "tone/balance.h"
#include "tone/lookup_table.h"
#include "ubutton.h"
#include "uwndinfo.h"

#include <cstdlib>

namespace {

using namespace qextest;

int Rounded(double v)
{
    return int(v + 0.5);
}
int Ink(int byte)
{
    return Rounded((255 - byte) / 255.0 * 100.0);
}
std::string Line(const char* format, int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

class PickerMatching : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string dir = exe;
        dir.resize(dir.find_last_of('\\') + 1);
        for (const char* name : {"QEXSP_32.DLL", "SPROF32.DLL", "kpcp32.dll", "kpsys32.dll"}) {
            const std::string target = WindowsDir() + name;
            ASSERT_TRUE(CopyFileA((dir + name).c_str(), target.c_str(), FALSE)) << name;
            installed.push_back(target);
        }
        ASSERT_TRUE(profiles.Install());

        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        ASSERT_NE(frame->colorMatch, nullptr);
        ASSERT_TRUE(frame->colorMatch->Open());
        frame->operatorType = 1942;
        frame->reflectiveInputProfile.SetIndex(ScannerSrgb);
        frame->monitorProfile.SetIndex(MonitorSrgb);
        job->ScanMode = kModeCmyk;  // first: the printer profile is kept per kind of job
        ColorProfileInfo printer;
        printer.SetIndex(PrinterCmyk);
        job->SetPrinterProfile(printer);
        job->ImageInvert = 1;

        info = new UWndInfo(nullptr, "Information");
        ASSERT_TRUE(info->Create());
        frame->infoWindow = info;
        // The job's tables: red inverted, green and blue as they are.
        ULookupTable red(256), green(256), blue(256);
        red.SetIdentity();
        red.Invert();
        green.SetIdentity();
        blue.SetIdentity();
        info->SetJobTables(red, green, blue);
        jobRed = [](int v) { return 255 - v; };
        info->UpdatePickerMenu(true);
        // Entering colour matching builds the matched preview, which hands
        // the picker its transform.
        ASSERT_EQ(info->UpdateColorTransform(), 1);
    }
    void TearDown() override
    {
        if (frame)
            frame->infoWindow = nullptr;
        delete info;
        MainFrameTest::TearDown();
        ReleaseColorMatchLibrary();
        for (const std::string& file : installed)
            DeleteFileA(file.c_str());
        profiles.Remove();
    }
    std::vector<std::string> ValueLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 4; ++i)
            lines.push_back(info->texts[i]->GetWindowText());
        return lines;
    }
    // Builds the model's transform as the window must, and passes one pixel
    // through the picker's gamma curve and that transform.
    void Through(int32_t model, uint8_t (&bytes)[4])
    {
        UScanJob lab(*job);
        lab.ScanMode = kModeLab;
        if (model == kPickerCmyk)
            ASSERT_TRUE(frame->SetupColorTransform(*job, false));
        else if (model == kPickerLab)
            ASSERT_TRUE(frame->SetupColorTransform(lab, false));
        else
            ASSERT_TRUE(frame->SetupColorTransform(*job, true));
        ULookupTable gamma(256);
        gamma.SetGammaCurve(frame->Scanner().GetDefaultGamma(0), 255, 0);
        for (int i = 0; i < 3; ++i)
            bytes[i] = uint8_t(gamma.At(bytes[i]));
        ASSERT_TRUE(frame->colorMatch->ApplyTransform(3, 1, 1, model == kPickerCmyk ? 4 : 1, 1, bytes, bytes))
            << model << " result " << std::hex << frame->colorMatch->LastResult();
    }
    void Red(uint8_t (&bytes)[4]) { bytes[0] = uint8_t(jobRed(bytes[0])); }

    std::vector<std::string> installed;
    TestProfileFolder profiles;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    UWndInfo* info = nullptr;
    int (*jobRed)(int) = nullptr;
};

TEST_F(PickerMatching, EachModelShowsTheMatchedBeforeAndAfterValues)
{
    const uint8_t pixel[3] = {230, 120, 40};
    const uint8_t ignored[3] = {1, 2, 3};  // the after value is made from the before one
    for (int32_t model : {kPickerRgb, kPickerCmyk, kPickerLab, kPickerGray, kPickerHsl}) {
        info->SendMessage(WM_COMMAND, model, 0);
        ASSERT_EQ(info->PickerModel, model);
        info->FormatPixelValues(pixel, ignored);
        const std::vector<std::string> shown = ValueLines();

        uint8_t before[4] = {pixel[0], pixel[1], pixel[2], 0};
        uint8_t after[4] = {uint8_t(255 - pixel[0]), uint8_t(255 - pixel[1]), uint8_t(255 - pixel[2]), 0};
        Through(model, before);
        if (model == kPickerCmyk || model == kPickerLab) {
            // Tables before the transform: the transform is applied to the
            // tabled gamma bytes, so the gamma comes first here.
            ULookupTable gamma(256);
            gamma.SetGammaCurve(frame->Scanner().GetDefaultGamma(0), 255, 0);
            for (int i = 0; i < 3; ++i)
                after[i] = uint8_t(gamma.At(after[i]));
            Red(after);
            ASSERT_TRUE(frame->colorMatch->ApplyTransform(3, 1, 1, model == kPickerCmyk ? 4 : 1, 1, after, after));
        }
        else {
            Through(model, after);
            Red(after);
        }
        std::vector<std::string> expected(4);
        switch (model) {
        case kPickerRgb:
            expected = {Line("R:%d/%d", before[0], after[0]), Line("G:%d/%d", before[1], after[1]),
                        Line("B:%d/%d", before[2], after[2]), ""};
            break;
        case kPickerCmyk:
            expected = {Line("C:%d%%/%d%%", Ink(before[0]), Ink(after[0])),
                        Line("M:%d%%/%d%%", Ink(before[1]), Ink(after[1])),
                        Line("Y:%d%%/%d%%", Ink(before[2]), Ink(after[2])),
                        Line("K:%d%%/%d%%", Ink(before[3]), Ink(after[3]))};
            break;
        case kPickerLab: {
            auto axis = [](int b) { return Rounded(b / 255.0 * 240.0) - 120; };
            expected = {Line("L:%d/%d", Rounded(before[0] / 2.55), Rounded(after[0] / 2.55)),
                        Line("a:%d/%d", axis(before[1]), axis(after[1])),
                        Line("b:%d/%d", axis(before[2]), axis(after[2])), ""};
            break;
        }
        case kPickerGray:
            expected = {Line("K:%d%%/%d%%", Ink(RgbToGray(before[0], before[1], before[2])),
                             Ink(RgbToGray(after[0], after[1], after[2]))),
                        "", "", ""};
            break;
        default: {
            int32_t h[2], s[2], l[2];
            RgbToHsl(before[0], before[1], before[2], h[0], s[0], l[0]);
            RgbToHsl(after[0], after[1], after[2], h[1], s[1], l[1]);
            expected = {Line("H:%d/%d", h[0], h[1]), Line("S:%d%%/%d%%", s[0], s[1]), Line("L:%d/%d", l[0], l[1]),
                        ""};
            break;
        }
        }
        EXPECT_EQ(shown, expected) << model;
    }
}

TEST_F(PickerMatching, WhiteIsNoInk)
{
    info->SendMessage(WM_COMMAND, kPickerCmyk, 0);
    const uint8_t white[3] = {255, 255, 255};
    info->FormatPixelValues(white, white);
    uint8_t bytes[4] = {255, 255, 255, 0};
    Through(kPickerCmyk, bytes);
    // The printer profile maps white to (nearly) no ink.
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(bytes[i], 250) << i;
    EXPECT_EQ(ValueLines()[3].substr(0, 4), bytes[3] == 255 ? "K:0%" : "K:" + std::to_string(Ink(bytes[3])) + "%");
    if (bytes[0] == 255) {
        EXPECT_EQ(ValueLines()[0].substr(0, 4), "C:0%");
    }
}

TEST_F(PickerMatching, OtherTransformsGiveWayToThePickersAgain)
{
    info->SendMessage(WM_COMMAND, kPickerCmyk, 0);
    const uint8_t pixel[3] = {30, 160, 220};
    info->FormatPixelValues(pixel, pixel);
    const std::vector<std::string> cmyk = ValueLines();
    ASSERT_FALSE(cmyk[3].empty());

    // A colour match of a buffer for the job builds the preview transform and
    // then hands the picker's back.
    uint8_t buffer[3] = {10, 20, 30};
    ASSERT_TRUE(frame->ColorMatchBuffer(buffer, 3, job, false));
    info->FormatPixelValues(pixel, pixel);
    EXPECT_EQ(ValueLines(), cmyk);

    // A rebuilt matched preview does the same.
    RawImageHeader header = ColourHeader(10, 4, 100);
    frame->previewImage = new UImage();
    ASSERT_TRUE(frame->previewImage->Create(header));
    ASSERT_TRUE(frame->ApplyColorMatchToPreview(true));
    info->FormatPixelValues(pixel, pixel);
    EXPECT_EQ(ValueLines(), cmyk);

    // The scan engine builds the scan's transform and asks the window to put
    // its own back.
    ASSERT_TRUE(frame->SetupColorTransform(*job, true));
    EXPECT_TRUE(GetMainControl().UpdateColorTransform());
    info->FormatPixelValues(pixel, pixel);
    EXPECT_EQ(ValueLines(), cmyk);
}

} // namespace
