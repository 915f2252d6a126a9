// A loaded main frame on fake seams: the application object is made as the
// library's attach makes it, with the localisation file and the settings
// files of the Windows folder set aside and restored afterwards.
#pragma once

#include "fake_main.h"
#include "velora_control.h"

#include "local/msgbox.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Keeps a file's bytes (or its absence) and puts them back.
class SavedFile {
public:
    explicit SavedFile(std::string filePath) : path(std::move(filePath))
    {
        std::ifstream in(path, std::ios::binary);
        existed = in.good();
        if (existed)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~SavedFile()
    {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
        if (!existed) {
            DeleteFileA(path.c_str());
            return;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const std::string path;

private:
    bool existed = false;
    std::string bytes;
};

inline std::string InWindows(const char* name)
{
    std::string folder = WindowsDir();
    if (folder.back() != '\\')
        folder += '\\';
    return folder + name;
}

inline std::string TextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline constexpr char kTestTexts[] =
    "MsgUdNotFound Driver %s missing\n"
    "DlgSearchScanner Searching\n"
    "NetworkFail No server\n"
    "MsgError Error\n";

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHook = SetMessageBoxHook(RecordBox);
        Boxes().clear();
        std::ofstream(local.path, std::ios::binary) << kTestTexts;
        DeleteFileA(settings.path.c_str());
        DeleteFileA(defaults.path.c_str());
    }
    void TearDown() override
    {
        VeloraLibraryDetach();
        SetMessageBoxHook(previousHook);
    }
    // Makes the application object and its main frame.
    UVeloraControl* Attach()
    {
        VeloraLibraryAttach(GetModuleHandleA(nullptr));
        return GetVeloraControl();
    }
    // Attaches and opens; the scanner opens at the first attempt.
    UVeloraControl* Open()
    {
        UVeloraControl* frame = Attach();
        if (!frame || !frame->InitMainFrame())
            return nullptr;
        return frame;
    }
    void PutSetting(const char* key, const char* value)
    {
        WritePrivateProfileStringA("Setting", key, value, settings.path.c_str());
    }
    void PutJob(const char* section, const char* key, const char* value, const std::string& file)
    {
        WritePrivateProfileStringA(section, key, value, file.c_str());
    }

    static std::vector<std::string>& Boxes()
    {
        static std::vector<std::string> boxes;
        return boxes;
    }
    static int RecordBox(HWND, const char* text, const char*, UINT)
    {
        Boxes().push_back(text ? text : "");
        return IDOK;
    }

    FakeFactory fake;
    SavedFile local{InWindows("velora40.loc")};
    SavedFile settings{InWindows("velora32.ini")};
    SavedFile defaults{InWindows("velora32d.ini")};
    MessageBoxHook previousHook = nullptr;
};
