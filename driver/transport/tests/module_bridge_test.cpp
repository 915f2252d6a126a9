// Scanner modules: which module the driver probes and links, what it writes
// back, and the module calls of a scan, the lamp and the button.
#include "module_rig.h"

namespace {

using scanmodule_test::InstalledModule;

// Tells a module the driver works with from one it merely probed: only SCSI commands count, not
// other logged calls.
bool UsedForCommands(const InstalledModule& module)
{
    for (const ModuleSimLogEntry& e : module.Log()) {
        if (e.call == ModuleSimCall::SimulateSCSICommand)
            return true;
    }
    return false;
}

// Keeps the order of the log, so back() is the latest such call.
std::vector<ModuleSimLogEntry> CallsOf(const InstalledModule& module, ModuleSimCall call)
{
    std::vector<ModuleSimLogEntry> calls;
    for (const ModuleSimLogEntry& e : module.Log()) {
        if (e.call == call)
            calls.push_back(e);
    }
    return calls;
}

class ModuleBridge : public TransportFixture {
protected:
    // The cast is unchecked: these tests need a program whose rig is a ModuleRig.
    InstalledModule& Module() { return static_cast<ModuleRig&>(*rig_).Module(); }
};

// A module file placed for one case: installed under name, made from the file built. With links
// false it is present but has no scanner attached.
struct Installed {
    const char* name;
    bool links;
    const char* built = scanmodule_test::kModuleFile;
};

struct ProbeCase {
    const char* test;
    const char* peripheralType;
    const char* configured;   // FirmwareModule, or null
    std::vector<Installed> installed;
    const char* taken;        // null: no module links
    const char* writtenBack;  // FirmwareModule afterwards ("" none)
};

// Each case installs a set of modules, opens the driver once and checks which module received
// commands and what the ini file names afterwards.
class ModuleProbe : public ModuleBridge, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ModuleProbe, LinksAndWritesBack)
{
    const ProbeCase& c = GetParam();
    // Settings, scanner and modules must all be in place before the open below, which does the
    // probing.
    driverIni_.Set("VESK_Drivers", "PeripheralType", c.peripheralType);
    if (c.configured)
        driverIni_.Set("VESK_Drivers", "FirmwareModule", c.configured);
    scanner_ = std::make_unique<sim::SimulatedScanner>(config_);
    std::vector<std::unique_ptr<InstalledModule>> modules;
    for (const Installed& m : c.installed) {
        modules.push_back(std::make_unique<InstalledModule>(m.name, m.built));
        ASSERT_NE(modules.back()->attach, nullptr) << m.name;
        if (m.links)
            modules.back()->attach(scanner_.get());
    }
    dll_ = std::make_unique<DriverLibrary>(kDriverFile);
    ASSERT_TRUE(dll_->Loaded());
    int result = dll_->open(&handle_, 0, &error_);
    opened_ = result == UD_OK;
    if (!c.taken) {
        // With no module to link, the open itself must fail, and with exactly these codes.
        EXPECT_EQ(result, UD_DEVICE_FAILED);
        EXPECT_EQ(error_.errorCode, 49);
        EXPECT_EQ(error_.transportStatus, 244);
    } else {
        ASSERT_EQ(result, UD_OK) << "error " << error_.errorCode;
    }
    // Exactly the taken module may have seen SCSI commands; the others may have been probed at
    // most. When taken is null, the expectation is false for every module.
    for (size_t i = 0; i < modules.size(); ++i)
        EXPECT_EQ(UsedForCommands(*modules[i]), c.taken && std::string(c.taken) == c.installed[i].name)
            << c.installed[i].name;
    // Checked while the library is still loaded, so the name must be written by the open, not by
    // the close.
    EXPECT_EQ(driverIni_.Get("VESK_Drivers", "FirmwareModule"), c.writtenBack);
    if (dll_ && opened_)
        dll_->close(handle_, &error_);
    opened_ = false;
    // The library goes before the local modules list is destroyed, so no module disappears while
    // the driver may still use it.
    dll_.reset();
}

// The cases fix the probing order. A configured name from the list sets the starting place and the
// search wraps around: starting at U5860_32.DLL, it reaches U8X00_32.DLL before U5880_32.DLL. A
// name outside the list is tried first, and the list follows if it does not link. A name with a
// path is passed over, even though JW5000FU.DLL is installed and would link. VESKEPP selects
// another list, so P2XX_32.DLL is taken while U8X00_32.DLL, also linkable, is not.
INSTANTIATE_TEST_SUITE_P(
    Probing, ModuleProbe,
    ::testing::Values(
        ProbeCase{"UnknownTakesTheFirstThatLinks", "USB", nullptr,
                  {{"VESK.DLL", true}, {"U8X00_32.DLL", true}}, "U8X00_32.DLL", "U8X00_32.DLL"},
        ProbeCase{"ListedNameStartsAtItsPlace", "USB", "U5880_32.DLL",
                  {{"U8X00_32.DLL", true}, {"U5880_32.DLL", true}}, "U5880_32.DLL", "U5880_32.DLL"},
        ProbeCase{"ListedNameWrapsAround", "USB", "U5860_32.DLL",
                  {{"U8X00_32.DLL", true}, {"U5880_32.DLL", true}}, "U8X00_32.DLL", "U8X00_32.DLL"},
        ProbeCase{"OwnModuleFirstAndNotWrittenBack", "USB", "JW5000FU.DLL",
                  {{"U8X00_32.DLL", true}, {"JW5000FU.DLL", true}}, "JW5000FU.DLL", "JW5000FU.DLL"},
        ProbeCase{"OwnModuleNotLinkingThenTheList", "USB", "JW5000FU.DLL",
                  {{"U5880_32.DLL", true}, {"JW5000FU.DLL", false}}, "U5880_32.DLL", "U5880_32.DLL"},
        ProbeCase{"ConfiguredPathIsNotProbed", "USB", "..\\windows\\JW5000FU.DLL",
                  {{"JW5000FU.DLL", true}, {"U8X00_32.DLL", true}}, "U8X00_32.DLL", "U8X00_32.DLL"},
        ProbeCase{"ModuleWithoutButtonExportIsSkipped", "USB", nullptr,
                  {{"U8X00_32.DLL", true, scanmodule_test::kWithoutButtonFile}, {"U5880_32.DLL", true}},
                  "U5880_32.DLL", "U5880_32.DLL"},
        ProbeCase{"ParallelPortList", "VESKEPP", nullptr,
                  {{"U8X00_32.DLL", true}, {"P2XX_32.DLL", true}}, "P2XX_32.DLL", "P2XX_32.DLL"},
        ProbeCase{"NoneLinks", "USB", nullptr, {{"U8X00_32.DLL", false}}, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.test); });

// Scans twice within one open, so that a call made once per open, or once per READ, would show as
// a wrong count.
TEST_F(ModuleBridge, StartOfReadParametersOncePerScan)
{
    Open();
    ScanRecords records;
    SetWindow(records, 0, 0, 1200, 800);
    for (int scan = 1; scan <= 2; ++scan) {
        UdImageSize size;
        Scan(records, &size, 7);
        const auto calls = CallsOf(Module(), ModuleSimCall::SetStartReadParameter);
        // The log runs on across both scans: one call after the first, two after the second.
        ASSERT_EQ(calls.size(), size_t(scan));
        const uint32_t line = size.values[2], lines = size.values[3];
        EXPECT_EQ(calls.back().arguments[0], lines);
        EXPECT_EQ(calls.back().arguments[1], line);
        EXPECT_EQ(calls.back().arguments[2], line * lines);
    }
    // SCAN comes before the parameters, the READs after them.
    const std::vector<ModuleSimLogEntry> log = Module().Log();
    // The log size stands for "not found yet", so each index keeps its first match and the order
    // is checked on the first scan.
    size_t scan = log.size(), parameters = log.size(), firstRead = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].call == ModuleSimCall::SimulateSCSICommand && log[i].opcode == sim::kOpScan && scan == log.size())
            scan = i;
        if (log[i].call == ModuleSimCall::SetStartReadParameter && parameters == log.size())
            parameters = i;
        if (log[i].call == ModuleSimCall::SimulateSCSICommand && log[i].opcode == sim::kOpRead &&
            firstRead == log.size())
            firstRead = i;
    }
    EXPECT_LT(scan, parameters);
    EXPECT_LT(parameters, firstRead);
}

// Uses Load and not Open: the lamp command has to find and link the module by itself.
TEST_F(ModuleBridge, LampBeforeAnOpenLinksTheModule)
{
    Load();
    // The odd start value of lamp shows whether the driver really wrote the 0 expected below.
    uint32_t off = 0, lamp = 0xEE;
    ASSERT_EQ(Command(UC_SET_LAMP_STATUS, &off), UD_OK);
    // One probe serves both lamp commands of a library only if the link is kept; here the first
    // command must have probed once.
    EXPECT_EQ(CallsOf(Module(), ModuleSimCall::IsScannerLinked).size(), 1u);
    ASSERT_EQ(CallsOf(Module(), ModuleSimCall::SetLampStatus).size(), 1u);
    ASSERT_EQ(Command(UC_GET_LAMP_STATUS, nullptr, &lamp), UD_OK);
    EXPECT_EQ(lamp, 0u);

    // Nothing to link: the lamp command fails.
    dll_.reset();
    // Has to leave the module without a scanner and with an empty log: the last check expects no
    // SetLampStatus call, although the first half made one.
    Module().reset();
    // A newly loaded library starts without the link the previous one had made, so it must probe
    // again.
    dll_ = std::make_unique<DriverLibrary>(kDriverFile);
    EXPECT_EQ(Command(UC_SET_LAMP_STATUS, &off), UD_DEVICE_FAILED);
    EXPECT_EQ(error_.transportStatus, 5);
    EXPECT_TRUE(CallsOf(Module(), ModuleSimCall::SetLampStatus).empty());
}

TEST_F(ModuleBridge, ModuleFailureIsReportedWithItsSense)
{
    Open();
    // Marks where the log stood after the open, so only the entries of the status check are
    // examined.
    const size_t before = Module().Log().size();
    Module().injectStatus(kModuleFailure, 1);
    uint32_t source = 0;
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source), UD_DEVICE_FAILED);
    EXPECT_EQ(error_.transportStatus, 4);
    EXPECT_EQ(error_.errorCode, 0);
    // The failed command is followed by REQUEST SENSE.
    const std::vector<ModuleSimLogEntry> log = Module().Log();
    // Stops the test here if entries are missing, as the two lines below index the log directly.
    ASSERT_GE(log.size(), before + 2);
    EXPECT_EQ(log[before].opcode, sim::kOpTestUnitReady);
    EXPECT_EQ(log[before + 1].opcode, sim::kOpRequestSense);
}

}  // namespace
