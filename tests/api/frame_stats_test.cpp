// Frame statistics through the exports: off by default, the picture
// QN_Usb2GetRgbData returns and the mosaic it leaves in the caller's buffer,
// and inside the frame callback the frame that callback got.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;

// GetFrameStats refuses a StructSize even one byte short, so every stats record the tests pass is
// zeroed and sized here.
QN_FrameStats blankStats() {
    QN_FrameStats s{};
    s.StructSize = sizeof s;
    return s;
}

// The plain definition: every pixel, every site, every inner green.
QN_FrameStats reference(const uint8_t* raw, const uint8_t* bgr, uint32_t w, uint32_t h, bool blueFirst) {
    // Computes each statistic directly from the buffers, so that it can be compared exactly with
    // what the library measured.
    QN_FrameStats s{};
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c) ++s.Histogram[c][bgr[3 * i + c]];
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Sites where x and y differ in parity are 1; the rest are 0 or 2 by row parity and
            // blueFirst. For example, with blueFirst false, (0,0) gives true != false, so site 0,
            // and (1,1) gives site 2; with blueFirst true, (0,0) is site 2.
            int site = 1;
            if (x % 2 == y % 2) site = (y % 2 == 0) != blueFirst ? 0 : 2;
            ++s.RawHistogram[site][raw[std::size_t(y) * w + x]];
        }
    const auto g = [&](uint32_t x, uint32_t y) { return int64_t(bgr[3 * (std::size_t(y) * w + x) + 1]); };
    uint64_t sum = 0;
    // Only interior pixels have all four neighbours, so the one-pixel border is skipped.
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            // l stays within ±1020, so l*l is at most 1040400, and the sum over a 640x480 frame
            // fits easily in 64 bits.
            const int64_t l = 4 * g(x, y) - g(x - 1, y) - g(x + 1, y) - g(x, y - 1) - g(x, y + 1);
            sum += uint64_t(l * l);
        }
    // With width or height 2 or less there is no interior pixel, so the score is 0 instead of a
    // division by zero; a 3x3 frame divides by 1.
    s.FocusScore = w > 2 && h > 2 ? double(sum) / (double(w - 2) * (h - 2)) : 0.0;
    return s;
}

// Compares with exact equality, FocusScore included. raw=false skips the raw histograms, for
// frames where no mosaic was available to the reference.
void expectSame(const QN_FrameStats& got, const QN_FrameStats& want, bool raw = true) {
    EXPECT_EQ(std::memcmp(got.Histogram, want.Histogram, sizeof got.Histogram), 0);
    if (raw) {
        EXPECT_EQ(std::memcmp(got.RawHistogram, want.RawHistogram, sizeof got.RawHistogram), 0);
    }
    EXPECT_EQ(got.FocusScore, want.FocusScore);
}

// Shared between the callback thread and the test thread: the vectors are pushed under the mutex,
// and count lets the waiting loop poll without taking it.
struct Callback {
    CameraHandle h = nullptr;
    uint32_t w = 0, hgt = 0;
    std::mutex mutex;
    std::vector<QN_FrameStats> got, want;
    std::vector<QN_FrameInfo> infos;
    std::atomic<int> failures{0};
    std::atomic<std::size_t> count{0};
};

// Reads the stats and the info inside the callback, so both must describe the frame that was
// handed in. Any failure is counted instead of asserted, because this runs off the test thread.
void onFrame(unsigned char* rgb, void* user) {
    auto* c = static_cast<Callback*>(user);
    QN_FrameStats s = blankStats();
    QN_FrameInfo i{};
    i.StructSize = sizeof i;
    if (QN_Usb2GetFrameStats(c->h, &s) != QN_STATUS_OK || QN_Usb2GetFrameInfo(c->h, &i) != QN_STATUS_OK) {
        ++c->failures;
        return;
    }
    // The callback gets no mosaic, so the reference counts a zero buffer; its raw histograms are
    // never compared.
    std::vector<uint8_t> noRaw(std::size_t(c->w) * c->hgt);
    const QN_FrameStats want = reference(noRaw.data(), rgb, c->w, c->hgt, false);
    std::lock_guard g(c->mutex);
    c->got.push_back(s);
    c->want.push_back(want);
    c->infos.push_back(i);
    // Set after all three pushes, so a count the waiter sees always has entries behind it.
    c->count = c->got.size();
}

struct FrameStats : ::testing::Test {
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    std::vector<unsigned char> rgb = std::vector<unsigned char>(QN_MAX_RGB_BYTES);
    CameraHandle h = nullptr;

    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        uint32_t ordinal = 0;
        const CapInfo c = tarn::test::capWindow(64, 48);
        // Every test starts with a 64x48 window open on the one simulated camera that
        // QN_CAMERA_DIR points to.
        ASSERT_EQ(QN_Usb2Init("stats", &ordinal, &c, &h), QN_STATUS_OK);
    }
    void TearDown() override {
        if (h) {
            // Called whether or not a preview was started.
            QN_Usb2Stop(h);
            EXPECT_EQ(QN_Usb2Uninit(&h), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
};

TEST_F(FrameStats, ArgumentsAndOffByDefault) {
    QN_FrameStats s = blankStats();
    EXPECT_EQ(QN_Usb2SetStatistics(nullptr, 1), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2GetFrameStats(nullptr, &s), QN_STATUS_NULL_HANDLE);
    // A null handle is reported before the missing record.
    EXPECT_EQ(QN_Usb2GetFrameStats(h, nullptr), QN_STATUS_BAD_ARGUMENT);
    s.StructSize = sizeof s - 1;
    EXPECT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_BAD_ARGUMENT);
    s.StructSize = sizeof s;

    CapInfo c = tarn::test::capWindow(64, 48);
    c.Buffer = raw.data();
    // A grab made while statistics are off must not leave anything to read.
    ASSERT_EQ(QN_Usb2GetRgbData(h, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_REFUSED) << "off by default";
    ASSERT_EQ(QN_Usb2SetStatistics(h, 1), QN_STATUS_OK);
    // Switching on alone gives nothing; the next grab at 124 is the first frame measured.
    EXPECT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_REFUSED) << "nothing measured since switched on";
    ASSERT_EQ(QN_Usb2GetRgbData(h, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetStatistics(h, 0), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_REFUSED) << "switching off forgets";
}

TEST_F(FrameStats, GrabbedPictureAndItsMosaic) {
    ASSERT_EQ(QN_Usb2SetStatistics(h, 1), QN_STATUS_OK);
    const struct {
        uint32_t w, h;
        uint8_t control;
    } cases[] = {{64, 48, 0},
                 {101, 37, QN_CONTROL_PHASE},
                 {33, 20, QN_CONTROL_PHASE | QN_CONTROL_FLIP},
                 {40, 31, QN_CONTROL_ORIENTATION},
                 {3, 3, 0},
                 // Large enough to be counted in bands.
                 {640, 480, QN_CONTROL_PHASE}};
    for (const auto k : cases) {
        SCOPED_TRACE(::testing::Message() << k.w << " x " << k.h << " control " << int(k.control));
        CapInfo c = tarn::test::capWindow(k.w, k.h, k.control);
        c.Buffer = raw.data();
        ASSERT_EQ(QN_Usb2GetRgbData(h, &c, rgb.data()), QN_STATUS_OK);
        QN_FrameStats s = blankStats();
        QN_FrameInfo i{};
        i.StructSize = sizeof i;
        ASSERT_EQ(QN_Usb2GetFrameStats(h, &s), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2GetFrameInfo(h, &i), QN_STATUS_OK);
        EXPECT_EQ(s.StructSize, sizeof s);
        EXPECT_EQ(s.Sequence, i.Sequence);
        EXPECT_EQ(s.Width, i.Width);
        EXPECT_EQ(s.Height, i.Height);
        // The reference uses the size reported for the frame, and raw holds the mosaic the grab
        // left in the caller's buffer.
        expectSame(s, reference(raw.data(), rgb.data(), i.Width, i.Height, k.control & QN_CONTROL_PHASE));
    }
}

TEST_F(FrameStats, InsideTheFrameCallbackTheCallbacksFrame) {
    ASSERT_EQ(QN_Usb2SetStatistics(h, 1), QN_STATUS_OK);
    Callback cb;
    cb.h = h;
    cb.w = 64;
    cb.hgt = 48;
    ASSERT_EQ(QN_Usb2SetFrameCallBack(h, &onFrame, &cb), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    // Polls every 5 ms for up to 20 s until at least four frames have been recorded.
    for (auto end = std::chrono::steady_clock::now() + 20s; cb.count < 4 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    // The vectors below are read without the mutex, only after Stop has returned.
    ASSERT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
    EXPECT_EQ(cb.failures, 0);
    ASSERT_GE(cb.got.size(), 4u);
    for (std::size_t n = 0; n < cb.got.size(); ++n) {
        EXPECT_EQ(cb.got[n].Sequence, cb.infos[n].Sequence);
        expectSame(cb.got[n], cb.want[n], false);
    }
    // Outside any callback: the last frame measured.
    QN_FrameStats last = blankStats();
    // After Stop, the statistics of the last frame measured remain readable.
    ASSERT_EQ(QN_Usb2GetFrameStats(h, &last), QN_STATUS_OK);
    EXPECT_EQ(last.Sequence, cb.got.back().Sequence);
}

}  // namespace
