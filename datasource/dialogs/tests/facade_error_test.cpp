/*
 * Checks the error and solution texts that UDlgScannerError builds from the scanner's error
 * record, and the driver setting written along the way. The dialog is never shown and is not
 * handed the scanner; the tests only set the code in the scanner's record and call the text
 * builders directly. The texts come from a small local file, and DriverIni must exist before the
 * first write so that the real configuration can be restored.
 */
#include "dlgscannererror.h"
#include "local_texts.h"
#include "scanner.h"
#include "support/support.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The driver configuration in the Windows folder, put back as it was.
class DriverIni {
public:
    DriverIni() : path_(WindowsDir() + kDriverIniName)
    {
        // FALSE lets the copy replace an earlier .keep file. A failed copy counts as "there was no
        // file", which makes the destructor delete the configuration.
        hadFile_ = CopyFileA(path_.c_str(), (path_ + ".keep").c_str(), FALSE) != 0;
    }
    ~DriverIni()
    {
        // The move restores the saved content and removes the .keep copy in one step.
        if (hadFile_)
            MoveFileExA((path_ + ".keep").c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
        else
            DeleteFileA(path_.c_str());
    }
    std::string Read(const char* section, const char* key)
    {
        char value[64] = {};
        // A missing key reads as an empty string, and a value beyond 63 characters is cut.
        GetPrivateProfileStringA(section, key, "", value, sizeof value, path_.c_str());
        return value;
    }
    void Write(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, path_.c_str());
    }

private:
    std::string path_;
    bool hadFile_ = false;
};

TEST(FacadeError, CodeOneWritesTheVxdMemorySwitchEachTime)
{
    LocalTextsFile texts("MsgErrorAllocateMemory no memory\nMsgSolMemoryAllocFail free some\n");
    DriverIni ini;
    ini.Write(kIniSectionScsi, kIniKeyVxdAllocateMemory, "0");
    UScanner scanner;
    scanner.ErrorRecord().errorCode = 1;

    UDlgScannerError dialog(nullptr);
    EXPECT_EQ(dialog.BuildErrorText(), "no memory");
    EXPECT_EQ(dialog.BuildSolutionText(), "free some");
    EXPECT_EQ(ini.Read(kIniSectionScsi, kIniKeyVxdAllocateMemory), "1");
    // Back to "0", so the next "1" can only come from the second BuildSolutionText call on the
    // same dialog.
    ini.Write(kIniSectionScsi, kIniKeyVxdAllocateMemory, "0");
    dialog.BuildSolutionText();
    EXPECT_EQ(ini.Read(kIniSectionScsi, kIniKeyVxdAllocateMemory), "1");

    // Another code leaves the switch alone.
    ini.Write(kIniSectionScsi, kIniKeyVxdAllocateMemory, "0");
    // The code changes after the dialog was built, yet the next call follows it: same solution
    // text, but no write.
    scanner.ErrorRecord().errorCode = 2;
    EXPECT_EQ(dialog.BuildSolutionText(), "free some");
    EXPECT_EQ(ini.Read(kIniSectionScsi, kIniKeyVxdAllocateMemory), "0");
}

TEST(FacadeError, DriverNameFollowsTheConfiguredInterface)
{
    LocalTextsFile texts("MsgDriverNotFound no driver\n");
    DriverIni ini;
    UScanner scanner;
    scanner.ErrorRecord().errorCode = 65;
    ini.Write(kIniSectionDrivers, kIniKeyPeripheralType, "USB");
    UDlgScannerError dialog(nullptr);
    EXPECT_EQ(dialog.BuildErrorText(), "no driver");
}

} // namespace
