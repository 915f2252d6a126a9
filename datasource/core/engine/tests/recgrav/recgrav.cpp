// A file writer that records what it is given instead of writing images:
// copied into the Windows folder as GRAVOUT.DLL by the engine tests, which
// read the record back through the extra exports.
#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Call {
    uint32_t command;
    std::vector<uint8_t> bytes;
};

std::vector<Call> calls;
int endResult = 0;

std::vector<uint8_t> Copy(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Command 1: the 172-byte descriptor, then the palette entries it names.
// Command 2: the 24-byte block and up to 16 bytes of its data. Command 3: the 32-bit value. Command 13: the
// 48 characters. Commands 20-22: the block with its leading length.
extern "C" int __stdcall FileFormat(uint32_t command, HFILE, void* record)
{
    Call call{command, {}};
    if (record) {
        switch (command) {
        case 1: {
            call.bytes = Copy(record, 172);
            uint32_t entries, palette;
            std::memcpy(&entries, call.bytes.data() + 160, 4);
            std::memcpy(&palette, call.bytes.data() + 164, 4);
            if (palette) {
                HGLOBAL handle = reinterpret_cast<HGLOBAL>(uintptr_t(palette));
                const void* quads = GlobalLock(handle);
                auto more = Copy(quads, (entries & 0xFFFF) * 4);
                GlobalUnlock(handle);
                call.bytes.insert(call.bytes.end(), more.begin(), more.end());
            }
            break;
        }
        case 2: {
            // The block, then the first bytes of its data.
            call.bytes = Copy(record, 24);
            uint32_t count;
            const uint8_t* data;
            std::memcpy(&count, call.bytes.data() + 8, 4);
            std::memcpy(&data, call.bytes.data() + 20, 4);
            if (data) {
                auto head = Copy(data, std::min<uint32_t>(count, 16));
                call.bytes.insert(call.bytes.end(), head.begin(), head.end());
            }
            break;
        }
        case 3: call.bytes = Copy(record, 4); break;
        case 13: call.bytes = Copy(record, 48); break;
        case 20: case 21: case 22: {
            const auto* p = static_cast<const uint8_t*>(record);
            call.bytes = Copy(record, size_t(p[0] | (p[1] << 8)) + 2);
            break;
        }
        default: break;
        }
    }
    calls.push_back(call);
    return command == 3 ? endResult : 0;
}

extern "C" int __stdcall RecorderCount() { return int(calls.size()); }

// Copies the bytes of call index into out (at most size); answers the
// command, -1 past the end.
extern "C" int __stdcall RecorderGet(int index, void* out, int size, int* length)
{
    if (index < 0 || size_t(index) >= calls.size())
        return -1;
    const Call& call = calls[size_t(index)];
    *length = int(call.bytes.size());
    std::memcpy(out, call.bytes.data(), std::min<size_t>(call.bytes.size(), size_t(size)));
    return int(call.command);
}

extern "C" void __stdcall RecorderReset(int endCommandResult)
{
    calls.clear();
    endResult = endCommandResult;
}
