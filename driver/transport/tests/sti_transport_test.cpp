// Still Image: which devices the driver lists and opens, the calls it makes
// on the way, lamp and button, and how reads are cut.
#include "sti_rig.h"

namespace {

// The numbers do not follow the attach order, so the first scanner by name stands third in the
// device list.
constexpr wchar_t kFirstName[] = L"{6BDD1FC6}\\0001";
constexpr wchar_t kCameraName[] = L"{6BDD1FC6}\\0002";
constexpr wchar_t kForeignName[] = L"{6BDD1FC6}\\0003";
constexpr wchar_t kSecondName[] = L"{6BDD1FC6}\\0004";
constexpr wchar_t kThirdName[] = L"{6BDD1FC6}\\0005";

class StillImage : public TransportFixture {
protected:
    // The cast holds because this test program's MakeTransportRig returns a StiRig.
    StiRig& Rig() { return static_cast<StiRig&>(*rig_); }

    // A camera, a scanner of another maker and three scanners whose texts
    // name the maker, in this attach order: camera, foreign, first, second,
    // third.
    void AttachMixedList()
    {
        // Takes the place of Load() and leaves the library loaded but not open. Only the foreign
        // and the first scanner have a simulator behind them, so whichever of their logs fills
        // tells which device was opened. The camera carries the maker's name too, so only its
        // device type sets it apart.
        scanner_ = std::make_unique<sim::SimulatedScanner>(config_);
        other_ = std::make_unique<sim::SimulatedScanner>(config_);
        StiRig& rig = Rig();
        ASSERT_TRUE(rig.attach(kStiCamera, kCameraName, L"VESK", L"VESK Camera", nullptr));
        ASSERT_TRUE(rig.attach(kStiScanner, kForeignName, L"Acme", L"Acme Flatbed", other_.get()));
        ASSERT_TRUE(rig.attach(kStiScanner, kFirstName, L"VESK", L"VESK Nuvra 5800S", scanner_.get()));
        ASSERT_TRUE(rig.attach(kStiScanner, kSecondName, L"Kessrane", L"Kessrane Photo Scanner", nullptr));
        ASSERT_TRUE(rig.attach(kStiScanner, kThirdName, L"QV", L"QV 1200", nullptr));
        dll_ = std::make_unique<DriverLibrary>(kDriverFile);
        ASSERT_TRUE(dll_->Loaded());
    }

    std::vector<StiSimCall> Calls() const
    {
        std::vector<StiSimCall> calls;
        for (const StiSimLogEntry& e : static_cast<StiRig&>(*rig_).Log())
            calls.push_back(e.call);
        return calls;
    }

    // The simulator behind the foreign scanner. The rig holds a plain pointer to it, so it must
    // live until the rig is detached; TearDown does that before the members are destroyed.
    std::unique_ptr<sim::SimulatedScanner> other_;
};

TEST_F(StillImage, EnumerationListsTheMakersScannersAndReleasesEverything)
{
    AttachMixedList();
    UdDeviceList list = {sizeof list};
    ASSERT_EQ(dll_->enumerate(&list), UD_OK);
    // The camera and the foreign scanner drop out and the rest keep their attach order. Kessrane
    // and QV count as the maker's names beside VESK.
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.descriptions[0], "VESK Nuvra 5800S");
    EXPECT_STREQ(list.names[0], "{6BDD1FC6}\\0001");
    EXPECT_STREQ(list.descriptions[1], "Kessrane Photo Scanner");
    EXPECT_STREQ(list.names[1], "{6BDD1FC6}\\0004");
    EXPECT_STREQ(list.descriptions[2], "QV 1200");
    EXPECT_STREQ(list.names[2], "{6BDD1FC6}\\0005");
    // Counted while the library is still loaded: enumeration itself must let go of its objects,
    // without waiting for the unload.
    EXPECT_EQ(Rig().liveObjects(), 0);

    // With only a foreign scanner left, the same loaded library must look at the list again and
    // report 244 with no entries.
    Rig().detachAll();
    ASSERT_TRUE(Rig().attach(kStiScanner, kForeignName, L"Acme", L"Acme Flatbed", nullptr));
    list = UdDeviceList{sizeof list};
    EXPECT_EQ(dll_->enumerate(&list), 244);
    EXPECT_EQ(list.count, 0);
}

TEST_F(StillImage, OpenTakesTheFirstMakersScanner)
{
    AttachMixedList();
    ASSERT_EQ(dll_->open(&handle_, 0, &error_), UD_OK) << "error " << error_.errorCode;
    opened_ = true;
    // Taken before the later enumerate and close calls. The expected calls are only the start of
    // the log; others may follow them.
    const std::vector<StiSimLogEntry> log = Rig().Log();
    const std::vector<StiSimCall> expected = {StiSimCall::CreateInstance, StiSimCall::GetDeviceList,
                                              StiSimCall::CreateDevice,   StiSimCall::LockDevice,
                                              StiSimCall::DeviceReset,    StiSimCall::GetStatus};
    ASSERT_GE(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(log[i].call, expected[i]) << "call " << i;
    // Devices count from 0 in attach order: camera 0, foreign 1, first 2. Entry 2 of the log is
    // CreateDevice and entry 3 LockDevice, as the loop above has checked.
    EXPECT_EQ(log[2].device, 2);   // the first scanner of the maker, not the foreign one
    EXPECT_EQ(log[2].argument, DWORD(STI_DEVICE_CREATE_DATA));
    EXPECT_EQ(log[3].argument, 2000u);
    EXPECT_FALSE(scanner_->Log().empty());
    EXPECT_TRUE(other_->Log().empty());

    // An open connection lists no device.
    UdDeviceList list = {sizeof list};
    EXPECT_EQ(dll_->enumerate(&list), 244);

    ASSERT_EQ(dll_->close(handle_, &error_), UD_OK);
    // Keeps TearDown from closing a second time.
    opened_ = false;
    EXPECT_EQ(Rig().liveObjects(), 0);
}

TEST_F(StillImage, OpenByNameIgnoresCaseAndTheVendorFilter)
{
    AttachMixedList();
    // The attached name has capitals and belongs to the foreign scanner, which enumeration leaves
    // out; opening by name must reach it all the same.
    ASSERT_EQ(dll_->openEx("{6bdd1fc6}\\0003", &error_), UD_OK) << "error " << error_.errorCode;
    opened_ = true;
    EXPECT_FALSE(other_->Log().empty());
    EXPECT_TRUE(scanner_->Log().empty());
    dll_->close(handle_, &error_);
    opened_ = false;

    // A name that is not in the list fails with the same transport status, 244, as an empty
    // enumeration, and leaves no object behind.
    error_ = UdErrorRecord{sizeof error_};
    EXPECT_EQ(dll_->openEx("{6BDD1FC6}\\0009", &error_), UD_DEVICE_FAILED);
    EXPECT_EQ(error_.errorCode, 49);
    EXPECT_EQ(error_.transportStatus, 244);
    EXPECT_EQ(Rig().liveObjects(), 0);
}

TEST_F(StillImage, OpenFailsAndReleasesWhenAStepFails)
{
    // Each round makes one step of opening fail. LockDevice and DeviceReset, which opening also
    // calls, are not among them.
    for (StiSimCall failing : {StiSimCall::CreateInstance, StiSimCall::GetDeviceList, StiSimCall::CreateDevice,
                               StiSimCall::GetStatus}) {
        SCOPED_TRACE(int(failing));
        Rig().detachAll();
        scanner_.reset();
        dll_.reset();
        AttachMixedList();
        Rig().setCallResult(failing, E_FAIL);
        error_ = UdErrorRecord{sizeof error_};
        EXPECT_EQ(dll_->open(&handle_, 0, &error_), UD_DEVICE_FAILED);
        EXPECT_EQ(error_.transportStatus, 244);
        EXPECT_EQ(Rig().liveObjects(), 0);
        // Without this the next round would still fail at this step and not reach its own.
        Rig().setCallResult(failing, S_OK);
    }
}

// A bus reset reported in the sense data is busy for the IEEE-1394 models
// and a check condition for the others.
TEST_F(StillImage, BusResetIsBusyOnlyForIeee1394Models)
{
    // 8 is the SCSI status busy, 2 check condition.
    for (const auto& [product, status] : {std::pair<const char*, int>{"Nuvra 2700", 8}, {"Nuvra 5800S", 2}}) {
        SCOPED_TRACE(product);
        // Must come before Open(), which builds the scanner from config_.
        config_ = sim::SimScannerConfig::ForProduct(product);
        Open();
        // Injected only after opening, so that the button query meets it and not a command of
        // Open().
        scanner_->InjectCheckCondition(sim::kOpTestUnitReady, sim::FixedSense(6, 0x29, 0));
        uint8_t button = 0;
        EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_DEVICE_FAILED);
        EXPECT_EQ(error_.transportStatus, status);
        // Open() runs once per model, so each round does TearDown's work itself and in its order:
        // close, unload, then detach. The old scanner lives until the next Load() replaces it.
        dll_->close(handle_, &error_);
        opened_ = false;
        dll_.reset();
        rig_->DetachAll();
    }
}

// Image READs go in whole lines: 200 lines at a time for lines of 200 bytes
// or less, else as many lines as 64 KB hold.
TEST_F(StillImage, ReadsAreCutIntoWholeLines)
{
    struct Case {
        uint8_t composition;
        uint16_t dpi;
        uint32_t chunk;
    };
    Open();
    // At 150 dpi a gray line has 150 bytes, so the limit is 200 lines or 30000 bytes. At 300 dpi a
    // colour line has 900 bytes; 65536 / 900 gives 72 whole lines, 64800 bytes.
    for (Case c : {Case{2, 150, 200 * 150}, Case{6, 300, 72 * 900}}) {
        // Both cases share one open scanner, so the log must hold only this scan's READs.
        scanner_->ClearLog();
        ScanRecords records;
        records.parameters.composition = c.composition;
        records.parameters.xResolution = c.dpi;
        records.parameters.yResolution = c.dpi;
        records.options.rawBufferKb = 1024;
        SetWindow(records, 0, 0, 1200, 4800);
        UdImageSize size;
        // 500 lines a call are more than either limit, so a first READ of 200 or 72 lines is the
        // driver's cut and not the caller's.
        Scan(records, &size, 500);
        const uint64_t image = uint64_t(size.values[2]) * size.values[3];
        uint64_t total = 0;
        std::vector<uint32_t> lengths;
        for (const sim::CdbLogEntry& e : scanner_->Log()) {
            if (e.cdb[0] == sim::kOpRead)
                lengths.push_back(e.dataLength);
        }
        ASSERT_FALSE(lengths.empty());
        for (size_t i = 0; i < lengths.size(); ++i) {
            total += lengths[i];
            // The last READ is held only to the upper limit; the sum below shows that nothing is
            // missing or read twice in length.
            if (i + 1 < lengths.size()) {
                EXPECT_EQ(lengths[i] % size.values[2], 0u);
            }
            EXPECT_LE(lengths[i], c.chunk);
        }
        EXPECT_EQ(lengths[0], c.chunk);
        EXPECT_EQ(total, image);
    }
}

}  // namespace
