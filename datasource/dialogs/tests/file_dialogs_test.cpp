// The file dialogs run as the system shows them, worked from a second thread:
// type changes rewrite the name and switch the JPEG options, the quality
// choice, and the type list hidden for the image-processing host.
#include "file_dialog_driver.h"
#include "file_dialogs.h"
#include "host_indicators.h"
#include "local_texts.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Pairs of description and pattern, separated by bars. A pair's position, counted from 0, is the
// index ChooseType takes: Bitmap is 0 and JPEG, the sixth pair, is 5.
constexpr char kImageFilter[] =
    "Bitmap (*.BMP)|*.bmp|TIFF (*.TIF)|*.tif|PCX (*.PCX)|*.pcx|Photoshop 2.5 (*.PSD)|*.psd|"
    "Targa (*.TGA)|*.tga|JPEG (*.JPG)|*.jpg|";
constexpr int kBmp = 0;
constexpr int kJpeg = 5;
constexpr int kQualityGroup = 22271;
// Five consecutive ids, 3530 to 3534, stand for qualities 1 to 5, so quality q sits at
// kFirstQuality + q - 1.
constexpr int kFirstQuality = 3530;

// Only two texts are supplied on purpose; a control without an entry here keeps the wording of the
// template.
const char LocalTexts[] =
    "DlgJPEGImageQuality Bildqualitaet\n"
    "DlgJPEGFair Maessig\n";

class FileDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts_.Loaded());
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        folder_ = folder;
    }
    // Runs the image file dialog of the proof window with `steps`.
    int RunOptionDialog(int& quality, const FileDialogDriver::Steps& steps, std::string* chosen = nullptr)
    {
        TOpenSaveDialog::TData data(0, kImageFilter, folder_.c_str());
        int result = 0;
        {
            // The driver must exist before the dialog opens, because the next call blocks until
            // the dialog is closed. The steps run on the driver's thread meanwhile, so they have
            // to end with OK or Cancel.
            FileDialogDriver driver(kQualityGroup, steps);
            result = AskProofImageFile(nullptr, data, quality);
            EXPECT_TRUE(driver.Ran());
        }
        if (chosen)
            *chosen = data.FileName;
        return result;
    }

    // Built together with the fixture, so the texts are in place before SetUp checks them and
    // before a dialog opens.
    LocalTextsFile texts_{LocalTexts};
    std::string folder_;
};

TEST_F(FileDialogs, TypeChangeRewritesTheNameAndSwitchesTheJpegOptions)
{
    // 56 letters plus the four characters of ".bmp" make a name of 60 characters.
    const std::string sixty(56, 'n');
    // The last path component is cut at its first dot, so "a.b.bmp" becomes "a.JPG", while the dot
    // in the folder "my.scans" is left alone. An empty name stays empty and gets no extension.
    struct Case {
        const char* typed;
        int type;
        std::string expected;
    } cases[] = {
        {"scan01.bmp", kJpeg, "scan01.JPG"},
        {"scan01.JPG", kBmp, "scan01.BMP"},
        {"scan01", kJpeg, "scan01.JPG"},
        {"a.b.bmp", kJpeg, "a.JPG"},
        {"C:\\my.scans\\scan01.bmp", kJpeg, "C:\\my.scans\\scan01.JPG"},
        {"", kJpeg, ""},
        {"", kBmp, ""},
    };
    std::string long60 = sixty + ".bmp";
    int quality = 3;
    RunOptionDialog(quality, [&](const FileDialogWindows& w) {
        // Opened on Bitmap: the options start disabled.
        EXPECT_FALSE(w.Enabled(kQualityGroup));
        EXPECT_FALSE(w.Enabled(kFirstQuality));
        for (const Case& c : cases) {
            // The opposite type is picked first so that the later choice is a real change, even
            // when two cases in a row want JPEG. The name is typed in between, so only the second
            // choice rewrites it.
            w.ChooseType(c.type == kJpeg ? kBmp : kJpeg);
            w.TypeName(c.typed);
            w.ChooseType(c.type);
            EXPECT_EQ(w.FileName(), c.expected) << c.typed;
            const bool jpeg = c.type == kJpeg;
            EXPECT_EQ(w.Enabled(kQualityGroup), jpeg) << c.typed;
            for (int id = kFirstQuality; id < kFirstQuality + 5; ++id)
                EXPECT_EQ(w.Enabled(id), jpeg) << c.typed << " " << id;
            EXPECT_EQ(w.Enabled(22272), jpeg) << c.typed;
        }
        w.ChooseType(kBmp);
        w.TypeName(long60);
        w.ChooseType(kJpeg);
        EXPECT_EQ(w.FileName(), sixty + ".JPG");
        w.PressCancel();
    });
}

TEST_F(FileDialogs, QualityIsClampedSelectedAndReadBack)
{
    // Values outside 1 to 5 are shown as the nearest end: 0 selects the first button, 9 the fifth.
    struct Case {
        int given;
        int shown;
    } cases[] = {{0, 1}, {9, 5}, {3, 3}};
    for (const Case& c : cases) {
        int quality = c.given;
        EXPECT_EQ(RunOptionDialog(quality,
                                  [&](const FileDialogWindows& w) {
                                      // Checks all five buttons, so a second one left checked
                                      // would fail as well.
                                      for (int q = 1; q <= 5; ++q)
                                          EXPECT_EQ(w.Checked(kFirstQuality + q - 1), q == c.shown) << c.given;
                                      w.PressCancel();
                                  }),
                  IDCANCEL);
        // The clamped value is for display only: after Cancel a given 0 is still 0, although
        // button 1 was selected.
        EXPECT_EQ(quality, c.given) << "Cancel keeps the owner's value";
    }

    int quality = 1;
    std::string chosen;
    const std::string target = folder_ + "proof_quality.jpg";
    // With no file of that name left from an earlier run, OK cannot lead to a question about
    // replacing it.
    DeleteFileA(target.c_str());
    EXPECT_EQ(RunOptionDialog(
                  quality,
                  [&](const FileDialogWindows& w) {
                      // The type comes first for two reasons: the quality buttons are disabled
                      // until JPEG is chosen, and a type change after typing would turn the ".jpg"
                      // of the target into ".JPG".
                      w.ChooseType(kJpeg);
                      w.Click(kFirstQuality + 3);
                      EXPECT_TRUE(w.Checked(kFirstQuality + 3));
                      EXPECT_FALSE(w.Checked(kFirstQuality));
                      w.TypeName(target);
                      w.PressOk();
                  },
                  &chosen),
              IDOK);
    // The clicked button is kFirstQuality + 3, which reads back as quality 4.
    EXPECT_EQ(quality, 4);
    EXPECT_EQ(chosen, target);
}

TEST_F(FileDialogs, LocalisedTextsOfTheChildTemplate)
{
    int quality = 1;
    RunOptionDialog(quality, [&](const FileDialogWindows& w) {
        EXPECT_EQ(FileDialogWindows::Text(GetDlgItem(w.child, kQualityGroup)), "Bildqualitaet");
        EXPECT_EQ(FileDialogWindows::Text(GetDlgItem(w.child, 22272)), "Maessig");
        EXPECT_EQ(FileDialogWindows::Text(GetDlgItem(w.child, 22274)), "Excellent");  // template fallback
        w.PressCancel();
    });
}

TEST_F(FileDialogs, ProcessingKitHostSeesNoTypeListUnlessKept)
{
    // Stays alive to the end of the test, so the last dialog below runs under the same host as the
    // two in the loop.
    HostIndicators host("vuzadado", "Test", "Processor", true);
    ASSERT_TRUE(host.Ready());
    for (int keep : {0, 1}) {
        TOpenSaveDialog::TData data(0, kImageFilter, folder_.c_str());
        FileDialogDriver driver(kQualityGroup, [&](const FileDialogWindows& w) {
            EXPECT_EQ(w.CommonVisible(FileDialogWindows::kTypeList), keep == 1);
            EXPECT_EQ(w.CommonVisible(FileDialogWindows::kTypeLabel), keep == 1);
            w.PressCancel();
        });
        UFileOptionDialog dialog(nullptr, data);
        // Has to be set before Execute, which returns only after the dialog has closed.
        dialog.keepTypeChoice = keep;
        EXPECT_EQ(dialog.Execute(), IDCANCEL);
    }
    // The proof window's save keeps the list.
    int quality = 2;
    // The host is unchanged and no keep flag is passed here, so the visible list comes from
    // AskProofImageFile itself.
    RunOptionDialog(quality, [&](const FileDialogWindows& w) {
        EXPECT_TRUE(w.CommonVisible(FileDialogWindows::kTypeList));
        w.PressCancel();
    });
}

// Calls the renaming function directly, so no display is needed. The new extension comes from the
// pattern inside the type's description, "(*.TIF)" giving ".TIF"; a description without a pattern
// leaves the name as it is. A path ending in a backslash has an empty last component and is also
// returned unchanged.
TEST(FileTypeRename, LastComponentCutAtItsFirstDot)
{
    struct Case {
        const char* name;
        const char* type;
        const char* expected;
    } cases[] = {
        {"scan01.bmp", "JPEG (*.JPG)", "scan01.JPG"},
        {"a.b.bmp", "TIFF (*.TIF)", "a.TIF"},
        {"C:\\my.scans\\scan01.bmp", "JPEG (*.JPG)", "C:\\my.scans\\scan01.JPG"},
        {"C:\\my.scans\\", "JPEG (*.JPG)", "C:\\my.scans\\"},
        {"", "JPEG (*.JPG)", ""},
        {"scan01.bmp", "no pattern", "scan01.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenameForFileType(c.name, c.type), c.expected) << c.name;
}

} // namespace
