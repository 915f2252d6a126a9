// ICC profile files read and written back, and the printer-profile manager
// over an installed folder and a setup CD that the tests lay out.
#include "icc_fixture.h"
#include "icc_profile.h"
#include "local_texts.h"
#include "msgbox.h"
#include "profile_dialog.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace icc_fixture;

// The path ends in a backslash, so callers append a bare file name to it. The process id in the
// name keeps two test runs at the same time out of each other's files.
std::string TempFolder(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

// Expects the trailing backslash that TempFolder and kCd carry, as "*" is joined straight on. It
// goes one level deep: DeleteFileA does not remove folders, so "." and ".." fall through without
// effect, and a real subfolder would make the final RemoveDirectoryA fail.
void EmptyFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = folder + found.cFileName;
            // DeleteFileA refuses a read-only file, and the add-and-remove test leaves one in the
            // CD folder.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // An open search keeps the folder in use, so it is closed before the folder itself is
        // removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// The damaged and foreign profiles of the listing test, by file name.
struct NamedProfile {
    const char* file;
    Profile profile;
};

// Three of the eight are damaged (nosig, short, huge), two are intact but of another device class
// (monitor, input), and three are printer profiles (rgb, cmyk, odd). Keep the order: the listing
// test takes the monitor profile as element 2.
std::vector<NamedProfile> ProfileSet()
{
    Profile monitor = Printer("RGB ", "Monitor", "Maker", "Screen");
    monitor.deviceClass = "mntr";
    Profile input = Printer("RGB ", "Input", "Maker", "Scanner");
    input.deviceClass = "scnr";
    Profile noSignature = Printer("RGB ", "No signature", "Maker", "X");
    noSignature.signature = "xxxx";
    Profile shortTable = Printer("RGB ", "Short", "Maker", "X");
    // Four tags need a table up to byte 132 + 4 * 12 = 180. A file that ends at 150 stops inside
    // the second entry, which covers bytes 144 to 155.
    shortTable.cutTo = 150;
    Profile hugeCount = Printer("RGB ", "Huge", "Maker", "X");
    // At 12 bytes an entry this count asks for a table of 3,221,225,472 bytes, more than a signed
    // 32-bit size can hold, so a reader has to check the count before it multiplies or allocates.
    hugeCount.tagCountOverride = 0x10000000;
    Profile otherDesc = Printer("CMYK", "", "Maker", "Odd");
    // Tag 0 holds the description. Here it has the plain text type instead, so the profile still
    // counts as readable but its description comes out empty.
    otherDesc.tags[0].data = TextTag("Not a desc", "text");
    return {
        {"rgb.icm", Printer("RGB ", "Glossy RGB", "Inkmaker", "Jet 100")},
        {"cmyk.icm", Printer("CMYK", "Press CMYK", "Pressworks", "Offset 4")},
        {"monitor.icm", monitor},
        {"input.icm", input},
        {"nosig.icm", noSignature},
        {"short.icm", shortTable},
        {"huge.icm", hugeCount},
        {"odd.icm", otherDesc},
    };
}

TEST(IccProfile, ReadsHeaderTagsAndTexts)
{
    const std::string folder = TempFolder("iccread");
    const std::string path = folder + "rgb.icm";
    ASSERT_TRUE(WriteFile(path, Build(Printer("RGB ", "Glossy RGB", "Inkmaker", "Jet 100"))));
    const UIccProfile profile(path);
    EXPECT_EQ(profile.tagCount, 4);
    EXPECT_TRUE(profile.IsRgb());
    EXPECT_FALSE(profile.IsCmyk());
    EXPECT_EQ(profile.DeviceClass(), IccSignature("prtr"));
    EXPECT_EQ(profile.descriptionText, "Glossy RGB");
    EXPECT_EQ(profile.manufacturerText, "Inkmaker");
    EXPECT_EQ(profile.modelText, "Jet 100");
    // A file that cannot be opened looks the same as a damaged one: no tags, and no exception.
    EXPECT_EQ(UIccProfile(folder + "missing.icm").tagCount, 0);
    EmptyFolder(folder);
}

TEST(IccProfile, DamagedProfilesHaveNoTagsAndStayUnchanged)
{
    const std::string folder = TempFolder("iccdamaged");
    for (const NamedProfile& p : ProfileSet()) {
        const std::string path = folder + p.file;
        const std::vector<uint8_t> bytes = Build(p.profile);
        ASSERT_TRUE(WriteFile(path, bytes));
        const UIccProfile profile(path);
        const bool damaged = std::string(p.file) == "nosig.icm" || std::string(p.file) == "short.icm" ||
                             std::string(p.file) == "huge.icm";
        // Only damage gives a count of zero. The monitor and scanner profiles must still load
        // here, because leaving them out is the work of the dialog's listing and not of the
        // reader.
        EXPECT_EQ(profile.tagCount == 0, damaged) << p.file;
        // Compares the file after the profile was opened with the bytes laid down, so a reader
        // that repairs or rewrites its source fails.
        EXPECT_EQ(ReadFile(path), bytes) << p.file;
    }
    EXPECT_EQ(UIccProfile(folder + "odd.icm").descriptionText, "");
    EXPECT_EQ(UIccProfile(folder + "odd.icm").modelText, "Odd");
    EmptyFolder(folder);
}

// The copy packs the tags after the table on 4-byte boundaries, its size
// field is its own length, and the rest of the header is as read.
TEST(IccProfile, WritePacksTheTagsAfterTheTable)
{
    const std::string folder = TempFolder("iccwrite");
    const std::string source = folder + "source.icm";
    const std::string copy = folder + "copy.icm";
    Profile p = Printer("CMYK", "Press CMYK", "Pressworks", "Offset 4");
    p.tags[0].data.push_back(0);  // an odd size before the next tag
    const std::vector<uint8_t> original = Build(p);
    ASSERT_TRUE(WriteFile(source, original));

    UIccProfile profile(source);
    ASSERT_EQ(profile.tagCount, 4);
    ASSERT_TRUE(profile.Write(copy));
    const std::vector<uint8_t> written = ReadFile(copy);
    // The table starts at 132, after the 128-byte header and the 4-byte tag count. Four entries of
    // 12 bytes end at 180, which is already a multiple of 4, so the first tag needs no padding.
    size_t expectedOffset = 132 + 12 * 4;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* entry = written.data() + 132 + 12 * i;
        // ICC numbers are big-endian. An entry is signature, offset and size, 4 bytes each, so the
        // offset sits in bytes 4 to 7.
        const uint32_t offset = (uint32_t(entry[4]) << 24) | (uint32_t(entry[5]) << 16) | (uint32_t(entry[6]) << 8) | entry[7];
        EXPECT_EQ(offset, expectedOffset) << i;
        EXPECT_EQ(offset % 4, 0u) << i;
        expectedOffset += p.tags[i].data.size();
        // Rounds up to the next multiple of 4: 181 becomes 184, while 184 stays 184.
        expectedOffset = (expectedOffset + 3) & ~size_t(3);
        EXPECT_TRUE(std::equal(p.tags[i].data.begin(), p.tags[i].data.end(), written.begin() + offset)) << i;
    }
    const uint32_t sizeField = (uint32_t(written[0]) << 24) | (uint32_t(written[1]) << 16) | (uint32_t(written[2]) << 8) | written[3];
    EXPECT_EQ(sizeField, written.size());
    // The first four bytes are left out because they hold the size, which may differ between the
    // source and the packed copy. The range ends at 132 and so takes in the tag count as well.
    EXPECT_TRUE(std::equal(original.begin() + 4, original.begin() + 132, written.begin() + 4));

    // Its own path again, not modified: nothing written.
    ASSERT_TRUE(WriteFile(copy, {1, 2, 3}));
    // After the first Write the profile regards the copy as its own file. Success is reported
    // although nothing is written, and the three bytes put there beforehand show that the file was
    // left alone.
    EXPECT_TRUE(profile.Write(copy));
    EXPECT_EQ(ReadFile(copy), (std::vector<uint8_t>{1, 2, 3}));
    // Setting the flag by hand stands in for an edit. The file now holds only three bytes, so the
    // full copy cannot have been read back from it, and it has to match the first one byte for
    // byte.
    profile.modified = 1;
    EXPECT_TRUE(profile.WriteIfModified());
    EXPECT_EQ(ReadFile(copy), written);

    // A profile without tags refuses to write, and must not leave an empty target file behind
    // either.
    EXPECT_FALSE(UIccProfile(folder + "missing.icm").Write(folder + "none.icm"));
    EXPECT_EQ(GetFileAttributesA((folder + "none.icm").c_str()), INVALID_FILE_ATTRIBUTES);
    EmptyFolder(folder);
}

// Written for the outside check: LittleCMS reads the packed copy.
TEST(IccProfile, WriteCopyForOutsideReader)
{
    // The variable holds the path of the copy to write. That file is not deleted at the end, since
    // the outside reader opens it after the test; only the temporary folder is cleared.
    const char* out = std::getenv("VESK_ICC_OUT");
    if (!out)
        GTEST_SKIP() << "run by the outside check";
    const std::string folder = TempFolder("iccoutside");
    Profile p = Printer("RGB ", "Glossy RGB", "Inkmaker", "Jet 100");
    p.tags[1].data.push_back(0);
    ASSERT_TRUE(WriteFile(folder + "source.icm", Build(p)));
    UIccProfile profile(folder + "source.icm");
    ASSERT_TRUE(profile.Write(out));
    EmptyFolder(folder);
}

// --- The profile manager -----------------------------------------------

struct Box {
    std::string text;
    std::string caption;
};

// The message box hook is a plain function without a context pointer, so the log it shares with
// the tests is static. Clear it just before the action whose boxes are counted, as opening the
// dialog can add some too.
std::vector<Box>& Boxes()
{
    static std::vector<Box> boxes;
    return boxes;
}

// Answers for the coming boxes, taken from the front. Once the queue is empty, AnswerBox falls
// back on its defaults.
std::deque<int>& Answers()
{
    static std::deque<int> answers;
    return answers;
}

// Logs each box and answers at once, so no test waits for a user. A null text or caption is logged
// as an empty string.
int AnswerBox(HWND, const char* text, const char* caption, UINT flags)
{
    Boxes().push_back({text ? text : "", caption ? caption : ""});
    if (!Answers().empty()) {
        const int answer = Answers().front();
        Answers().pop_front();
        return answer;
    }
    // The mask strips icon and other bits before the type is compared. The defaults decline: No
    // keeps files as they are, and Cancel ends a retry loop that would otherwise run forever.
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : (flags & MB_TYPEMASK) == MB_RETRYCANCEL ? IDCANCEL : IDOK;
}

// Drive C: plays the setup CD, its label given by the test.
std::string& CdLabel()
{
    static std::string label;
    return label;
}
bool& HasCdDrive()
{
    static bool has = true;
    return has;
}
// Only the letter C can be the CD drive. With HasCdDrive off every letter is a fixed disk, which
// gives the case of a machine without a CD-ROM.
UINT TestDriveType(const char* root)
{
    return root[0] == 'C' && HasCdDrive() ? DRIVE_CDROM : DRIVE_FIXED;
}
// Gives the same label whatever the root and always succeeds, so a drive without a readable disc
// is not covered.
bool TestVolumeLabel(const char*, std::string& label)
{
    label = CdLabel();
    return true;
}

// Puts the message box hook, the CD probe and the installed-profile path in place for each test,
// and takes them back afterwards. Tests fill the two folders with Install before they create the
// dialog.
class ProfileManager : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here does not keep GoogleTest from calling TearDown, which therefore has to cope
        // with a fixture that was never set up.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        Boxes().clear();
        Answers().clear();
        CdLabel() = "VELORASCAN_41";
        HasCdDrive() = true;
        previousHook = SetMessageBoxHook(AnswerBox);
        previousProbe = SetCdDriveProbe({TestDriveType, TestVolumeLabel});
        installed = TempFolder("iccinstalled");
        // CreateDirectoryA makes one level at a time, so the parents come first.
        CreateDirectoryA("C:\\VeloScan", nullptr);
        CreateDirectoryA("C:\\VeloScan\\Profiles", nullptr);
        CreateDirectoryA(kCd, nullptr);
        // The path is set without its trailing backslash, yet the dialog is expected to report it
        // with one. As the last step of SetUp, a non-null setting also tells TearDown that there
        // is something to undo.
        setting = std::make_unique<DefaultPathSetting>(installed.substr(0, installed.size() - 1));
    }
    void TearDown() override
    {
        if (!setting)
            return;
        setting.reset();
        SetMessageBoxHook(previousHook);
        SetCdDriveProbe(previousProbe);
        EmptyFolder(installed);
        EmptyFolder(kCd);
        // Goes from the inner folder outwards, as RemoveDirectoryA takes only empty folders. A
        // folder that holds anything else stays.
        RemoveDirectoryA("C:\\VeloScan\\Profiles");
        RemoveDirectoryA("C:\\VeloScan");
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void Install(const std::string& folder, const char* file, const Profile& p)
    {
        ASSERT_TRUE(WriteFile(folder + file, Build(p)));
    }
    // Reads the entries in list box order, so the index of an element is also the index to pass to
    // Select.
    static std::vector<std::string> Entries(HWND dialog, int list)
    {
        std::vector<std::string> entries;
        const int count = int(SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[512] = {};
            SendDlgItemMessageA(dialog, list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        return entries;
    }
    static int Selected(HWND dialog, int list) { return int(SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0)); }
    // LB_SETCURSEL sends the dialog no LBN_SELCHANGE, so whatever the dialog does next has to read
    // the selection from the list itself.
    static void Select(HWND dialog, int list, int index)
    {
        SendDlgItemMessageA(dialog, list, LB_SETCURSEL, index, 0);
    }
    // Sent straight to the dialog and handled before the call returns. It gets through even when
    // the button is disabled, so a test must check the enabled state separately.
    static void Command(HWND dialog, int id, int code = BN_CLICKED)
    {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    static constexpr char kCd[] = "C:\\VeloScan\\Profiles\\printer\\";
    static constexpr int kRemove = 3600, kAdd = 3601, kInfo = 3602, kActive = 3603, kAvailable = 3604;
    std::string installed;
    std::unique_ptr<DefaultPathSetting> setting;
    MessageBoxHook previousHook = nullptr;
    CdDriveProbe previousProbe;
};

TEST_F(ProfileManager, ListsOnlyReadablePrinterProfiles)
{
    for (const NamedProfile& p : ProfileSet())
        Install(installed, p.file, p.profile);
    Install(kCd, "cd rgb.icm", Printer("RGB ", "CD RGB", "Inkmaker", "Jet 200"));
    Install(kCd, "cdmonitor.icm", ProfileSet()[2].profile);
    ProfileDialog dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    const HWND handle = dialog.GetHandle();
    EXPECT_EQ(dialog.GetCdFolder(), kCd);
    EXPECT_EQ(dialog.GetInstalledFolder(), installed);

    std::vector<std::string> active = Entries(handle, kActive);
    // The order in which the files are found is not part of what is tested, so the entries are
    // sorted before they are compared.
    std::sort(active.begin(), active.end());
    // An entry is manufacturer, model, description in brackets and file name. The odd profile
    // keeps its empty brackets, and the other five files are missing.
    EXPECT_EQ(active, (std::vector<std::string>{"Inkmaker Jet 100    (Glossy RGB) -- rgb.icm",
                                                 "Maker Odd    () -- odd.icm",
                                                 "Pressworks Offset 4    (Press CMYK) -- cmyk.icm"}));
    EXPECT_EQ(Entries(handle, kAvailable),
              (std::vector<std::string>{"Inkmaker Jet 200    (CD RGB) -- cd rgb.icm"}));
    EXPECT_EQ(Selected(handle, kActive), 0);
    EXPECT_EQ(Selected(handle, kAvailable), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(handle, kAdd)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(handle, kRemove)));

    // Info of the list last used, by a double-click.
    Boxes().clear();
    // Both lists have a selection at this point, so the box must follow the list that was
    // double-clicked and show the CD's profile.
    Command(handle, kAvailable, LBN_DBLCLK);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "Info");
    EXPECT_NE(Boxes()[0].text.find("Manufacturer  : Inkmaker\n"), std::string::npos) << Boxes()[0].text;
    EXPECT_NE(Boxes()[0].text.find("Model             : Jet 200\n"), std::string::npos);
    EXPECT_NE(Boxes()[0].text.find("Description     : CD RGB \n"), std::string::npos);
    EXPECT_NE(Boxes()[0].text.find("CD RGB.ICM"), std::string::npos);
}

// A file name with a blank is copied and removed as itself; a read-only copy
// from the CD is made normal; a same entry asks before it is replaced.
TEST_F(ProfileManager, AddCopiesAndRemoveDeletesTheEntrysOwnFile)
{
    Install(kCd, "my printer.icm", Printer("RGB ", "Photo", "Inkmaker", "Jet 300"));
    // This name is what remains of "my printer.icm" after the blank. Code that cut the file name
    // out of the entry at the last blank would copy this file instead.
    Install(kCd, "printer.icm", Printer("RGB ", "Other", "Inkmaker", "Jet 400"));
    SetFileAttributesA((std::string(kCd) + "my printer.icm").c_str(), FILE_ATTRIBUTE_READONLY);
    ProfileDialog dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    const HWND handle = dialog.GetHandle();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(handle, kRemove)));
    const std::vector<std::string> available = Entries(handle, kAvailable);
    // Finds the entry by its full file name, because the order of the two is not fixed.
    const int photo = available[0].find("my printer.icm") != std::string::npos ? 0 : 1;

    Select(handle, kAvailable, photo);
    Command(handle, kAdd);
    const std::string copied = installed + "my printer.icm";
    ASSERT_TRUE(Exists(copied));
    // Copying a file carries the read-only attribute along, and that would block a later replace
    // or remove.
    EXPECT_EQ(GetFileAttributesA(copied.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(Exists(installed + "printer.icm"));
    EXPECT_EQ(Entries(handle, kActive), std::vector<std::string>{available[photo]});
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(handle, kRemove)));

    // Again: No keeps it as it is, Yes replaces it.
    Boxes().clear();
    Select(handle, kAvailable, photo);
    // A single byte in place of the profile shows whether the next Add wrote the file: after No it
    // is still there, after Yes the CD's bytes are back.
    WriteFile(copied, {9});
    Answers() = {IDNO};
    Command(handle, kAdd);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The selected file already exist, overwrite it ?");
    EXPECT_EQ(ReadFile(copied), std::vector<uint8_t>{9});
    Answers() = {IDYES};
    Command(handle, kAdd);
    EXPECT_EQ(ReadFile(copied), ReadFile(std::string(kCd) + "my printer.icm"));
    // Replacing the file must not list it a second time.
    EXPECT_EQ(Entries(handle, kActive).size(), 1u);

    // Remove: No keeps the file, Yes deletes exactly it.
    Install(installed, "my.icm", Printer("RGB ", "Keep", "Inkmaker", "Jet 500"));
    Answers() = {IDNO};
    // Focus makes the installed list the one in use, as a user's click would.
    Command(handle, kActive, LBN_SETFOCUS);
    Command(handle, kRemove);
    EXPECT_TRUE(Exists(copied));
    Answers() = {IDYES};
    Command(handle, kRemove);
    EXPECT_FALSE(Exists(copied));
    EXPECT_TRUE(Exists(installed + "my.icm"));
    // Empty although my.icm is in the folder: Remove takes its entry out and does not read the
    // folder again.
    EXPECT_TRUE(Entries(handle, kActive).empty());
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(handle, kRemove)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(handle, kAdd)));
}

TEST_F(ProfileManager, MissingCdAndMissingDriveAreReported)
{
    Install(kCd, "cd.icm", Printer("RGB ", "CD", "Inkmaker", "Jet"));
    struct Case {
        bool cdDrive;
        const char* label;
        std::deque<int> answers;
        const char* expectedBox;
        // One box for each failed search. Retry searches again and fails again, so Retry followed
        // by Cancel makes two.
        size_t boxes;
        const char* cdFolder;
    } cases[] = {
        {true, "DATA DISC", {IDCANCEL}, "Can not find VeloraScan Setup CD", 1, ""},
        {true, "DATA DISC", {IDRETRY, IDCANCEL}, "Can not find VeloraScan Setup CD", 2, ""},
        {false, "VELORASCAN", {}, "Can not find CD-ROM Device", 1, ""},
        {true, "VELORASCAN", {}, nullptr, 0, kCd},
    };
    for (const Case& c : cases) {
        // Set before the dialog is created, because the search for the CD runs while it opens.
        HasCdDrive() = c.cdDrive;
        CdLabel() = c.label;
        Answers() = c.answers;
        Boxes().clear();
        ProfileDialog dialog(nullptr);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetCdFolder(), c.cdFolder) << c.label;
        ASSERT_EQ(Boxes().size(), c.boxes) << c.label;
        if (c.expectedBox) {
            EXPECT_EQ(Boxes()[0].text, c.expectedBox);
            EXPECT_EQ(Boxes()[0].caption, "Notice");
        }
        // An empty folder name starts with the terminating zero, so those cases expect no entries;
        // the good label lists the one profile on the CD.
        EXPECT_EQ(Entries(dialog.GetHandle(), kAvailable).size(), c.cdFolder[0] ? 1u : 0u) << c.label;
    }
}

TEST_F(ProfileManager, InfoWithoutSelectionIsAnError)
{
    ProfileDialog dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    Boxes().clear();
    // Neither folder holds a profile, so both lists are empty. The command goes directly to the
    // dialog, and the missing selection has to end in an error box.
    Command(dialog.GetHandle(), kInfo);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error while reading file");
    EXPECT_EQ(Boxes()[0].caption, "Error");
}

} // namespace
