// Shows the proof window in each control mode, captures it into BMP files in
// the current folder and checks the pixels inside the image rectangle
// against the proof image at the view's mapping. The host script turns the
// files into PNG pictures.
#include "proof_fixture.h"

#include "screen_capture.h"

namespace {

using namespace proof_test;

// Image pixels covered by the first count display pixels (the view's step
// table: the fractions spread evenly over each inch).
int Stepped(int count, int imageDpi, int displayDpi)
{
    return count / displayDpi * imageDpi + int(int64_t(count % displayDpi) * imageDpi / displayDpi);
}

uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

struct ShotCase {
    const char* name;
    int controlMode;
    int orientation;
    int displayDpi;  // of the proof's size on the 1280 x 1024 screen
};

class ProofShots : public ProofKitTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ProofShots, ImageRectangleShowsTheProof)
{
    const ShotCase c = GetParam();
    frame->operatorType = c.controlMode;
    job->FlipRotateID = c.orientation;
    job->Highlight.At(kChannelGreen) = 210;
    if (c.controlMode == 1942)
        frame->matchedPreviewImage = MakePreview(true).release();
    if (c.controlMode == 1941)
        InstallKit(20);
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    UWndProof* window = Proof();
    const TRect r = window->imageRect;
    const screen_capture::Capture shot = screen_capture::CaptureWindow(window->GetHandle());
    screen_capture::WriteBmp(shot, std::string(c.name) + ".bmp");

    EXPECT_EQ(shot.AtClient(r.left - 1, r.top - 1), 0u);
    EXPECT_EQ(shot.AtClient(r.right, r.bottom), 0u);
    ULookupTable shown[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    for (int k = 0; k < 3; ++k) {
        shown[k].SetIdentity();
        if (c.controlMode != 1942)
            frame->ApplyMonitorGamma(k, shown[k]);
    }
    const UImage& image = *window->proofImage;
    const RawImageHeader& h = image.Header();
    std::vector<uint8_t> bytes(size_t(h.bytesPerLine) * size_t(h.lines));
    image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(r.Width(), h.bytesPerLine / 3 * c.displayDpi / kDpi);
    EXPECT_EQ(r.Height(), h.lines * c.displayDpi / kDpi);
    int wrong = 0;
    for (int j = 0; j < r.Height(); j += 13) {
        for (int i = 0; i < r.Width(); i += 11) {
            const int x = Stepped(i, kDpi, c.displayDpi), y = Stepped(j, kDpi, c.displayDpi);
            const uint8_t* p = &bytes[size_t(y) * h.bytesPerLine + 3 * size_t(x)];
            const uint32_t expected = Rgb(shown[0].At(p[0]), shown[1].At(p[1]), shown[2].At(p[2]));
            wrong += shot.AtClient(r.left + i, r.top + j) != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProofShots,
                         ::testing::Values(ShotCase{"proof_full", 1940, 1871, 1023},
                                           ShotCase{"proof_full_turned", 1940, 1872, 818},
                                           ShotCase{"proof_processor", 1941, 1871, 1023},
                                           ShotCase{"proof_matching", 1942, 1871, 1023}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
