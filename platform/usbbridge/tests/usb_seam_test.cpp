// The bridge seam in a program run through usbhost.exe (usbprobe.exe), with
// the shipped USB module: the prefix's USB scanner scans through it as the
// simulated scanner itself does, at Wine's own Windows version and as
// Windows 95 (its pipe names and overlapped transfers); names and handles
// that are not the bridge's pass through; without a USB scanner in the file
// the bridge does not open; programs the program starts have the seam too.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "few_lines.h"
#include "prefix_scanners_file.h"
#include "sim/prefix_scanners.h"
#include "sim/simulated_scanner.h"
#include "wine_test_setup.h"

namespace {

using few_lines::Bytes;

constexpr char kUsbScanner[] = "[Usb]\r\nTransport=usb\r\nProduct=Dorvan D-52\r\n";
constexpr char kProbeDefaults[] = "Software\\Wine\\AppDefaults\\usbprobe.exe";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The image the scanner of the file gives for the few lines, by itself.
Bytes ScannerImage(const std::string& file)
{
    sim::PrefixScanners parsed = sim::ParsePrefixScanners(file);
    EXPECT_EQ(parsed.scanners.size(), 1u);
    if (parsed.scanners.empty())
        return {};
    sim::SimulatedScanner scanner(parsed.scanners[0].config);
    return few_lines::Scan([&](Bytes cdb, uint8_t* data, uint32_t length) {
        sim::ScsiCommand command;
        command.cdb = cdb.data();
        command.cdbLength = uint32_t(cdb.size());
        command.direction = length == 0 ? sim::DataDirection::None
                            : cdb[0] == 0x28 ? sim::DataDirection::In
                                             : sim::DataDirection::Out;
        command.data = data;
        command.dataLength = length;
        return scanner.Execute(command).status == sim::kStatusGood;
    });
}

class UsbSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = sim::PrefixScannersPath();
        hadFile_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
        saved_ = ReadAll(path_);
        ClearModuleSettings();
    }
    void TearDown() override
    {
        if (hadFile_)
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << saved_;
        else
            DeleteFileA(path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, kProbeDefaults);
        ClearModuleSettings();
        DeleteFileA(output_.c_str());
    }

    // The module's link settings in the Windows folder.
    static void ClearModuleSettings()
    {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        WritePrivateProfileStringA("SCAN_PP", nullptr, nullptr, (std::string(windows) + "\\ppdrv.ini").c_str());
    }

    void WriteScannerFile(const std::string& text) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }

    // usbprobe.exe with these arguments through usbhost.exe (or not): its exit code.
    static int Probe(const std::string& arguments, bool throughHost = true)
    {
        return wine_test::RunToExit((throughHost ? wine_test::QuotedProgram("usbhost.exe") + " " : std::string()) +
                                    wine_test::QuotedProgram("usbprobe.exe") + " " + arguments);
    }

    std::string path_;
    bool hadFile_ = false;
    std::string saved_;
    std::string output_ = wine_test::ProgramFolder() + "usb_seam_output.bin";
};

TEST_F(UsbSeam, ModuleScansTheUsbScannerOfThePrefixFile)
{
    const std::string file = std::string("[Other]\r\nTransport=sti\r\nProduct=Nuvra 5800S\r\n") + kUsbScanner +
                             "WarmUpPolls=2\r\n";
    WriteScannerFile(file);
    const Bytes expected = ScannerImage(std::string(kUsbScanner) + "WarmUpPolls=2\r\n");
    ASSERT_EQ(expected.size(), few_lines::kLineBytes * few_lines::kLines);
    for (const char* version : {"", "win95"}) {
        SCOPED_TRACE(*version ? version : "Wine's own version");
        if (*version) {
            ASSERT_TRUE(wine_test::SetStringValue(HKEY_CURRENT_USER, kProbeDefaults, "Version", version));
        }
        DeleteFileA(output_.c_str());
        ASSERT_EQ(Probe("scan \"" + output_ + "\""), 0);
        const std::string image = ReadAll(output_);
        EXPECT_EQ(Bytes(image.begin(), image.end()), expected);
    }
}

TEST_F(UsbSeam, OtherNamesAndHandlesPassThrough)
{
    WriteScannerFile(kUsbScanner);
    EXPECT_EQ(Probe("file \"" + output_ + "\""), 0);
    EXPECT_EQ(ReadAll(output_), std::string("through the seam", sizeof "through the seam"));
}

TEST_F(UsbSeam, WithoutAUsbScannerTheBridgeDoesNotOpen)
{
    const char* const files[] = {
        "",
        "[Sti]\r\nTransport=sti\r\nProduct=Dorvan D-52\r\n",
        "[Usb]\r\nTransport=usb\r\nProduct=Dorvan D-52\r\nTarget=5\r\n",   // skipped: not a key of usb
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        WriteScannerFile(file);
        EXPECT_EQ(Probe("nolink"), 0);
    }
    DeleteFileA(path_.c_str());
    EXPECT_EQ(Probe("nolink"), 0);
}

TEST_F(UsbSeam, ProgramsTheProgramStartsHaveTheSeam)
{
    EXPECT_EQ(Probe("seamed"), 0);
    EXPECT_EQ(Probe("child"), 0);
    EXPECT_EQ(Probe("seamed", false), 1);
}

}  // namespace
