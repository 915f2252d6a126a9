// The proof over the real main frame: a main frame with a preview of a
// known pattern, a scan engine stand-in that resamples at 100 % by copying
// the raw file it is given and records what it is asked to write, and a save
// dialog answered by the test.
#pragma once

#include "colour_header.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"
#include "frame_fixture.h"
#include "ipm_testing.h"

#include "bindings/ipm_kit.h"
#include "bindings/ipm_record.h"
#include "engine/scan_manager.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "mainframe_services.h"
#include "tone/lookup_table.h"
#include "ubutton.h"
#include "uwndezview.h"
#include "uwndproof.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace proof_test {

constexpr char kProofTexts[] =
    "MsgError Error\n"
    "MemoryLow Memory low\n"
    "DiskLow Disk low\n"
    "ProofWindow Proof\n"
    "ImageInsufficent Preview insufficient\n"
    "DlgButtonSave Save\n"
    "ButtonClose Close\n";

constexpr int kDpi = 100;

inline bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct EngineLog {
    std::vector<UScanningJob> jobs;
    std::vector<std::string> rawOut;
    std::vector<std::string> files;
    std::vector<std::unique_ptr<UImage>> written;  // what each file write was given
    bool failResample = false;
    bool failWrite = false;
    int endScans = 0;
};

// Resamples at 100 % (the raw source file copied to the output) and keeps
// the raw image each file write reads.
class ProofEngine : public FakeEngine {
public:
    ProofEngine(FakeEngineState& state, EngineLog& log) : FakeEngine(state), log(log) {}
    bool AddScanningJob(const UScanningJob& job) override
    {
        log.jobs.push_back(job);
        return true;
    }
    bool ScanToRawTempFile(const char* path) override
    {
        log.rawOut.push_back(path);
        return !log.failResample && CopyFileA(log.jobs.back().sourcePath.c_str(), path, FALSE);
    }
    bool ScanJobToFile(const char* path) override
    {
        log.files.push_back(path);
        auto image = std::make_unique<UImage>();
        image->ReadRawFile(log.jobs.back().sourcePath.c_str(), false);
        log.written.push_back(std::move(image));
        return !log.failWrite;
    }
    void EndScan() override { ++log.endScans; }

private:
    EngineLog& log;
};

struct SaveAnswer {
    bool ok = false;
    std::string path;
    int filterIndex = 1;
    int quality = 3;
    std::vector<UFileOptionRequest> requests;
    // When set, the dialog the data source ships answers instead of the test.
    UMainDialogs* shipped = nullptr;
};

class ProofDialogs : public FakeDialogs {
public:
    ProofDialogs(FakeDialogState& state, SaveAnswer& answer) : FakeDialogs(state), answer(answer) {}
    bool AskFileOptions(HWND owner, UFileOptionRequest& request) override
    {
        answer.requests.push_back(request);
        if (answer.shipped)
            return answer.shipped->AskFileOptions(owner, request);
        request.path = answer.path;
        request.filterIndex = answer.filterIndex;
        request.jpegQuality = answer.quality;
        return answer.ok;
    }

private:
    SaveAnswer& answer;
};

class ProofFactory : public FakeFactory {
public:
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override
    {
        return std::make_unique<ProofEngine>(engine, log);
    }
    UMainDialogs& Dialogs() override { return proofDialogs; }
    EngineLog log;
    SaveAnswer save;

private:
    ProofDialogs proofDialogs{dialogState, save};
};

// A tool window, to see it disabled.
class ToolWindow : public UWndJobList {
public:
    ToolWindow() : UWndJobList(nullptr, "tool") {}
};

class ProofTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        std::ofstream(local.path, std::ios::binary) << kProofTexts;
        SetMainFactory(&proof);
        frame = Open();
        ASSERT_NE(frame, nullptr);
        tool.Create();
        frame->uiShown = 1;
        frame->jobListWindow = &tool;
        frame->previewRect = TRect(0, 0, 4800, 3600);
        frame->previewImage = MakePreview(false).release();
        frame->operatorType = 1940;
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        job->ScanRect = TRect(1200, 600, 2400, 1560);  // 100 x 80 pixels at (100, 50)
        UWndProof::lastProofFolder.clear();
    }
    void TearDown() override
    {
        frame->jobListWindow = nullptr;
        MainFrameTest::TearDown();
    }

    // 400 x 300 pixels at 100 dpi from the bed's corner; the matched copy
    // differs in every byte.
    static std::unique_ptr<UImage> MakePreview(bool matched)
    {
        RawImageHeader h = ColourHeader(400, 300, kDpi);
        auto image = std::make_unique<UImage>();
        image->Create(h);
        std::vector<uint8_t> line(size_t(h.bytesPerLine));
        for (int y = 0; y < h.lines; ++y) {
            for (int x = 0; x < 400; ++x) {
                uint8_t* p = &line[size_t(3 * x)];
                Pattern(x, y, p);
                if (matched)
                    p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
            }
            image->WriteLines(y, line.data(), uint32_t(line.size()));
        }
        return image;
    }
    static void Pattern(int x, int y, uint8_t* p)
    {
        p[0] = uint8_t(x * 3 + y);
        p[1] = uint8_t(y * 5 + x / 2);
        p[2] = uint8_t(x ^ y);
    }

    static std::vector<uint8_t> Bytes(const UImage& image)
    {
        const RawImageHeader& h = image.Header();
        std::vector<uint8_t> bytes(size_t(h.bytesPerLine) * size_t(h.lines));
        image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }

    UWndProof* Proof() { return frame->proofWindow; }
    bool ProofShown() { return Proof() && Proof()->GetHandle() && IsWindow(Proof()->GetHandle()); }
    bool ToolsEnabled() { return IsWindowEnabled(tool.GetHandle()) != 0; }

    // The pixel the proof must show at (x, y) of a frame of w x h pixels
    // cut at (left, top), turned by an orientation code as the engine's
    // orientation map turns: 1873 a half turn, 1872 a quarter turn that takes
    // the bottom-left corner to the top left, 1874 the other quarter turn.
    static void Expected(int left, int top, int w, int h, int orientation, int x, int y, uint8_t* p)
    {
        int sx = x, sy = y;
        if (orientation == 1873) {
            sx = w - 1 - x;
            sy = h - 1 - y;
        } else if (orientation == 1872) {
            sx = y;
            sy = h - 1 - x;
        } else if (orientation == 1874) {
            sx = w - 1 - y;
            sy = x;
        }
        Pattern(left + sx, top + sy, p);
    }

    ProofFactory proof;
    ToolWindow tool;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
};

// The outside kit (the stand-in in the Windows folder): the preview toned by
// the factory preset, resampled, then corrected by the kit with the job's
// tables; a turned frame is turned by the kit.
class ProofKitTest : public ProofTest {
protected:
    void SetUp() override
    {
        ProofTest::SetUp();
        frame->operatorType = 1941;
        kitPath = WindowsDir() + "zeduve.dll";
        ipmPath.Set((program.Path() + "\\IPM.EXE").c_str());
        settings = program.MakeFolder("data\\modules") + "\\zeduve.ini";
    }
    void TearDown() override
    {
        for (int i = 0; i < 8 && KitLoaded(); ++i)
            IpmKitCommand(1010, nullptr);
        DeleteFileA(kitPath.c_str());
        ProofTest::TearDown();
    }
    static bool KitLoaded() { return GetModuleHandleA("zeduve.dll") != nullptr; }
    void InstallKit(int offset)
    {
        // A loaded kit stays in place; only its setting changes.
        if (!PathExists(kitPath)) {
            ASSERT_TRUE(CopyFileA((ipmtest::BuildDir() + "zeduve.dll").c_str(), kitPath.c_str(), FALSE));
        }
        char record[kIpmScannerRecordSize + 1] = {};
        BuildIpmScannerRecord(record);
        std::string key(record, kIpmScannerRecordSize);
        key.erase(key.find_last_not_of(' ') + 1);
        ASSERT_TRUE(WritePrivateProfileStringA("Settings", key.c_str(), std::to_string(offset).c_str(),
                                               settings.c_str()));
    }
    // The factory preset's tables the proof applies before the resample.
    void PresetTables(ULookupTable* t)
    {
        UScanJob preset(*job);
        preset.SetDefaults(false);
        preset.ApplyFactoryPreset(true);
        preset.BuildRgbTables(t[0], t[1], t[2], preset.IsImageInvert() != job->IsImageInvert());
    }

    ipmtest::ScratchFolder program{"proofkit"};
    ipmtest::IpmPathSetting ipmPath{nullptr};
    std::string kitPath, settings;
};

} // namespace proof_test
