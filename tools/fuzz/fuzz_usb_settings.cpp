// The USB module's settings file ppdrv.ini ([SCAN_PP]: waits, the gamma
// and read-length overrides, the dump and log switches and their paths),
// read by the module's test build as it links and as it runs commands over
// the simulated bridge. The input is the file; "%T%" in it stands for a
// folder of this run, so that dumps and logs it asks for land there. The
// module's debug boxes are answered as a user would.
#include "fuzz.h"

#include <windows.h>

#include "message_boxes.h"
#include "scanner_module.h"
#include "sim/usb_bridge.h"
#include "usbmodule_sim.h"
#include "windows_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using fuzz::Bytes;

// Answers INQUIRY, REQUEST SENSE and READ with fixed bytes; takes what it
// is sent.
class Target final : public sim::ScsiTarget {
public:
    // 6 is the SCSI peripheral device type of a scanner.
    uint8_t PeripheralDeviceType() const noexcept override { return 6; }
    // A command that reads nothing gets the default reply, and what it sends is ignored. A read is
    // filled with a fixed pattern, byte i being i * 5 + 1 cut to 8 bits, so byte 51 (256) is 0. In
    // REQUEST SENSE, byte 7 is the count of bytes that follow it: 25 there instead of the
    // pattern's 36 makes 8 + 25 = 33, the length Run asks for.
    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        sim::ScsiReply reply;
        if (command.direction != sim::DataDirection::In)
            return reply;
        reply.dataInCount = std::min<uint32_t>(command.dataLength, 4096);
        for (uint32_t i = 0; i < reply.dataInCount; ++i)
            command.data[i] = uint8_t(command.cdb[0] == 0x03 && i == 7 ? 25 : i * 5 + 1);
        return reply;
    }
};

HMODULE g_module = nullptr;
IsScannerLinkedFn g_link = nullptr;
SimulateSCSICommandFn g_simulate = nullptr;
SetLampStatusFn g_setLamp = nullptr;
IsButtonPressedFn g_button = nullptr;
UsbSimResetFn g_reset = nullptr;
sim::UsbBridge* g_bridge = nullptr;
// Static, since the bridge is handed its address for each input.
Target g_target;
std::unique_ptr<BoxCloser> g_boxes;
std::unique_ptr<SavedFile> g_settings, g_shadingDump, g_log;
std::string g_folder;

template <typename Fn>
Fn Bind(const char* name)
{
    // A name that is not found gives null; SetUp checks the pointers together once they are bound.
    return reinterpret_cast<Fn>(GetProcAddress(g_module, name));
}

void Command(std::initializer_list<uint8_t> cdb, uint32_t length, const char* after)
{
    const Bytes command(cdb);
    // Zeroed, so a SEND carries zeroes; the module is told length, not the 16 bytes more.
    Bytes data(length + 16);
    g_simulate(command.data(), DWORD(command.size()), data.data(), length);
    fuzz::CheckHeap(after);
}

// Fails only when the settings file cannot be written. The file has to be in place before the
// link, because the module reads it then. Settings with which the link fails are a valid outcome,
// and the commands are skipped.
bool Run(const Bytes& input, std::string& why)
{
    const std::string text = fuzz::TextInFolder(input, g_folder);
    if (!fuzz::WriteProfileFile(g_settings->path, Bytes(text.begin(), text.end()))) {
        why = "cannot write the settings file";
        return false;
    }
    g_reset();
    g_bridge->Attach(&g_target);
    const bool linked = g_link(0, 0, 0, 1) != 0;
    fuzz::CheckHeap("IsScannerLinked");
    if (!linked)
        return true;
    // Each length appears twice and must agree: in the command block and as the argument. The
    // six-byte commands hold it in byte 4, the ten-byte ones in bytes 6 to 8, high byte first, so
    // 0, 1, 0 in the SEND is 256.
    Command({0x12, 0, 0, 0, 160, 0}, 160, "INQUIRY");
    Command({0x03, 0, 0, 0, 33, 0}, 33, "REQUEST SENSE");
    Command({0x28, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100, "READ of the image");
    Command({0x28, 0, 0x80, 0, 0, 0, 0, 0, 45, 0}, 45, "READ of the shading");
    Command({0x2A, 0, 0x03, 0, 0, 0, 0, 0x01, 0x00, 0}, 256, "SEND of a gamma table");
    g_setLamp(1);
    g_button();
    fuzz::CheckHeap("the lamp and the button");
    return true;
}

Bytes Seed(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::vector<Bytes> Seeds()
{
    return {Seed("[SCAN_PP]\r\nWaitResetTimeOut=20000\r\nWaitIdleTimeOut=20000\r\nWaitUSBEnableTimeOut=25000\r\n"
                 "WaitStatusTimeOut=1000\r\nReadLength=4096\r\nGammaR=0\r\nGammaG=127\r\nGammaB=255\r\n"),
            Seed("[SCAN_PP]\r\nWriteCommandToFile=1\r\nLogFile=%T%\\usb.log\r\nDumpImage=1\r\nDumpShading=1\r\n"
                 "DumpDirectory=%T%\r\nAssignFlatGamma=1\r\n"),
            Seed("[SCAN_PP]\r\nDebugMode=1\r\nWaitStatusTimeOut=0\r\nWaitResetTimeOut=1\r\nPortAddr=888\r\n"),
            Seed("")};
}

void SetUp()
{
    g_settings = std::make_unique<SavedFile>("ppdrv.ini");
    g_shadingDump = std::make_unique<SavedFile>("calibrate.dat");
    g_log = std::make_unique<SavedFile>("8800SU.TXT");
    g_folder = fuzz::TempPath("usb");
    CreateDirectoryA(g_folder.c_str(), nullptr);
    g_boxes = std::make_unique<BoxCloser>();
    g_module = LoadLibraryA("JW5SIM.DLL");
    g_link = Bind<IsScannerLinkedFn>(kIsScannerLinked);
    g_simulate = Bind<SimulateSCSICommandFn>(kSimulateSCSICommand);
    g_setLamp = Bind<SetLampStatusFn>(kSetLampStatus);
    g_button = Bind<IsButtonPressedFn>(kIsButtonPressed);
    g_reset = Bind<UsbSimResetFn>(kUsbSimReset);
    // Needed only here: Run keeps using the bridge pointer it returns, across resets, while the
    // module stays loaded.
    const auto bridge = Bind<UsbSimBridgeFn>(kUsbSimBridge);
    if (!g_link || !g_simulate || !g_setLamp || !g_button || !g_reset || !bridge) {
        std::printf("JW5SIM.DLL does not load\n");
        std::exit(2);
    }
    g_bridge = bridge();
}

// The reset lies in the module, so it is called before the unload. The folder can be removed only
// once it is empty, and ForgetProfile needs the path that g_settings holds until its own reset.
void TearDown()
{
    g_reset();
    FreeLibrary(g_module);
    g_boxes.reset();
    for (const char* name : {"\\usb.log", "\\image.dat"})
        DeleteFileA((g_folder + name).c_str());
    RemoveDirectoryA(g_folder.c_str());
    fuzz::ForgetProfile(g_settings->path);
    g_log.reset();
    g_shadingDump.reset();
    g_settings.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"usb_settings", Seeds, Run, SetUp, TearDown};
    // 8192, applied to the input before Run puts the folder in for "%T%"; the file written can be
    // longer.
    target.maxInput = 1 << 13;
    return fuzz::Main(target, argc, argv);
}
