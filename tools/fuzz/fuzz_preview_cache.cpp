// The preview cache (UPREVIEW.TMP in the Windows folder): the picture of
// the last preview, loaded by the main frame as its preview window opens and
// shown in the preview pane. The input is the file; it must be left as it
// was.
#include "fuzz.h"

#include <windows.h>

#include "fake_main.h"
#include "image/image.h"
#include "local/msgbox.h"
#include "uwndpreview.h"
#include "velora_control.h"
#include "windows_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using fuzz::Bytes;

std::unique_ptr<FakeFactory> g_fake;
std::unique_ptr<SavedFile> g_settings, g_defaults, g_local, g_cache;
// One frame serves the whole run: SetUp fetches it, each Run loads into it again, and nothing here
// deletes it; VeloraLibraryDetach in TearDown comes before the fakes and files go.
UVeloraControl* g_frame = nullptr;

// Answers a message box at once with OK, so that a complaint about a broken file does not stop the
// run to wait for a click.
int NoBox(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

bool Run(const Bytes& input, std::string& why)
{
    if (!fuzz::WriteFileBytes(g_cache->path, input)) {
        why = "cannot write the cache file";
        return false;
    }
    // Nothing is asked of the load itself: a refused picture passes, as long as the heap is whole
    // and the file unchanged.
    g_frame->LoadPreviewCache();
    fuzz::CheckHeap("LoadPreviewCache");
    if (fuzz::ReadFileBytes(g_cache->path) != input) {
        why = "the cache file was changed";
        return false;
    }
    return true;
}

// Builds a raw header followed by bytesPerLine * lines image bytes; the first seed has 120 * 30 =
// 3600 of them.
Bytes Cache(int32_t mode, int32_t bits, int32_t bytesPerLine, int32_t lines, int32_t dpi)
{
    RawImageHeader h = MakeRawImageHeader();
    h.mode = mode;
    h.bitsPerSample = bits;
    h.originUnits = 1200;
    h.originX = 600;
    h.originY = 1200;
    h.bytesPerLine = bytesPerLine;
    h.lines = lines;
    h.xResolution = h.yResolution = dpi;
    Bytes file(sizeof h + size_t(bytesPerLine) * size_t(lines));
    std::memcpy(file.data(), &h, sizeof h);
    // The multiplier is odd, so 256 bytes in a row all differ before the pattern repeats.
    for (size_t i = sizeof h; i < file.size(); ++i)
        file[i] = uint8_t(i * 7);
    return file;
}

std::vector<Bytes> Seeds()
{
    // Line lengths fit the mode: 3 * 40 is 40 pixels of three one-byte samples, 6 * 16 is 16
    // pixels of three two-byte samples, and 8 bytes of line art are 64 pixels. The last seed is an
    // empty file.
    return {Cache(kRawModeColor, 8, 3 * 40, 30, 50), Cache(kRawModeGray, 8, 64, 48, 75),
            Cache(kRawModeGray, 16, 2 * 32, 20, 50), Cache(kRawModeColor, 16, 6 * 16, 12, 30),
            Cache(kRawModeLineArt, 1, 8, 40, 100), Bytes()};
}

void SetUp()
{
    SetMessageBoxHook(NoBox);
    g_settings = std::make_unique<SavedFile>("velora32.ini");
    g_defaults = std::make_unique<SavedFile>("velora32d.ini");
    g_local = std::make_unique<SavedFile>("velora40.loc");
    g_cache = std::make_unique<SavedFile>("UPREVIEW.TMP");
    // The SavedFile objects are made before their files are deleted or overwritten, and all this
    // comes before the frame opens.
    DeleteFileA(g_settings->path.c_str());
    DeleteFileA(g_defaults->path.c_str());
    fuzz::WriteFileBytes(g_local->path, Bytes{'F', 'o', 'n', 't', 'S', 'i', 'z', 'e', ' ', '8', '\r', '\n'});
    g_fake = std::make_unique<FakeFactory>();
    VeloraLibraryAttach(GetModuleHandleA(nullptr));
    g_frame = GetVeloraControl();
    if (!g_frame || !g_frame->InitMainFrame()) {
        std::printf("the main frame does not open\n");
        std::exit(2);
    }
    auto* window = new UWndPreview(g_frame, "Preview");
    RECT r{0, 0, 360, 470};
    // r starts as the client area and grows by the borders, so its left and top can turn negative;
    // the window's size is therefore taken as a difference.
    AdjustWindowRectEx(&r, window->Attr.Style, FALSE, 0);
    window->Attr.X = 0;
    window->Attr.Y = 0;
    window->Attr.W = r.right - r.left;
    window->Attr.H = r.bottom - r.top;
    if (!window->Create()) {
        std::printf("the preview window does not open\n");
        std::exit(2);
    }
    g_frame->previewWindow = window;
}

void TearDown()
{
    VeloraLibraryDetach();
    g_fake.reset();
    // The paths come from the SavedFile objects, so this has to run before they are reset.
    for (auto* saved : {&g_settings, &g_defaults, &g_local})
        fuzz::ForgetProfile((*saved)->path);
    g_cache.reset();
    g_settings.reset();
    g_defaults.reset();
    g_local.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"preview_cache", Seeds, Run, SetUp, TearDown};
    target.maxInput = 1 << 15;
    return fuzz::Main(target, argc, argv);
}
