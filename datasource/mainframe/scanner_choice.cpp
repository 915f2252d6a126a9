// Which device the data source talks to: the choice among several
// still-image scanners, and the removal of stale IEEE-1394 device keys.
#include "velora_control.h"

#include <vector>

namespace {

constexpr int kTextSearchScanner = 24110;
constexpr int kOsClass98SecondEdition = 4;
constexpr char kSbp2Key[] = "Enum\\SBP2";
// Instance keys counted from 1; the first five always stay.
constexpr int kFirstDeletable = 6;
constexpr DWORD kKeyNameSize = 128;

std::vector<std::string> SubKeyNames(HKEY key)
{
    std::vector<std::string> names;
    char name[kKeyNameSize];
    for (DWORD index = 0; RegEnumKeyA(key, index, name, kKeyNameSize) == ERROR_SUCCESS; ++index)
        names.emplace_back(name);
    return names;
}

} // namespace

void UVeloraControl::SelectScannerAtStart(HWND owner, UMainScanner& device)
{
    if (!device.IsStiInterface())
        return;
    std::vector<ScannerDevice> devices;
    {
        std::unique_ptr<UMainStatusBox> box =
            GetMainFactory().Dialogs().ShowStatus(owner, kTextSearchScanner);
        device.EnumerateDevices(devices);
    }
    if (devices.size() <= 1)
        return;
    int index = 0;
    if (GetMainFactory().Dialogs().SelectScanner(owner, devices, index) && index >= 0 &&
        index < static_cast<int>(devices.size()))
        device.SetDeviceName(devices[index].name.c_str());
    else
        device.SetDeviceName(devices.front().name.c_str());
}

// Enumerating while deleting would skip the key after each deleted one, so
// the names are collected first and the stale ones deleted afterwards.
bool UVeloraControl::CleanSbp2DeviceKeys()
{
    if (GetOsClass() != kOsClass98SecondEdition)
        return false;
    std::string identifier;
    if (!Scanner().GetDeviceIdText(identifier))
        return false;
    HKEY root = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kSbp2Key, &root) != ERROR_SUCCESS)
        return true;
    for (const std::string& kind : SubKeyNames(root)) {
        const std::string path = std::string(kSbp2Key) + "\\" + kind;
        HKEY kindKey = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &kindKey) != ERROR_SUCCESS)
            continue;
        const std::vector<std::string> instances = SubKeyNames(kindKey);
        for (size_t n = kFirstDeletable; n <= instances.size(); ++n) {
            const std::string& name = instances[n - 1];
            if (lstrcmpiA(name.c_str(), identifier.c_str()) != 0)
                RegDeleteKeyA(kindKey, name.c_str());
        }
        RegCloseKey(kindKey);
    }
    RegCloseKey(root);
    return true;
}
