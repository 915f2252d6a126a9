// stidevice.exe: installs a Still Image device from its driver's INF as the
// system's device installer does when the device appears, for prefixes whose
// simulated devices never appear on a bus.
//
//   stidevice.exe INF INSTANCE PORT
//
// The device is the INF's first model of its first maker; its install
// section runs with the device's key as HKR: the class key of the INF's
// class, subkey INSTANCE (the device's internal name is "{class}\INSTANCE").
// The Still Image entries of the section (SubClass, DeviceType,
// DeviceSubType, Capabilities) and its DeviceData section are written as the
// Still Image class installer writes them, DeviceData\CreateFileName = PORT.
// Prints "installed <section>" and answers 0, or one line on stderr and 1.
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kClassRoot[] = "System\\CurrentControlSet\\Control\\Class\\";

int Fail(const std::string& what)
{
    std::fprintf(stderr, "stidevice: %s (error %lu)\n", what.c_str(), GetLastError());
    return 1;
}

std::string Field(INFCONTEXT& line, DWORD index)
{
    char text[MAX_INF_STRING_LENGTH] = {};
    if (!SetupGetStringFieldA(&line, index, text, sizeof text, nullptr))
        return {};
    return text;
}

// The first field of "section: key" or empty.
std::string Value(HINF inf, const std::string& section, const char* key)
{
    INFCONTEXT line;
    return SetupFindFirstLineA(inf, section.c_str(), key, &line) ? Field(line, 1) : std::string();
}

class Key {
public:
    ~Key()
    {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    bool Create(HKEY parent, const std::string& path)
    {
        return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) ==
               ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char* name, const std::string& text)
{
    const DWORD number = DWORD(std::strtoul(text.c_str(), nullptr, 0));
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
           ERROR_SUCCESS;
}

// Every "key=value" line of the section as a text value of the key.
bool CopyLines(HINF inf, const std::string& section, HKEY key)
{
    INFCONTEXT line;
    for (bool more = SetupFindFirstLineA(inf, section.c_str(), nullptr, &line); more;
         more = SetupFindNextLine(&line, &line)) {
        if (!SetText(key, Field(line, 0).c_str(), Field(line, 1)))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: stidevice.exe INF INSTANCE PORT\n");
        return 2;
    }
    const std::string instance = argv[2];
    const std::string port = argv[3];
    HINF inf = SetupOpenInfFileA(argv[1], nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_HANDLE_VALUE)
        return Fail(std::string("cannot open ") + argv[1]);

    INFCONTEXT line;
    std::string models;
    if (SetupFindFirstLineA(inf, "Manufacturer", nullptr, &line))
        models = Field(line, 1);
    std::string description, section;
    if (!models.empty() && SetupFindFirstLineA(inf, models.c_str(), nullptr, &line)) {
        description = Field(line, 0);
        section = Field(line, 1);
    }
    const std::string classId = Value(inf, "Version", "ClassGUID");
    if (section.empty() || classId.empty()) {
        SetupCloseInfFile(inf);
        return Fail("no model or class in the INF");
    }

    Key device;
    if (!device.Create(HKEY_LOCAL_MACHINE, kClassRoot + classId + "\\" + instance)) {
        SetupCloseInfFile(inf);
        return Fail("cannot create the device key");
    }
    bool ok = SetupInstallFromInfSectionA(nullptr, inf, section.c_str(), SPINST_REGISTRY, device.get(), nullptr, 0,
                                          nullptr, nullptr, nullptr, nullptr) != FALSE;
    if (!ok) {
        SetupCloseInfFile(inf);
        return Fail("the registry entries of [" + section + "] were not written");
    }
    ok = SetText(device.get(), "DriverDesc", description) && SetText(device.get(), "FriendlyName", description) &&
         SetText(device.get(), "InfPath", argv[1]) && SetText(device.get(), "InfSection", section) &&
         SetText(device.get(), "SubClass", Value(inf, section, "SubClass")) &&
         SetNumber(device.get(), "DeviceType", Value(inf, section, "DeviceType")) &&
         SetNumber(device.get(), "DeviceSubType", Value(inf, section, "DeviceSubType")) &&
         SetNumber(device.get(), "Capabilities", Value(inf, section, "Capabilities"));
    Key deviceData;
    ok = ok && deviceData.Create(device.get(), "DeviceData");
    const std::string dataSection = Value(inf, section, "DeviceData");
    ok = ok && (dataSection.empty() || CopyLines(inf, dataSection, deviceData.get())) &&
         SetText(deviceData.get(), "CreateFileName", port);
    SetupCloseInfFile(inf);
    if (!ok)
        return Fail("cannot write the device's entries");
    std::printf("installed %s\n", section.c_str());
    return 0;
}
