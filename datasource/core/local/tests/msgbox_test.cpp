/*
 * Checks the text, caption and flags that the message helpers hand to a message box, against a
 * small table of localised texts written to a temporary file. The fixture loads that table before
 * a test and clears it afterwards, because the entries outlive the temporary ULocal object that
 * loads them. One test records the boxes through MessageBoxCapture; the other opens a real dialog
 * and closes it from a second thread.
 */
#include "local.h"
#include "msgbox.h"
#include "msgbox_capture.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps test processes that run at the same time from writing each other's
        // file.
        path_ = std::string(folder) + "msgbox" + std::to_string(GetCurrentProcessId()) + ".loc";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("MsgError Fehler\n"
                   "MsgFileNotFound Datei %s nicht gefunden\n"
                   "MsgWarning Hinweis\\nzweite Zeile\n"
                   "MsgErrorOpenFile %n %s %s 100%% %d\n",
                   f);
        std::fclose(f);
        ULocal::Clear();
        ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, path_.c_str()));
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        ULocal::Clear();
    }
    std::string path_;
};

TEST_F(MessageBoxes, ShowLocalisedTextsWithTheirCaptions)
{
    // Long enough to be cut: "Datei " takes 6 of the 255 characters expected, so 249 of the 400
    // letters remain and the rest of the sentence is lost.
    const std::string longPath(400, 'p');
    struct Case {
        // A plain function pointer, so the lambdas cannot capture; longPath reaches them as the
        // argument instead.
        void (*show)(const std::string&);
        std::string text;
        std::string caption;
    } cases[] = {
        {[](const std::string&) { ShowMessage("plain"); }, "plain", "VeloraScan"},
        {[](const std::string&) { ShowMessageById(21001); }, "Hinweis\n\rzweite Zeile", "VeloraScan"},
        {[](const std::string&) { ShowMessageById(21008); }, "", "VeloraScan"},
        {[](const std::string&) { ShowMessageByIdStr(21218, "C:\\scan.tif"); }, "Datei C:\\scan.tif nicht gefunden",
         "VeloraScan"},
        {[](const std::string&) { ShowMessageWithCaption("text", 21001); }, "text", "Hinweis\n\rzweite Zeile"},
        {[](const std::string&) { ShowError(21001); }, "Hinweis\n\rzweite Zeile", "Fehler"},
        {[](const std::string&) { ShowError(21008); }, "", "Fehler"},
        {[](const std::string&) { ShowErrorStr(21218, "C:\\50%s.bmp"); }, "Datei C:\\50%s.bmp nicht gefunden", "Fehler"},
        // Only one string is filled in; other conversions stay as text.
        {[](const std::string&) { ShowErrorStr(21006, "X"); }, "%n X %s 100% %d", "Fehler"},
        {[](const std::string& p) { ShowErrorStr(21218, p.c_str()); }, ("Datei " + longPath).substr(0, 255), "Fehler"},
    };
    for (const Case& c : cases) {
        MessageBoxCapture capture;
        c.show(longPath);
        // Must stop the test on a mismatch, since the next lines index the first box.
        ASSERT_EQ(capture.boxes().size(), 1u) << c.text;
        EXPECT_EQ(capture.boxes()[0].text, c.text);
        EXPECT_EQ(capture.boxes()[0].caption, c.caption);
        // MB_OK is zero, so this also demands that error boxes carry no icon flag.
        EXPECT_EQ(capture.boxes()[0].flags, UINT(MB_OK));
    }
}

// The default path shows a real box, owned by nobody here, until it is closed.
TEST_F(MessageBoxes, RealBoxShowsTheText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string seen;
    // ShowErrorStr blocks until its box is closed, so the search has to run on another thread. It
    // looks up to 200 times, 50 ms apart, about 10 seconds in all.
    std::thread closer([&seen] {
        for (int tries = 0; tries < 200; ++tries) {
            HWND box = FindWindowA("#32770", "Fehler");
            if (box) {
                char text[256] = {};
                // 0xFFFF is the control id of the text in a standard message box; #32770 above is
                // the system's dialog class.
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                seen = text;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(50);
        }
    });
    ShowErrorStr(21218, "C:\\x.bmp");
    closer.join();
    // Read only after the join, so the other thread has finished writing it.
    EXPECT_EQ(seen, "Datei C:\\x.bmp nicht gefunden");
}

} // namespace
