// The files the data source reads: its settings file (velora32.ini), its
// texts (velora40.loc) and job lists (.TWN), read by the main frame as it
// opens and as it loads a list. An input is the three files, each but the
// last with a 16-bit length first. Each read's processor time is measured;
// the files it was given must be left as they were.
#include "fuzz.h"

#include <windows.h>

#include "fake_main.h"
#include "local/msgbox.h"
#include "velora_control.h"
#include "windows_files.h"

#include <algorithm>
#include <memory>

namespace {

using fuzz::Bytes;

// The limit holds for the opening and the job list separately: 1500 ms for each passes, 2001 ms
// for either one fails.
constexpr uint32_t kSlowReadMs = 2000;   // processor time

std::unique_ptr<FakeFactory> g_fake;
std::unique_ptr<SavedFile> g_settings, g_defaults, g_local;
// A temporary file of this program's own, so it has no SavedFile; TearDown deletes it.
std::string g_list;
uint32_t g_slowestOpen = 0, g_slowestList = 0;

int NoBox(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

// Opens and ends a whole main frame for each input, since the settings and texts are read as it
// opens. A frame that refuses to open is no failure; slow reading and a changed file are.
bool Run(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    const Bytes ini = in.Take(in.U16());
    const Bytes loc = in.Take(in.U16());
    // One flag byte stands between the texts and the list, and just its lowest bit counts: 2 loads
    // the list without replacing, 3 with.
    const bool replace = in.U8() & 1;
    const Bytes list = in.Take(in.Left());
    if (!fuzz::WriteProfileFile(g_settings->path, ini) || !fuzz::WriteProfileFile(g_local->path, loc) ||
        !fuzz::WriteProfileFile(g_list, list)) {
        why = "cannot write the input files";
        return false;
    }
    // The frame may find no defaults file that an earlier input left behind, or the result would
    // depend on the order of inputs.
    DeleteFileA(g_defaults->path.c_str());

    VeloraLibraryAttach(GetModuleHandleA(nullptr));
    UVeloraControl* frame = GetVeloraControl();
    // Processor time leaves out the time spent waiting for other programs, so a busy machine does
    // not make a read look slow.
    uint32_t start = fuzz::CpuMs();
    const bool opened = frame && frame->InitMainFrame();
    const uint32_t openTook = fuzz::CpuMs() - start;
    fuzz::CheckHeap("InitMainFrame");
    uint32_t listTook = 0;
    // Without an open frame no list is read, and listTook stays 0.
    if (opened) {
        start = fuzz::CpuMs();
        frame->ReadJobListFile(g_list.c_str(), "JobSection", replace);
        listTook = fuzz::CpuMs() - start;
        fuzz::CheckHeap("ReadJobListFile");
    }
    // Runs whether or not the frame opened, and before the files are compared, so that a write
    // made while the frame ends is noticed too.
    VeloraLibraryDetach();
    fuzz::CheckHeap("the main frame's end");
    // The maxima are updated before the time check can return, so a read that fails it is in the
    // closing report as well.
    g_slowestOpen = std::max(g_slowestOpen, openTook);
    g_slowestList = std::max(g_slowestList, listTook);
    // Done before the files are read back below and before the next input writes new contents
    // under the same paths.
    fuzz::ForgetProfile(g_list);
    fuzz::ForgetProfile(g_local->path);
    if (openTook > kSlowReadMs || listTook > kSlowReadMs) {
        why = "reading took " + std::to_string(openTook) + " ms (settings and texts) and " +
              std::to_string(listTook) + " ms (job list)";
        return false;
    }
    // The comparison covers the job list and the texts; the settings file is not part of it.
    if (fuzz::ReadFileBytes(g_list) != list || fuzz::ReadFileBytes(g_local->path) != loc) {
        why = "a file read was changed";
        return false;
    }
    return true;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Writes what Run takes apart, in the same order; a change to one needs the same change in the
// other. The list has no length because it runs to the end of the input. The two lengths have 16
// bits, so each text must stay under 65536 bytes.
Bytes Input(const std::string& ini, const std::string& loc, bool replace, const std::string& list)
{
    fuzz::Writer w;
    w.U16(uint32_t(ini.size())).Put(Text(ini)).U16(uint32_t(loc.size())).Put(Text(loc)).U8(replace).Put(Text(list));
    return w.bytes;
}

// Gives one job as a section that ends in a line break, so that sections can be joined. The
// settings use it under the plain name, the list with a number added.
std::string JobSection(const char* name, int original, int resolution)
{
    return std::string("[") + name + "]\r\nJobVersion=1.000000\r\nOriginal=" + std::to_string(original) +
           "\r\nResolutionID=" + std::to_string(resolution) +
           "\r\nScanMode=1241\r\nScanRectLeft=100\r\nScanRectTop=200\r\nScanRectRight=5000\r\nScanRectBottom=7000\r\n"
           "JobName=scan0.tif\r\nHighlightRed=255\r\nShadowRed=0\r\nGammaRed=100\r\nRotation=15.5\r\n";
}

std::vector<Bytes> Seeds()
{
    const std::string loc = "MsgUdNotFound Driver %s missing\r\nDlgSearchScanner Searching\r\nMsgError Error\r\n"
                            "MsgWidthOutOfRange Too wide\r\nFontName Arial\r\nFontSize 8\r\n";
    const std::string settings = "[Setting]\r\nViewUnit=1035\r\nPreviewSize=1\r\nOperatorType=1\r\n" +
                                 JobSection("JobSection", 1271, 1299);
    std::string list = "[JobListInfo]\r\nJobCount=3\r\n";
    // Gives JobSection0 to JobSection2, with Original 1271 to 1273 and ResolutionID 1299 to 1301,
    // to match the JobCount of 3.
    for (int i = 0; i < 3; ++i)
        list += JobSection(("JobSection" + std::to_string(i)).c_str(), 1271 + i, 1299 + i);
    std::vector<Bytes> seeds;
    seeds.push_back(Input(settings, loc, true, list));
    seeds.push_back(Input(settings, loc, false, list));
    seeds.push_back(Input("", "", true, ""));
    // Fixed fault: a list that counts 3850 jobs and holds one.
    seeds.push_back(Input(settings, loc, true, "[JobListInfo]\r\nJobCount=3850\r\n" + JobSection("JobSection0", 1271, 1299)));
    return seeds;
}

void SetUp()
{
    SetMessageBoxHook(NoBox);
    // Made before the first input, because Run writes over or deletes all three files.
    g_settings = std::make_unique<SavedFile>("velora32.ini");
    g_defaults = std::make_unique<SavedFile>("velora32d.ini");
    g_local = std::make_unique<SavedFile>("velora40.loc");
    g_fake = std::make_unique<FakeFactory>();
    g_list = fuzz::TempPath("jobs.twn");
}

void TearDown()
{
    std::printf("slowest open (settings and texts) %u ms, slowest job list %u ms of processor time\n", g_slowestOpen,
                g_slowestList);
    DeleteFileA(g_list.c_str());
    g_fake.reset();
    // Needs the paths, so it comes before the resets. No detach is needed here, as Run detaches
    // after each attach.
    fuzz::ForgetProfile(g_settings->path);
    fuzz::ForgetProfile(g_local->path);
    g_settings.reset();
    g_defaults.reset();
    g_local.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"settings", Seeds, Run, SetUp, TearDown};
    // Two reads that each just keep to kSlowReadMs come to 4000 ms together.
    target.slowMs = 4000;
    // An input is at most 32768 bytes, so a 16-bit length, up to 65535, can ask for more than the
    // input holds.
    target.maxInput = 1 << 15;
    return fuzz::Main(target, argc, argv);
}
