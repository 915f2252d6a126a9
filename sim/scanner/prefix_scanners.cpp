// The format of "vesksim.ini": one section per scanner (the section name is
// free and only names the scanner in messages); ';' or '#' start a comment
// line; keys and the words below are compared ignoring case, blanks around
// names and values are dropped.
//
//   [Flatbed]
//   Transport=aspi               ; aspi, sti, usd, network, isa, pci or usb (required);
//                                ;   usd: a Still Image device of the installed driver
//   Product=Dorvan D-52          ; INQUIRY product text, 1-16 characters (required)
//   Adapter=0                    ; aspi: host adapter 0-3 (default 0)
//   Target=5                     ; aspi, isa, pci: target id 0-6 (default 5; 7 is the adapter's own)
//   CompletionDelay=0            ; aspi: milliseconds 0-60000 before a request completes
//   InternalName={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0000
//                                ; sti, usd: device name (default: that with the count
//                                ;   of sti and usd scanners before it)
//   FriendlyName=VESK Dorvan D-52 ; sti, usd: description (default "VESK " + product)
//   Vendor=VESK                  ; sti, usd: vendor text (default VESK)
//   Server=VESKSRV               ; network: NetBIOS name of the scan server that
//                                ;   serves it, 1-15 characters (default VESKSRV)
//   WarmUpPolls=0                ; TEST UNIT READY answers of warm-up after each SCAN, 0-1000
//   WarmUpAnswer=busy            ; busy or notready (check condition 9/80/01)
//   PowerOnAttention=0           ; 1: unit attention for the first command
//   Calibration=0                ; 1: asks the driver for shading after SCAN
//   CalibrationLineLength=600    ;   bytes per shading line, 1-65536
//   CalibrationLines=8           ;   shading lines, 1-255
//   CalibrationBytes=1           ;   bytes per shading sample, 1 or 2
//   LineSequential=0             ; 1: colour one channel line at a time, sensor rows
//   LineOffset=8                 ;   this many steps apart (1-64), on a line base
//   LineBase=300                 ;   of this many steps (0: the scan's resolution)
//   Glass=Z:\tmp\picture.bmp     ; a picture instead of the pattern (BMP, PPM, PGM)
//   GlassLeft=0                  ;   its top-left corner in 1/1200 inch from the
//   GlassTop=0                   ;   bed's corner, 0-1048576
//   GlassDpi=300                 ;   its resolution, 1-9600
//
// isa is the newer ISA card and pci the PCI card, each with its own bus, in
// the SCSIPORT.SYS stand-in of a kernel host. usb is the scanner behind the
// PV8630 USB bridge (one per prefix), served by the bridge seam of a program
// run through usbhost.exe.
// A section with an unknown key, a bad value, a missing required key, a
// target out of range or an address (aspi adapter and target, isa or pci
// target, sti internal name, network server, the usb bridge) taken by an
// earlier scanner is skipped whole; lines outside a section
// are skipped. A glass picture that cannot be loaded leaves its scanner on
// the pattern. Each of these is one line of the problems.
#include "sim/prefix_scanners.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <map>
#include <memory>

namespace sim {

namespace {

constexpr char kDefaultStiName[] = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
constexpr char kMaker[] = "VESK";
constexpr char kDefaultServer[] = "VESKSRV";
constexpr size_t kMaxServerName = 15;
constexpr size_t kMaxText = 127;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Section {
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> entries;   // key lower case, value
    std::vector<std::string> faults;
};

// Reads one section's keys into a scanner; the first fault ends it.
class SectionReader {
public:
    explicit SectionReader(const Section& section) : section_(section)
    {
        for (const auto& [key, value] : section.entries)
            values_[key] = value;
    }

    bool Has(const char* key) const { return values_.count(key) != 0; }

    std::string Text(const char* key, const std::string& fallback)
    {
        used_.push_back(key);
        auto it = values_.find(key);
        if (it == values_.end())
            return fallback;
        if (it->second.empty() || it->second.size() > kMaxText)
            Fault(std::string(key) + " is empty or too long");
        return it->second;
    }

    int64_t Number(const char* key, int64_t low, int64_t high, int64_t fallback)
    {
        used_.push_back(key);
        auto it = values_.find(key);
        if (it == values_.end())
            return fallback;
        const std::string& v = it->second;
        int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size()) {
            Fault(std::string(key) + "=" + v + " is not a number");
            return fallback;
        }
        if (n < low || n > high) {
            Fault(std::string(key) + "=" + v + " is out of range " + std::to_string(low) + "-" +
                  std::to_string(high));
            return fallback;
        }
        return n;
    }

    bool Flag(const char* key) { return Number(key, 0, 1, 0) == 1; }

    // The index of the value among the words (ignoring case); `fallback`
    // when the key is absent, -1 making it required.
    int Word(const char* key, std::initializer_list<const char*> words, int fallback)
    {
        if (!Has(key)) {
            used_.push_back(key);
            if (fallback < 0)
                Fault(std::string(key) + " is missing");
            return fallback;
        }
        const std::string value = Lower(Text(key, ""));
        int index = 0;
        for (const char* word : words) {
            if (value == word)
                return index;
            ++index;
        }
        Fault(std::string(key) + "=" + value + " is not one of the words it takes");
        return fallback;
    }

    // Keys this transport does not take, and keys nobody takes.
    void CheckUnused()
    {
        for (const auto& [key, value] : section_.entries) {
            if (std::find(used_.begin(), used_.end(), key) == used_.end())
                Fault("key " + key + " is unknown or not one of this transport");
        }
    }

    void Fault(std::string what)
    {
        if (fault_.empty())
            fault_ = std::move(what);
    }
    const std::string& fault() const { return fault_; }

private:
    const Section& section_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> used_;
    std::string fault_;
};

std::vector<Section> SplitSections(std::string_view text, std::vector<std::string>& problems)
{
    std::vector<Section> sections;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            Section s;
            s.line = lineNumber;
            if (line.back() != ']' || line.size() < 3) {
                s.name = std::string(line);
                s.faults.push_back("bad section line");
            } else {
                s.name = std::string(Trim(line.substr(1, line.size() - 2)));
            }
            sections.push_back(std::move(s));
            continue;
        }
        const size_t equals = line.find('=');
        if (sections.empty()) {
            problems.push_back("line " + std::to_string(lineNumber) + ": outside a scanner section, skipped");
            continue;
        }
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
            sections.back().faults.push_back("line " + std::to_string(lineNumber) + " is not key=value");
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        for (const auto& entry : sections.back().entries) {
            if (entry.first == key)
                sections.back().faults.push_back("key " + key + " given twice");
        }
        sections.back().entries.emplace_back(key, std::string(Trim(line.substr(equals + 1))));
    }
    return sections;
}

// The glass keys; a picture that does not load is reported and left out.
void ReadGlass(SectionReader& r, SimScannerConfig& config, std::string& pictureProblem)
{
    config.glass.left = uint32_t(r.Number("glassleft", 0, 1 << 20, 0));
    config.glass.top = uint32_t(r.Number("glasstop", 0, 1 << 20, 0));
    config.glass.dpi = uint32_t(r.Number("glassdpi", 1, 9600, 300));
    if (!r.Has("glass"))
        return;
    const std::string path = r.Text("glass", "");
    if (!r.fault().empty())
        return;
    auto picture = std::make_shared<GlassPicture>();
    std::string error;
    if (LoadGlassPicture(path, *picture, error))
        config.glass.picture = std::move(picture);
    else
        pictureProblem = "glass picture " + path + " refused (" + error + "), the pattern is used";
}

void ReadDeviceKeys(SectionReader& r, SimScannerConfig& config)
{
    config.warmUpPolls = uint32_t(r.Number("warmuppolls", 0, 1000, 0));
    config.warmUpAnswer = r.Word("warmupanswer", {"busy", "notready"}, 0) == 1 ? WarmUpAnswer::NotReadySense
                                                                                : WarmUpAnswer::Busy;
    config.unitAttentionAtPowerOn = r.Flag("poweronattention");

    CalibrationRequest& c = config.calibration;
    c.enabled = r.Flag("calibration");
    c.lineLength = uint32_t(r.Number("calibrationlinelength", 1, 65536, 600));
    c.lines = uint16_t(r.Number("calibrationlines", 1, 255, 8));
    c.bytesPerSample = uint8_t(r.Number("calibrationbytes", 1, 2, 1));
    if (c.lineLength % c.bytesPerSample != 0)
        r.Fault("calibrationlinelength is not a whole number of samples");

    // Sensor rows in the order of the family's line-sequential models.
    LineSequentialColour& q = config.lineSequential;
    q.enabled = r.Flag("linesequential");
    q.offset = uint32_t(r.Number("lineoffset", 1, 64, 8));
    q.lineBase = uint32_t(r.Number("linebase", 0, 4800, 300));
    q.start = {2, 3, 1};
    q.twoChannelOrder = {2, 3};
    q.threeChannelOrder = {2, 1, 3};
    q.finishOrder = {1, 3};
}

// Both kinds of Still Image device share the device names.
bool IsStillImage(ScannerTransport t)
{
    return t == ScannerTransport::StillImage || t == ScannerTransport::StillImageDriver;
}

}  // namespace

PrefixScanners ParsePrefixScanners(std::string_view text)
{
    PrefixScanners result;
    int stillImageCount = 0;
    for (const Section& section : SplitSections(text, result.problems)) {
        const std::string name = "scanner [" + section.name + "]";
        if (!section.faults.empty()) {
            result.problems.push_back(name + " skipped: " + section.faults.front());
            continue;
        }
        SectionReader r(section);
        PrefixScanner s;
        s.section = section.name;
        s.transport = ScannerTransport(std::max(0, r.Word("transport", {"aspi", "sti", "network", "usd", "isa", "pci", "usb"}, -1)));
        const std::string product = r.Text("product", "");
        if (product.empty())
            r.Fault("product is missing");
        else if (product.size() > 16)
            r.Fault("product is longer than 16 characters");

        if (s.transport == ScannerTransport::Aspi) {
            s.adapter = int(r.Number("adapter", 0, 3, 0));
            s.target = int(r.Number("target", 0, 6, 5));
            s.completionDelay = int32_t(r.Number("completiondelay", 0, 60000, 0));
        } else if (s.transport == ScannerTransport::Isa || s.transport == ScannerTransport::Pci) {
            s.target = int(r.Number("target", 0, 6, 5));
        } else if (s.transport == ScannerTransport::Network) {
            s.server = r.Text("server", kDefaultServer);
            if (s.server.size() > kMaxServerName)
                r.Fault("server is longer than 15 characters");
        } else if (s.transport != ScannerTransport::Usb) {
            std::string number = std::to_string(stillImageCount);
            number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
            s.internalName = r.Text("internalname", kDefaultStiName + number);
            s.friendlyName = r.Text("friendlyname", std::string(kMaker) + " " + product);
            s.vendor = r.Text("vendor", kMaker);
        }
        s.config = SimScannerConfig::ForProduct(product);
        ReadDeviceKeys(r, s.config);
        std::string pictureProblem;
        ReadGlass(r, s.config, pictureProblem);
        r.CheckUnused();

        for (const PrefixScanner& earlier : result.scanners) {
            if (earlier.transport != s.transport && !(IsStillImage(s.transport) && IsStillImage(earlier.transport)))
                continue;
            if (s.transport == ScannerTransport::Aspi && earlier.adapter == s.adapter && earlier.target == s.target)
                r.Fault("adapter " + std::to_string(s.adapter) + " target " + std::to_string(s.target) +
                        " is taken by [" + earlier.section + "]");
            const bool card = s.transport == ScannerTransport::Isa || s.transport == ScannerTransport::Pci;
            if (card && earlier.target == s.target)
                r.Fault("target " + std::to_string(s.target) + " is taken by [" + earlier.section + "]");
            if (IsStillImage(s.transport) && IsStillImage(earlier.transport) &&
                Lower(earlier.internalName) == Lower(s.internalName))
                r.Fault("device name " + s.internalName + " is taken by [" + earlier.section + "]");
            if (s.transport == ScannerTransport::Network && Lower(earlier.server) == Lower(s.server))
                r.Fault("server " + s.server + " is taken by [" + earlier.section + "]");
            if (s.transport == ScannerTransport::Usb)
                r.Fault("the USB bridge is taken by [" + earlier.section + "]");
        }
        if (!r.fault().empty()) {
            result.problems.push_back(name + " skipped: " + r.fault());
            continue;
        }
        if (!pictureProblem.empty())
            result.problems.push_back(name + ": " + pictureProblem);
        if (IsStillImage(s.transport))
            ++stillImageCount;
        result.scanners.push_back(std::move(s));
    }
    return result;
}

}  // namespace sim
