// A loaded main frame on fake seams: the application object is made as the
// library's attach makes it, with the localisation file and the settings
// files of the Windows folder set aside and restored afterwards.
#pragma once

#include "fake_main.h"
#include "velora_control.h"

#include "local/msgbox.h"
#include "support/support.h"
#include "windows_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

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
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    SavedFile defaults{"velora32d.ini"};
    MessageBoxHook previousHook = nullptr;
};
