// The set-up, capture-settings, raw-frame and I/O exports against the
// in-process camera simulator.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <cstring>
#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/sim_options.h"
#include "support/temp_dir.h"

namespace {

using tarn::sim::SimOptions;
namespace test = tarn::test;
using tarn::sim::Simulator;

// Thin wrapper over the shared helper; control defaults to 0, and the tests pass 0x18 for
// decimation 2 and 0x08 for decimation 4.
CapInfo capInfo(uint32_t w, uint32_t h, uint8_t control = 0) { return tarn::test::capWindow(w, h, control); }

struct ExportsFixture : ::testing::Test {
    // One camera in slot 0 with a known serial that the tests read back; a handle exists only
    // after a test calls open.
    Simulator sim{test::simSlots({{.slot = 0, .serial = "QN2-0042"}})};
    CameraHandle handle = nullptr;
    // QN_CAMERA_DIR points the library at the simulator's directory, so each test needs the
    // simulator alive before any export runs.
    void SetUp() override { ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1); }
    void TearDown() override {
        if (handle) {
            EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
    void open(const CapInfo& c = capInfo(640, 480)) {
        // Preset to 7 so the check below proves Init wrote the index of the only camera, 0.
        uint32_t ordinal = 7;
        ASSERT_EQ(QN_Usb2Init("test", &ordinal, &c, &handle), QN_STATUS_OK);
        EXPECT_EQ(ordinal, 0u);
    }
};

TEST_F(ExportsFixture, InitAndUninitLifecycle) {
    const CapInfo c = capInfo(640, 480);
    // A non-null handle variable, here the address of handle, must make Init refuse and leave the
    // variable as it was.
    CameraHandle taken = reinterpret_cast<CameraHandle>(&handle);
    EXPECT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &taken), QN_STATUS_BAD_ARGUMENT) << "handle variable not null";
    EXPECT_EQ(taken, reinterpret_cast<CameraHandle>(&handle));

    open();
    // Prefilled text proves the serial is overwritten rather than appended to.
    char serial[QN_SERIAL_BUFFER_SIZE] = "previous text";
    EXPECT_EQ(QN_Usb2GetSerial(handle, serial), QN_STATUS_OK);
    EXPECT_STREQ(serial, "QN2-0042");
    uint32_t count = 5;
    // The count is preset to 5; it comes back 0 because the only camera is held by this handle.
    EXPECT_EQ(QN_Usb2GetNumberDevices(handle, &count), QN_STATUS_OK);
    EXPECT_EQ(count, 0u) << "the only camera is held by this handle";

    CameraHandle second = nullptr;
    // With the only camera held a second open finds none, and closing the still-null variable
    // answers QN_STATUS_NULL_HANDLE.
    EXPECT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &second), QN_STATUS_NO_CAMERA);
    EXPECT_EQ(second, nullptr) << "a failed open hands back no handle";
    EXPECT_EQ(QN_Usb2Uninit(&second), QN_STATUS_NULL_HANDLE);
}

// Every export that takes a handle, called with h; each answer in order.
std::vector<int32_t> callEveryExport(CameraHandle h) {
    // Every other argument is valid, so a QN_STATUS_NULL_HANDLE answer can only come from the
    // handle.
    CapInfo c = capInfo(64, 48);
    std::vector<unsigned char> raw(64 * 48), rgb(64 * 48 * 3), mask(QN_MAX_RGB_BYTES);
    c.Buffer = raw.data();
    uint32_t word = 0;
    float rate = 0;
    char text[QN_SERIAL_BUFFER_SIZE] = {};
    ViewWin view{0, 0, 64, 48};
    QN_FrameInfo info{};
    info.StructSize = sizeof info;
    auto stats = std::make_unique<QN_FrameStats>();
    stats->StructSize = sizeof *stats;
    unsigned char table[256] = {};
    const std::string bmp = ::testing::TempDir() + "stale.bmp";
    // Unary plus turns a capture-less lambda into a plain function pointer, the form the C
    // interface takes.
    const auto resultCallback = +[](uint32_t*) {};
    // Elements of a braced list are evaluated left to right, so result i belongs to the i-th call
    // in this table.
    return {
        QN_Usb2GetNumberDevices(h, &word),
        QN_Usb2GetSerial(h, text),
        QN_Usb2SetCapInfo(h, &c),
        QN_Usb2SetPartOfCapInfo(h, &c),
        QN_Usb2GetRawData(h, &c),
        QN_Usb2GetOneFrameByExternal(h, &c, 10, &word),
        QN_Usb2GetRgbData(h, &c, rgb.data()),
        QN_Usb2ConvertRawToRgb(h, raw.data(), 64, 48, rgb.data(), 0),
        QN_Usb2ClearView(h, 1),
        QN_Usb2SetGamma(h, table, 1),
        QN_Usb2SetGammaValue(h, 2.0f, 1),
        QN_Usb2SetBw(h, 1),
        QN_Usb2SharpPreview(h, 1),
        QN_Usb2MeanPreview(h, 1),
        QN_Usb2EmbossPreview(h, 1),
        QN_Usb2EdgeDetectPreview(h, 1),
        QN_Usb2GaussBlurPreview(h, 1),
        QN_Usb2SetImageProcess(h, 1, 100, 100, 100, 1),
        QN_Usb2Enhanced(h, 3, 1),
        QN_Usb2AddMask(h, mask.data(), 1),
        QN_Usb2SetFrameCallBack(
            h, +[](unsigned char*, void*) {}, nullptr),
        QN_Usb2RemoveNoisePixel(h, 1),
        QN_Usb2AutoFlash(h, &c, mask.data()),
        QN_Usb2SaveFrameAsBmp(h, &c, rgb.data(), bmp.c_str()),
        QN_Usb2AWB(h, 1, 1, 1, 1, resultCallback, &word),
        QN_Usb2SetAwbCallBackFunction(h, 1, 1, 1, resultCallback, &word),
        QN_Usb2AutoExposure(h, 1, 100, resultCallback, &word),
        QN_Usb2SetAeCallBackFunction(h, 100, resultCallback, &word),
        QN_Usb2Start(h, "stale", 0, 0, 0, -1, -1, nullptr, 0, 0, 0),
        QN_Usb2Stop(h),
        QN_Usb2Pause(h, 1),
        QN_Usb2SetViewWin(h, &view),
        QN_Usb2GetViewWin(h, &view),
        QN_Usb2ResetViewWin(h),
        QN_Usb2GetFrameRate(h, &rate),
        QN_Usb2GetPausedRgbData(h, rgb.data()),
        QN_Usb2SavePausedFrameAsBmp(h, bmp.c_str()),
        QN_Usb2SavePreviewAsBmp(h, bmp.c_str()),
        QN_Usb2GetPreviewData(h, rgb.data()),
        QN_Usb2SetOverlay(h, bmp.c_str(), 0, 0, 0, 1),
        QN_Usb2SetFrameArriveCallBack(
            h, +[](void*) {}, nullptr),
        QN_Usb2SetOutTriggerCallBackWithPreview(
            h, +[](uint32_t*, void*) {}, nullptr),
        QN_Usb2DetectNoisePixel(h),
        QN_Usb2SetOutTriggerCallBack(
            h, +[](uint32_t*, void*) {}, nullptr),
        QN_Usb2SetADMCallBackFunction(h, resultCallback, &word),
        QN_Usb2SetAutoMotionDetect(h, 0, 0, 8, 8, 30, 20, 1),
        QN_Usb2DoAutoMotionDetect(h, 1),
        QN_Usb2SetMask(h, 1),
        QN_Usb2SetMaskCallBack(
            h, +[](void*, void*) {}, nullptr),
        QN_Usb2GetFrameInfo(h, &info),
        QN_Usb2SetStatistics(h, 1),
        QN_Usb2GetFrameStats(h, stats.get()),
        QN_Usb2BitOperation(h, 0, &word),
    };
}

TEST_F(ExportsFixture, ClosedAndUnknownHandlesAreRefusedByEveryExport) {
    open();
    // Keeps the closed handle's value to try it again after the camera is reopened.
    CameraHandle stale = handle;
    ASSERT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
    // Since the stale value must be refused while the new handle keeps working, the reopened
    // camera cannot be given a handle equal to the old one.
    open();  // the same camera again, perhaps at the same address
    int local = 0;
    // The second wrong handle is the address of a local int, never returned by Init.
    for (CameraHandle wrong : {stale, reinterpret_cast<CameraHandle>(&local)}) {
        const auto results = callEveryExport(wrong);
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i], QN_STATUS_NULL_HANDLE) << "export " << i << " of the table";
        // Closing a copy keeps wrong intact for the comparison; an unknown handle must be refused
        // without clearing the variable.
        CameraHandle copy = wrong;
        EXPECT_EQ(QN_Usb2Uninit(&copy), QN_STATUS_NULL_HANDLE);
        EXPECT_EQ(copy, wrong) << "an unknown handle variable is left alone";
    }
    // The open handle saw none of it.
    char serial[QN_SERIAL_BUFFER_SIZE] = {};
    // The open handle still works after the stale calls, Stop and Uninit among them.
    EXPECT_EQ(QN_Usb2GetSerial(handle, serial), QN_STATUS_OK);
    EXPECT_STREQ(serial, "QN2-0042");
    CapInfo c = capInfo(64, 48);
    std::vector<unsigned char> raw(64 * 48);
    c.Buffer = raw.data();
    EXPECT_EQ(QN_Usb2GetRawData(handle, &c), QN_STATUS_OK);
}

TEST(Exports, NullHandleIsRefusedEverywhere) {
    CapInfo c = capInfo(64, 48);
    uint32_t word = 0;
    char text[QN_SERIAL_BUFFER_SIZE];
    const int results[] = {
        QN_Usb2Uninit(nullptr),
        QN_Usb2GetNumberDevices(nullptr, &word),
        QN_Usb2GetSerial(nullptr, text),
        QN_Usb2SetCapInfo(nullptr, &c),
        QN_Usb2SetPartOfCapInfo(nullptr, &c),
        QN_Usb2GetRawData(nullptr, &c),
        QN_Usb2GetOneFrameByExternal(nullptr, &c, 100, &word),
        QN_Usb2BitOperation(nullptr, 0, &word),
        QN_Usb2Init(nullptr, nullptr, &c, nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QN_STATUS_NULL_HANDLE) << "call " << i;
}

TEST_F(ExportsFixture, RefusesWindowsThatDoNotFitTheBuffers) {
    // Zero width, zero height, one row taller than 2048 x 1536, a 65536 x 65536 window whose pixel
    // count is 2^32 and wraps to 0 in 32 bits, and a window only 3 wide at decimation 4.
    const CapInfo bad[] = {
        capInfo(0, 480),       capInfo(640, 0),       capInfo(2048, 1537),
        capInfo(65536, 65536), capInfo(3, 480, 0x08),  // decimation 4 leaves no column
    };
    for (const auto& c : bad) {
        CameraHandle h = nullptr;
        // Init refuses each window and leaves the handle variable null.
        EXPECT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &h), QN_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(h, nullptr) << "nothing allocated";
    }
    open();
    // A buffer of the largest raw size, so only the window can be at fault.
    std::vector<unsigned char> frame(QN_MAX_RAW_BYTES);
    for (CapInfo c : bad) {
        c.Buffer = frame.data();
        EXPECT_EQ(QN_Usb2SetCapInfo(handle, &c), QN_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(QN_Usb2SetPartOfCapInfo(handle, &c), QN_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(QN_Usb2GetRawData(handle, &c), QN_STATUS_BAD_ARGUMENT);
    }
    // A valid window with no buffer is refused, as is a null record.
    CapInfo noBuffer = capInfo(64, 48);
    EXPECT_EQ(QN_Usb2GetRawData(handle, &noBuffer), QN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(QN_Usb2GetRawData(handle, nullptr), QN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(QN_Usb2SetCapInfo(handle, nullptr), QN_STATUS_BAD_ARGUMENT);
}

TEST_F(ExportsFixture, GetRawDataDecimatesAndLeavesTheCallersRecord) {
    open();
    // 1280 x 960 at decimation 2 is a 640 x 480 frame; Mode and Reserved are set non-zero to check
    // what reaches the camera.
    CapInfo c = capInfo(1280, 960, 0x18);  // decimation 2
    c.Mode = 1;
    c.Reserved = 3;
    // Exactly one decimated frame plus 16 guard bytes of 0xAB.
    std::vector<unsigned char> frame(640 * 480 + 16, 0xAB);
    c.Buffer = frame.data();
    const CapInfo before = c;
    ASSERT_EQ(QN_Usb2GetRawData(handle, &c), QN_STATUS_OK);
    // The caller's record is byte for byte unchanged after the fetch.
    EXPECT_EQ(0, std::memcmp(&before, &c, sizeof c));
    const auto cmd = sim.lastCommand(0);
    // The command sent to the camera carries the decimated size with Mode and Reserved cleared.
    EXPECT_EQ(cmd->capInfo.width, 640u);
    EXPECT_EQ(cmd->capInfo.height, 480u);
    EXPECT_EQ(cmd->capInfo.mode, 0u);
    EXPECT_EQ(cmd->capInfo.reserved, 0u);
    // The first row ends up equal to the third, the bytes starting at 1280.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 640, frame.begin() + 1280)) << "row 0 repaired";
    // The guard bytes after 640 * 480 stay 0xAB.
    EXPECT_EQ(std::count(frame.end() - 16, frame.end(), 0xAB), 16) << "nothing written past the frame";
}

TEST_F(ExportsFixture, ExternalFrameAndBitOperation) {
    open();
    CapInfo c = capInfo(64, 48);
    std::vector<unsigned char> frame(64 * 48);
    c.Buffer = frame.data();
    uint32_t triggered = 7;
    // With the input low no trigger comes within 200 ms; triggered, preset to 7, is written 0.
    EXPECT_EQ(QN_Usb2GetOneFrameByExternal(handle, &c, 200, &triggered), QN_STATUS_TRANSFER_FAILED);
    EXPECT_EQ(triggered, 0u);
    sim.setTriggerLevel(0, true);
    // With the input high the frame arrives, triggered is 1 and the command's mode has bit 0 set.
    EXPECT_EQ(QN_Usb2GetOneFrameByExternal(handle, &c, 1000, &triggered), QN_STATUS_OK);
    EXPECT_EQ(triggered, 1u);
    EXPECT_EQ(sim.lastCommand(0)->capInfo.mode & 1, 1u);

    uint32_t answer = 0;
    // The operation code 3 reaches the camera as the command's status, and the answer has bit 0
    // set.
    EXPECT_EQ(QN_Usb2BitOperation(handle, 3, &answer), QN_STATUS_OK);
    EXPECT_EQ(answer & 1, 1u);
    EXPECT_EQ(sim.lastCommand(0)->status, 3);
}

TEST_F(ExportsFixture, CameraFaultsReachTheCaller) {
    open();
    CapInfo c = capInfo(64, 48);
    std::vector<unsigned char> frame(64 * 48);
    c.Buffer = frame.data();
    // The simulator's WrongSize fault surfaces as QN_STATUS_SIZE_MISMATCH; clearing it restores
    // normal fetches.
    sim.setFault(0, tarn::sim::Fault::WrongSize);
    EXPECT_EQ(QN_Usb2GetRawData(handle, &c), QN_STATUS_SIZE_MISMATCH);
    sim.setFault(0, tarn::sim::Fault::None);
    EXPECT_EQ(QN_Usb2GetRawData(handle, &c), QN_STATUS_OK);
}

TEST(ExportsEnum, ListsAttachedCamerasHeldOrFree) {
    // A 70-character serial, longer than an entry's serial field, to test truncation.
    const std::string longSerial(70, 'L');
    Simulator sim{test::simSlots({{.slot = 1, .serial = "CAM-A"},
                                  {.slot = 4, .vendor = 0x1234, .serial = "FOREIGN"},
                                  {.slot = 6, .serial = longSerial}})};
    ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
    uint32_t count = 99;
    // A null table with capacity 0 is a count-only query: the two cameras of the expected vendor,
    // not the one with vendor 0x1234.
    EXPECT_EQ(QN_Usb2EnumCameras(nullptr, 0, &count), QN_STATUS_OK);
    EXPECT_EQ(count, 2u) << "the foreign device is not listed";
    // A null table with a non-zero capacity is refused and the count is set to 0; a null count is
    // refused as well.
    EXPECT_EQ(QN_Usb2EnumCameras(nullptr, 1, &count), QN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    QN_CameraEntry entries[3];
    EXPECT_EQ(QN_Usb2EnumCameras(entries, 3, nullptr), QN_STATUS_BAD_ARGUMENT);

    const CapInfo c = capInfo(64, 48);
    CameraHandle handle = nullptr;
    uint32_t ordinal = 9;
    ASSERT_EQ(QN_Usb2Init("test", &ordinal, &c, &handle), QN_STATUS_OK);
    // Filling with 0x55 shows which bytes the call writes.
    std::memset(entries, 0x55, sizeof entries);
    ASSERT_EQ(QN_Usb2EnumCameras(entries, 3, &count), QN_STATUS_OK);
    ASSERT_EQ(count, 2u);
    // The held camera is listed first with the ordinal Init gave back and InUse 1.
    EXPECT_EQ(entries[0].Ordinal, ordinal);
    EXPECT_EQ(entries[0].InUse, 1u);
    EXPECT_STREQ(entries[0].Serial, "CAM-A");
    EXPECT_EQ(entries[1].Ordinal, 1u);
    EXPECT_EQ(entries[1].InUse, 0u);
    // The long serial is cut to the field size minus one, leaving room for the terminator.
    EXPECT_EQ(std::string(entries[1].Serial), longSerial.substr(0, sizeof entries[1].Serial - 1));
    EXPECT_EQ(entries[2].Ordinal, 0x55555555u) << "past count nothing is written";

    // A short table: the count still says how many there are.
    QN_CameraEntry one[1];
    // With capacity 1 only the first entry is filled while the count still reports 2.
    ASSERT_EQ(QN_Usb2EnumCameras(one, 1, &count), QN_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(one[0].Serial, "CAM-A");
    EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
    ::unsetenv("QN_CAMERA_DIR");
}

// A BMP file of width x height at `bits` per pixel: its headers and colour
// table written, its pixels left to a sparse tail of zeros.
std::string sparseBmp(const std::string& path, int32_t width, int32_t height, uint16_t bits, uint64_t extra = 0) {
    // Palettes of up to 8 bits hold 2^bits entries of 4 bytes: 8 bits gives 1024 bytes, 1 bit
    // gives 8.
    const uint32_t table = bits <= 8 ? 4u << bits : 0;
    // Each row is padded to 4 bytes: 6 pixels at 24 bits is (144 + 31) / 32 * 4 = 20 bytes, times
    // 4 rows = 80 bytes.
    const uint64_t pixels = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4 * uint64_t(height);
    // 54 bytes are the 14-byte file header and 40-byte info header, followed by the colour table.
    std::vector<uint8_t> head(54 + table);
    // Writes v little-endian over n bytes at offset at; fields not put stay zero.
    auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    head[0] = 'B';
    head[1] = 'M';
    // The pixel data starts right after headers and colour table.
    put(10, uint32_t(head.size()), 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return path;
    EXPECT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
    std::fclose(f);
    // Extending with truncate makes the pixels, plus any extra bytes, read back as zeros without
    // writing them.
    EXPECT_EQ(::truncate(path.c_str(), off_t(head.size() + pixels + extra)), 0);
    return path;
}

// The overlay file is checked when it is offered: a missing or unreadable
// one is a failure, and one larger than any overlay is refused unread.
TEST_F(ExportsFixture, OverlayFilesAreCheckedWhenOffered) {
    open();
    tarn::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir.file("pipe.bmp");
    // A FIFO would block a reader, so it must be turned down without being opened for reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::FILE* junk = std::fopen(dir.file("junk.bmp").c_str(), "w");
    ASSERT_NE(junk, nullptr);
    // Starts with the two signature bytes but is not a picture.
    std::fputs("BM this is not a picture", junk);
    std::fclose(junk);
    // A sensor-size 32-bit picture is the largest file taken.
    const uint64_t largest = 14 + 40 + 256 * 4 + uint64_t(QN_SENSOR_WIDTH) * QN_SENSOR_HEIGHT * 4;
    const struct {
        std::string file;
        int32_t enable;
        int32_t status;
    } cases[] = {
        {sparseBmp(dir.file("small.bmp"), 6, 4, 24), 1, QN_STATUS_OK},
        {sparseBmp(dir.file("sensor.bmp"), 2048, 1536, 32), 1, QN_STATUS_OK},
        {dir.file("missing.bmp"), 1, QN_STATUS_NULL_HANDLE},
        {dir.file("missing.bmp"), 0, QN_STATUS_OK},  // hiding needs no file
        {dir.path(), 1, QN_STATUS_NULL_HANDLE},
        {fifo, 1, QN_STATUS_NULL_HANDLE},  // not a file: never waited on
        {dir.file("junk.bmp"), 1, QN_STATUS_NULL_HANDLE},
        {"", 1, QN_STATUS_BAD_ARGUMENT},
        {sparseBmp(dir.file("over.bmp"), 2048, 1536, 32, largest - (54 + 2048 * 1536 * 4) + 1), 1,
         QN_STATUS_BAD_ARGUMENT},
        {sparseBmp(dir.file("huge.bmp"), 32768, 16384, 32), 1, QN_STATUS_BAD_ARGUMENT},  // 2 GiB
        {sparseBmp(dir.file("many.bmp"), 4096, 4096, 1), 1, QN_STATUS_BAD_ARGUMENT},     // 2 MiB, 16 M pixels
    };
    for (const auto& c : cases)
        EXPECT_EQ(QN_Usb2SetOverlay(handle, c.file.c_str(), 0, 0, 0, c.enable), c.status) << c.file;
    // A null path is refused like the empty one.
    EXPECT_EQ(QN_Usb2SetOverlay(handle, nullptr, 0, 0, 0, 1), QN_STATUS_BAD_ARGUMENT);
}

}  // namespace
