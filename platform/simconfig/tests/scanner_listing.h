// What a program finds through the two stand-ins, as text lines: one line
// per device that answers, with the product text of its INQUIRY.
//   aspi <adapter> <target> <product>
//   sti <internal name>|<vendor>|<description>|<product>
// Shared by the test program and the probe it runs as a second program.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "aspi32.h"
#include "aspi_test_setup.h"
#include "sti_test_setup.h"
#include "still_image.h"

namespace listing {

// A standard INQUIRY with an allocation length of 36, the size of the answer buffers used below.
constexpr BYTE kInquiry[6] = {0x12, 0, 0, 0, 36, 0};

// Reads bytes 16 to 31, so the buffer must hold at least 32 bytes. The field is padded with
// spaces, which are removed.
inline std::string ProductOf(const uint8_t* inquiry)
{
    std::string product(reinterpret_cast<const char*>(inquiry + 16), 16);
    while (!product.empty() && product.back() == ' ')
        product.pop_back();
    return product;
}

// A null text gives an empty string. The conversion may fill all but the last byte of the buffer,
// which stays zero and ends the string.
inline std::string Narrow(const wchar_t* text)
{
    char out[512] = {};
    if (text)
        WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out - 1, nullptr, nullptr);
    return out;
}

inline void ListAspi(HMODULE aspi, std::vector<std::string>& lines)
{
    auto support = reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(aspi, kGetASPI32SupportInfo));
    auto send = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(aspi, kSendASPI32Command));
    if (!support || !send)
        return;
    const DWORD info = support();
    // The second byte of the answer is the status and the lowest one the number of adapters:
    // 0x0102 means completed, with two adapters.
    if (((info >> 8) & 0xFF) != SS_COMP)
        return;
    for (BYTE adapter = 0; adapter < BYTE(info & 0xFF); ++adapter) {
        for (BYTE target = 0; target < 8; ++target) {
            SRB_GDEVBlock type{};
            type.SRB_Cmd = SC_GET_DEV_TYPE;
            type.SRB_HaId = adapter;
            type.SRB_Target = target;
            // An address without a device fails here and gets no line at all; "(no answer)" below
            // is kept for a device that exists but does not complete its INQUIRY.
            if (send(&type) != SS_COMP)
                continue;
            uint8_t inquiry[36] = {};
            SRB_ExecSCSICmd srb{};
            srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
            srb.SRB_HaId = adapter;
            srb.SRB_Flags = SRB_DIR_IN;
            srb.SRB_Target = target;
            srb.SRB_BufLen = sizeof inquiry;
            srb.SRB_BufPointer = inquiry;
            srb.SRB_SenseLen = ASPI_SENSE_LEN;
            srb.SRB_CDBLen = sizeof kInquiry;
            std::memcpy(srb.CDBByte, kInquiry, sizeof kInquiry);
            send(&srb);
            // The command may still be running when send returns, and its status changes from
            // pending once it ends. The wait gives up after 2000 sleeps of at least a millisecond
            // each.
            for (int wait = 0; srb.SRB_Status == SS_PENDING && wait < 2000; ++wait)
                Sleep(1);
            lines.push_back("aspi " + std::to_string(adapter) + " " + std::to_string(target) + " " +
                            (srb.SRB_Status == SS_COMP ? ProductOf(inquiry) : "(no answer)"));
        }
    }
}

// The outcome is told in the text itself: "(no device)" when the device cannot be created, "(no
// answer)" when the INQUIRY does not succeed.
inline std::string StiProduct(IStillImage* stillImage, const wchar_t* name)
{
    IStiDevice* device = nullptr;
    if (FAILED(stillImage->CreateDevice(const_cast<LPWSTR>(name), STI_DEVICE_CREATE_BOTH, &device, nullptr)))
        return "(no device)";
    uint8_t inquiry[36] = {};
    // The record only points at the command and the answer buffer, so both must stay alive until
    // Escape returns.
    StiEscapeRecord record{};
    record.cdb = kInquiry;
    record.cdbLength = sizeof kInquiry;
    record.data = inquiry;
    record.dataLength = sizeof inquiry;
    DWORD actual = 0;
    device->Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &actual);
    device->Release();
    // Judged by the status in the record and not by the result of Escape; the mask removes the
    // flag bits that can accompany the status.
    return (record.status & kSrbStatusMask) == kSrbStatusSuccess ? ProductOf(inquiry) : "(no answer)";
}

// Needs the Still Image library to be loaded by the caller, and leaves the lines as they were if
// no instance can be created.
inline void ListStillImage(HMODULE sti, std::vector<std::string>& lines)
{
    auto create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(sti, kStiCreateInstanceW));
    IStillImage* stillImage = nullptr;
    if (!create || FAILED(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &stillImage, nullptr)))
        return;
    DWORD count = 0;
    void* buffer = nullptr;
    if (SUCCEEDED(stillImage->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer)) && buffer) {
        const auto* records = static_cast<const StiDeviceInformation*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            const StiDeviceInformation& r = records[i];
            lines.push_back("sti " + Narrow(r.szDeviceInternalName) + "|" + Narrow(r.pszVendorDescription) + "|" +
                            Narrow(r.pszDeviceDescription) + "|" + StiProduct(stillImage, r.szDeviceInternalName));
        }
        // The list is allocated by GetDeviceList and freed by the caller, after the last use of
        // the records in it.
        LocalFree(buffer);
    }
    stillImage->Release();
}

// The two stand-ins as the driver library loads them.
inline HMODULE LoadAspi() { return LoadLibraryA(aspi_test::SystemFolderStandIn().c_str()); }
inline HMODULE LoadStillImage() { return LoadLibraryA(kStiLibrary); }

// Both stand-ins in effect for this program: WNASPI32.DLL in the system
// folder, native load order for both; runs the program once more as a child
// when the settings were not in effect yet.
inline bool PrepareProgram()
{
    aspi_test::InstallStandIn();
    wine_test::SetProgramDllOverride("wnaspi32", "native,builtin");
    wine_test::SetProgramDllOverride("sti", "native,builtin");
    auto ours = [](HMODULE module, const char* testExport) {
        const bool found = module && GetProcAddress(module, testExport);
        if (module)
            FreeLibrary(module);
        return found;
    };
    // Loads the libraries only after the overrides above are set, to see whether they already hold
    // for this process.
    const bool ready = ours(LoadAspi(), "AspiSimAttach") && ours(LoadStillImage(), "StiSimAttach");
    // A child that is still not ready answers false instead of starting another child, so the
    // relaunch happens once at most.
    if (ready || wine_test::IsRelaunchedChild("VESK_LISTING_CHILD"))
        return ready;
    wine_test::RelaunchAndExit("VESK_LISTING_CHILD");
    return false;
}

}  // namespace listing
