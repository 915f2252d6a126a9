// The prefix's scanner file as programs that attach nothing themselves find
// it through the ASPI and Still Image stand-ins: the same scanners in two
// programs, a program's own attach winning over the file, and damaged files
// attaching exactly their valid scanners with the rest said on the debugger
// output.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefix_scanners_file.h"
#include "scanner_listing.h"

// Set during static initialization, before main runs any test, because PrepareProgram may have to
// run the whole program again as a child.
static const bool ready = listing::PrepareProgram();

namespace {

using Lines = std::vector<std::string>;

// A Still Image scanner without an InternalName is listed under this prefix and a four-digit
// number, such as 0000 for the first.
constexpr char kStiPrefix[] = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

// The exception handler gets no context argument, so it finds the running test's list through this
// pointer. It is null outside a test.
std::vector<std::string>* g_said = nullptr;

// OutputDebugString raises DBG_PRINTEXCEPTION_C before it goes to a
// debugger; a vectored handler sees the text and lets it go on.
LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    // For this exception, parameter 0 is the length of the text and parameter 1 its address, so
    // both must be present before the second is read.
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2 && g_said)
        g_said->push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    // Passing the exception on lets OutputDebugStringA's own handling finish, so the program
    // continues as if no one had looked.
    return EXCEPTION_CONTINUE_SEARCH;
}

// Gives an empty string for a missing file too, which is why SetUp also asks for the file's
// attributes.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test may overwrite or delete the prefix's real scanner file: SetUp keeps its bytes and
// TearDown puts them back. Debugger output raised meanwhile is gathered in said.
class PrefixScanners : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ready);
        path = sim::PrefixScannersPath();
        saved = ReadAll(path);
        hadFile = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        g_said = &said;
        // The 1 puts the handler at the front of the chain. The list it writes to is set just
        // before.
        handler = AddVectoredExceptionHandler(1, CatchDebugOutput);
    }
    void TearDown() override
    {
        // The handler goes first, then the pointer, since said is destroyed with the fixture.
        RemoveVectoredExceptionHandler(handler);
        g_said = nullptr;
        if (hadFile)
            std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
        else
            DeleteFileA(path.c_str());
    }

    // Binary mode keeps the line ends as the test wrote them, and the temporary stream closes the
    // file before the next statement reads it.
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

    // Loads both stand-ins afresh, so they read the file again.
    Lines ListHere()
    {
        Lines lines;
        HMODULE aspi = listing::LoadAspi();
        HMODULE sti = listing::LoadStillImage();
        EXPECT_TRUE(aspi && sti);
        if (aspi)
            listing::ListAspi(aspi, lines);
        if (sti)
            listing::ListStillImage(sti, lines);
        if (sti)
            FreeLibrary(sti);
        if (aspi)
            FreeLibrary(aspi);
        return lines;
    }

    // What the probe program prints.
    Lines ListInProbe(const char* arguments = "")
    {
        // Makes the pipe handles inheritable, which the child needs for its standard output.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return {"(no pipe)"};
        // The child has no use for the read end, so only the write end is left for it to inherit.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string command = wine_test::QuotedProgram("prefix_probe.exe") + " " + arguments;
        PROCESS_INFORMATION process{};
        // The command line is passed as a writable buffer, as CreateProcessA requires, and handles
        // are inherited so that the child gets the pipe.
        const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                           &startup, &process);
        // Must happen before the read loop: while this process still holds a write end, ReadFile
        // would wait for more data after the probe has ended.
        CloseHandle(writeEnd);
        std::string text;
        char chunk[4096];
        DWORD n = 0;
        // Reads until the pipe breaks, and only then waits for the process. The other way round, a
        // probe that filled the pipe would wait for a reader while this program waited for it to
        // exit.
        while (started && ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0)
            text.append(chunk, n);
        CloseHandle(readEnd);
        if (!started)
            return {"(probe did not start)"};
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        Lines lines;
        size_t at = 0;
        // Cuts the text at each line feed, drops a carriage return before it and skips empty
        // lines. The text "a\r\n\r\nb" gives "a" and "b"; the last line needs no line feed.
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }

    std::string path;
    std::string saved;
    bool hadFile = false;
    // One entry for each debugger output call, with its line feed. Tests that write several files
    // clear it between them.
    std::vector<std::string> said;
    void* handler = nullptr;
};

// On each transport one section relies on defaults and one sets its own values. [Flatbed] names no
// address and is found at adapter 0 target 5, and [Still] gets a generated name and a description
// made from vendor and product. [Film] also checks that keys and values may differ in case and
// have spaces around the equals sign.
constexpr char kTwoOfEach[] =
    "; two scanners on each transport\r\n"
    "[Flatbed]\r\n"
    "Transport=aspi\r\n"
    "Product=Dorvan D-52\r\n"
    "\r\n"
    "[Film]\r\n"
    "transport = ASPI\r\n"
    "Adapter=1\r\n"
    "Target=3\r\n"
    "Product=Nuvra 200S\r\n"
    "WarmUpPolls=2\r\n"
    "WarmUpAnswer=notready\r\n"
    "[Still]\r\n"
    "Transport=sti\r\n"
    "Product=Nuvra 250S\r\n"
    "[Named]\r\n"
    "Transport=sti\r\n"
    "Product=Dorvan D-52\r\n"
    "InternalName=scanner-two\r\n"
    "FriendlyName=Kessrane film scanner\r\n"
    "Vendor=Kessrane\r\n";

// In the order the listing produces: ASPI by adapter and target, then Still Image. [Film] is
// listed with its product in spite of its warm-up settings.
const Lines kTwoOfEachSeen = {
    "aspi 0 5 Dorvan D-52",
    "aspi 1 3 Nuvra 200S",
    std::string("sti ") + kStiPrefix + "0000|VESK|VESK Nuvra 250S|Nuvra 250S",
    "sti scanner-two|Kessrane|Kessrane film scanner|Dorvan D-52",
};

// Checks the listing in this process and in the probe, that a good file causes no debugger output,
// and that reading leaves its bytes unchanged.
TEST_F(PrefixScanners, TwoProgramsSeeTheSameConfiguredScanners)
{
    Write(kTwoOfEach);
    EXPECT_EQ(ListHere(), kTwoOfEachSeen);
    EXPECT_EQ(ListInProbe(), kTwoOfEachSeen);
    // The message after the check is only evaluated on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(ReadAll(path), kTwoOfEach);
}

// The probe's own ASPI scanner sits at target 2, where the file has none. Finding it alone shows
// that an own attach replaces the file's scanners instead of joining them.
TEST_F(PrefixScanners, ProgramThatAttachesItsOwnGetsItsOwn)
{
    Write(kTwoOfEach);
    const Lines own = {"aspi 0 2 Own ASPI", "sti own|VESK|own scanner|Own STI"};
    EXPECT_EQ(ListInProbe("--own"), own);
    // Meanwhile another program still finds the file's scanners.
    EXPECT_EQ(ListHere(), kTwoOfEachSeen);
}

TEST_F(PrefixScanners, NoFileOrAnEmptyOneAttachesNothing)
{
    // The file may not exist at this point; the result of the delete does not matter.
    DeleteFileA(path.c_str());
    EXPECT_EQ(ListHere(), Lines{});
    Write("");
    EXPECT_EQ(ListHere(), Lines{});
    Write("; nothing but a comment\n\n");
    EXPECT_EQ(ListHere(), Lines{});
    EXPECT_TRUE(said.empty());
}

// Each damaged file attaches exactly its valid scanners and says one line
// (holding the given text) per thing it skipped.
TEST_F(PrefixScanners, DamagedFilesAttachTheValidScannersOnly)
{
    const std::string valid = "[Good]\nTransport=aspi\nProduct=Dorvan D-52\n";
    // The valid scanner gives no address and so takes adapter 0 target 5, the address that the
    // [Twin] case claims a second time.
    const Lines good = {"aspi 0 5 Dorvan D-52"};
    // The reports are parts of the expected lines, in the order they are said. Text holding a zero
    // byte needs its length given, as in the binary junk case, or the string would end there. In
    // the glass picture case the scanner at target 1 is listed first, because the listing goes by
    // address and not by file order.
    struct Case {
        const char* what;
        std::string text;
        Lines seen;
        std::vector<std::string> reports;
    } cases[] = {
        {"unknown key", valid + "[Odd]\nTransport=aspi\nTarget=4\nProduct=X\nColour=blue\n", good,
         {"[Odd] skipped: key colour"}},
        {"bad number", valid + "[Bad]\nTransport=aspi\nTarget=four\nProduct=X\n", good,
         {"[Bad] skipped: target=four is not a number"}},
        {"number with trailing text", valid + "[Bad]\nTransport=aspi\nTarget=4x\nProduct=X\n", good,
         {"[Bad] skipped: target=4x"}},
        {"target out of range", valid + "[Far]\nTransport=aspi\nTarget=9\nProduct=X\n", good,
         {"[Far] skipped: target=9 is out of range 0-6"}},
        {"adapter's own id", valid + "[Own]\nTransport=aspi\nTarget=7\nProduct=X\n", good,
         {"[Own] skipped: target=7"}},
        {"adapter out of range", valid + "[Far]\nTransport=aspi\nAdapter=4\nProduct=X\n", good,
         {"[Far] skipped: adapter=4"}},
        {"two scanners on one address", valid + "[Twin]\nTransport=aspi\nAdapter=0\nTarget=5\nProduct=Y\n", good,
         {"[Twin] skipped: adapter 0 target 5 is taken by [Good]"}},
        {"two devices of one name",
         "[A]\nTransport=sti\nProduct=P\nInternalName=dev\n[B]\nTransport=sti\nProduct=Q\nInternalName=DEV\n",
         {"sti dev|VESK|VESK P|P"}, {"[B] skipped: device name DEV is taken by [A]"}},
        {"missing transport and product", valid + "[None]\nProduct=X\n[Nameless]\nTransport=sti\n", good,
         {"[None] skipped: transport is missing", "[Nameless] skipped: product is missing"}},
        {"unknown transport", valid + "[Tape]\nTransport=tape\nProduct=X\n", good,
         {"[Tape] skipped: transport=tape is not one of"}},
        {"key of the other transport", valid + "[Mixed]\nTransport=sti\nProduct=X\nTarget=3\n", good,
         {"[Mixed] skipped: key target"}},
        {"line outside a section and a broken line", "Transport=aspi\n" + valid + "[Broken]\nTransport aspi\n",
         good, {"line 1: outside a scanner section", "[Broken] skipped: line 6 is not key=value"}},
        {"bad section line and duplicate key", "[Open\nTransport=aspi\n" + valid +
                                                   "[Twice]\nTransport=aspi\nTarget=1\nTarget=2\nProduct=X\n",
         good, {"[[Open] skipped: bad section line", "[Twice] skipped: key target given twice"}},
        {"binary junk", std::string("\x01\xFF\x00[=]\n", 7) + valid, good, {"outside a scanner section"}},
        {"missing glass picture keeps the scanner on the pattern",
         valid + "[Glass]\nTransport=aspi\nTarget=1\nProduct=G\nGlass=C:\\no\\such\\picture.bmp\n",
         {"aspi 0 1 G", "aspi 0 5 Dorvan D-52"}, {"[Glass]: glass picture C:\\no\\such\\picture.bmp refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        Write(c.text);
        EXPECT_EQ(ListHere(), c.seen);
        // Each of the two stand-ins reads the file and says the same things.
        const std::vector<std::string> got = said;
        // An ASSERT, because the loop below uses the count to work out which report belongs to
        // which line.
        ASSERT_EQ(got.size(), 2 * c.reports.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const std::string& line = got[i];
            const char* who = i < c.reports.size() ? "WNASPI32.DLL: vesksim.ini: " : "STI.DLL: vesksim.ini: ";
            EXPECT_EQ(line.rfind(who, 0), 0u) << line;
            EXPECT_NE(line.find(c.reports[i % c.reports.size()]), std::string::npos) << line;
        }
        EXPECT_EQ(ReadAll(path), c.text);
    }
}

// A scanner of the installed Still Image driver is listed only with its
// driver's registration complete (Still Image class, driver class id, port);
// its device is then the driver's: this one cannot open its port.
TEST_F(PrefixScanners, StillImageDriverScannerNeedsItsRegistration)
{
    // The same name serves as the InternalName in the scanner file and as the end of the driver's
    // registry key, which is how the two are matched.
    const std::string name = std::string(kStiPrefix) + "0099";
    const std::string device = "System\\CurrentControlSet\\Control\\Class\\" + name;
    const std::string server = "CLSID\\{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}";
    // The keys written here have one subkey at most.
    const auto remove = [](HKEY root, const std::string& key, const char* subkey) {
        RegDeleteKeyA(root, (key + subkey).c_str());
        RegDeleteKeyA(root, key.c_str());
    };
    HKEY existing = nullptr;
    // An existing registration of the driver's class is left alone. One is added only when there
    // is none, and only then is it removed at the end.
    const bool serverWasThere = RegOpenKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_READ, &existing) == 0;
    if (serverWasThere)
        RegCloseKey(existing);
    else
        ASSERT_TRUE(wine_test::SetStringValue(HKEY_CLASSES_ROOT, server + "\\InprocServer32", nullptr,
                                              (wine_test::ProgramFolder() + "VESKUSD.DLL").c_str()));
    // [Own] needs no driver and must be listed in each case, which shows that a refused [Driven]
    // does not take the other scanner with it.
    Write("[Own]\r\nTransport=sti\r\nProduct=Nuvra 250S\r\n[Driven]\r\nTransport=usd\r\nProduct=Dorvan D-52\r\n"
          "InternalName=" + name + "\r\n");
    const std::string own = std::string("sti ") + kStiPrefix + "0000|VESK|VESK Nuvra 250S|Nuvra 250S";
    // The key is a suffix to the device's registry key: empty for the key itself, or the
    // DeviceData subkey.
    struct Value {
        const char* key;
        const char* name;
        const char* text;
    };
    // Each incomplete case is wrong in one respect, apart from the first, which has no
    // registration at all; the last one is complete.
    const struct {
        std::vector<Value> values;
        const char* problem;   // nullptr: listed
    } cases[] = {
        {{}, "no driver is installed for it"},
        {{{"", "SubClass", "Camera"}, {"", "USDClass", "{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}"},
          {"\\DeviceData", "CreateFileName", "\\\\.\\Scanner9"}},
         "its driver is not a Still Image driver"},
        {{{"", "SubClass", "StillImage"}, {"", "USDClass", "not a class"},
          {"\\DeviceData", "CreateFileName", "\\\\.\\Scanner9"}},
         "its driver names no class"},
        {{{"", "SubClass", "StillImage"}, {"", "USDClass", "{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}"}},
         "its driver names no port"},
        {{{"", "SubClass", "StillImage"}, {"", "USDClass", "{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}"},
          {"\\DeviceData", "CreateFileName", "\\\\.\\Scanner9"}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem ? c.problem : "complete");
        // Starts each case without the values of the one before. Otherwise the case without a port
        // would find the CreateFileName that the previous case wrote.
        remove(HKEY_LOCAL_MACHINE, device, "\\DeviceData");
        for (const Value& v : c.values)
            ASSERT_TRUE(wine_test::SetStringValue(HKEY_LOCAL_MACHINE, device + v.key, v.name, v.text));
        said.clear();
        const Lines seen = ListHere();
        if (c.problem) {
            EXPECT_EQ(seen, Lines{own});
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0], "STI.DLL: device " + name + " not listed: " + c.problem + "\n");
        } else {
            // The scanner is now listed, but creating its device fails, which the listing shows as
            // "(no device)" in place of the product.
            EXPECT_EQ(seen, (Lines{own, "sti " + name + "|VESK|VESK Dorvan D-52|(no device)"}));
            EXPECT_TRUE(said.empty());
        }
    }
    remove(HKEY_LOCAL_MACHINE, device, "\\DeviceData");
    if (!serverWasThere)
        remove(HKEY_CLASSES_ROOT, server, "\\InprocServer32");
}

}  // namespace
