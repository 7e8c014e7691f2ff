/*
 * Checks the sensor model directly, with no socket involved: readOut renders a capture window into
 * one byte per sample, and answer turns a command block into a response and its data. The window
 * and read helpers build a WireCapInfo and copy a readout into a vector. Most tests compare
 * readouts with each other: clean against defective, a window against the full sensor, a setting
 * against a base exposure. Only hot pixels, off-sensor black and the answer sizes are checked
 * against fixed values. A single CameraModel serves every case within a test.
 */
#include "camera_model.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sensor_scene.h"

namespace tarn::sim {
namespace {

using device::WireCapInfo;

// Unless given, offsets are 0, exposure is the full-scale value and control is 0; gains keep the
// WireCapInfo default, and callers set them afterwards.
WireCapInfo window(uint32_t w, uint32_t h, uint32_t hOff = 0, uint32_t vOff = 0,
                   uint32_t exposure = uint32_t(CameraModel::kFullScaleExposure), uint8_t control = 0) {
    WireCapInfo c;
    c.width = w;
    c.height = h;
    c.horizontalOffset = hOff;
    c.verticalOffset = vOff;
    c.exposure = exposure;
    c.control = control;
    return c;
}

// Copies the samples into a vector of its own, so several readouts from one model can be held and
// compared; the readout options are given positionally as dark, frame number and defects.
std::vector<uint8_t> read(CameraModel& m, const WireCapInfo& ci, bool defects = false, uint64_t frame = 0,
                          bool dark = false) {
    auto s = m.readOut(ci, {dark, frame, defects});
    return {s.begin(), s.end()};
}

// Index i selects decimation factor 1 << i, which is how the tests below look entries up.
constexpr uint8_t kDecimation[] = {0, 0x18, 0x08, 0x10};  // control bits for f = 1, 2, 4, 8

// With defects on, exactly three places must differ from a clean readout of the same frame: row 0,
// the last column above the last row, and the exposure line. In this table the expected line is 22
// times the exposure in every case, decimated or not; 22 × 22 = 484 falls outside the 480 rows.
// For 641 × 3 at exposure 0 the line coincides with row 0.
TEST(CamsimModel, DefectsSitAtRowZeroLastColumnAndExposureLine) {
    struct Case {
        uint32_t w, h, exposure;
        uint8_t control;
        int64_t line;  // -1: none inside the frame
    } cases[] = {
        {640, 480, 10, 0, 220},
        {640, 480, 22, 0, -1},  // row 484 lies below the frame
        {1024, 768, 5, kDecimation[1], 110},
        {641, 3, 0, 0, 0},
    };
    CameraModel m;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " E " << k.exposure);
        const auto ci = window(k.w, k.h, 100, 200, k.exposure, k.control);
        // Both readouts use frame 7, so the defect flag is the only thing that differs between
        // them.
        const auto clean = read(m, ci, false, 7);
        const auto dirty = read(m, ci, true, 7);
        for (uint32_t r = 0; r < k.h; ++r) {
            for (uint32_t c = 0; c < k.w; ++c) {
                // The last column counts only while r + 1 < h, so the bottom-right sample is
                // expected to be clean unless it lies on the exposure line.
                const bool garbage = r == 0 || int64_t(r) == k.line || (c == k.w - 1 && r + 1 < k.h);
                ASSERT_EQ(garbage, clean[r * k.w + c] != dirty[r * k.w + c]) << "row " << r << " column " << c;
            }
        }
    }
}

// Every window is read at frame 3, the same frame as the full 2048 × 1536 reference. Any
// difference therefore comes from windowing and decimation, not from motion.
TEST(CamsimModel, WindowAndDecimationSampleTheSensorGrid) {
    CameraModel m;
    const auto full = read(m, window(2048, 1536), false, 3);
    struct Case {
        int f;
        uint32_t hOff, vOff;
    } cases[] = {{1, 5, 3}, {1, 0, 1}, {2, 0, 0}, {2, 2, 1}, {4, 12, 8}, {8, 28, 16}, {8, 1, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "f " << k.f << " at " << k.hOff << "," << k.vOff);
        const uint32_t w = 120, h = 90;
        // Maps the factor onto its kDecimation index: 1→0, 2→1, 4→2, 8→3.
        const uint8_t control = kDecimation[k.f == 1 ? 0 : k.f == 2 ? 1 : k.f == 4 ? 2 : 3];
        const auto frame = read(m, window(w, h, k.hOff, k.vOff, 1024, control), false, 3);
        int compared = 0;
        for (uint32_t r = 0; r < h; ++r) {
            for (uint32_t c = 0; c < w; ++c) {
                // Sample (r, c) of a window decimated by f is taken from sensor row vOff + r·f and
                // column hOff + c·f. For example, f = 8 at vOff 1 and r = 2 gives row 17. For even
                // f, the phase test below keeps only even r and even c. For 120 × 90 that is 60 ·
                // 45 = 2700 samples, exactly the w·h/4 floor checked afterwards.
                const uint32_t row = k.vOff + r * k.f, col = k.hOff + c * k.f;
                // Where the frame's colour phase agrees with the sensor's, the sample is the sensor's.
                if (((k.vOff + r) & 1) != (row & 1) || ((k.hOff + c) & 1) != (col & 1)) continue;
                ASSERT_EQ(frame[r * w + c], full[row * 2048 + col]) << "r " << r << " c " << c;
                ++compared;
            }
        }
        EXPECT_GE(compared, int(w * h / 4));
    }
}

// Mean of the samples of one colour (0 red, 1 green, 2 blue) of an even-offset frame.
double channelMean(const std::vector<uint8_t>& f, uint32_t w, uint32_t h, int channel) {
    // Assumes an even-offset Bayer layout. Red is at even row and even column (sum 0), and blue at
    // odd row and odd column (sum 2). Green is counted only on even rows at odd columns; greens on
    // odd rows are skipped.
    double sum = 0;
    int n = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
            if (int((r & 1) + (c & 1)) == channel && !(channel == 1 && (r & 1))) {
                sum += f[r * w + c];
                ++n;
            }
    return sum / n;
}

// Each patch lists its dominant channel first and the two others after it. Its offsets are even,
// which the channelMean layout requires.
TEST(CamsimModel, DecimatedFramesKeepTheirColours) {
    // Inside the chart's red patch and its blue patch.
    struct Patch {
        uint32_t hOff, vOff;
        int strong, weak1, weak2;
    } patches[] = {{880, 780, 0, 1, 2}, {540, 780, 2, 0, 1}};
    CameraModel m;
    for (const auto& p : patches) {
        for (int i = 0; i < 4; ++i) {
            // The window shrinks as the factor grows (128, 64, 32, 16 samples) so that it always
            // covers the same 128 × 128 area of the sensor.
            const uint32_t f = 1u << i, n = 128 / f;
            SCOPED_TRACE(testing::Message() << "patch at " << p.hOff << " f " << f);
            const auto frame = read(m, window(n, n, p.hOff, p.vOff, 1024, kDecimation[i]));
            const double strong = channelMean(frame, n, n, p.strong);
            EXPECT_GT(strong, 2 * channelMean(frame, n, n, p.weak1));
            EXPECT_GT(strong, 2 * channelMean(frame, n, n, p.weak2));
        }
    }
}

// Every ratio is measured against one base readout at exposure 512 with zero gains, taken from the
// same 64 × 64 patch. A flash at exposure 256 must give twice the base; given the linear scaling
// of the first case, that is four times what exposure 256 alone would give. The saturated case
// expects 255 against the base of about 80.
TEST(CamsimModel, BrightnessFollowsExposureGainsAndFlash) {
    // A 160-grey chart patch; wire gains 0x20 and 0x60 are levels 32 and 48.
    struct Case {
        const char* name;
        uint32_t exposure;
        std::array<uint8_t, 3> gain;
        uint8_t control;
        std::array<double, 3> ratio;  // per channel against exposure 512, gains 0
    } cases[] = {
        {"exposure doubled", 1024, {0, 0, 0}, 0, {2, 2, 2}},
        {"red gain 32", 512, {0x20, 0, 0}, 0, {2, 1, 1}},
        {"blue gain 48", 512, {0, 0, 0x60}, 0, {1, 1, 2.5}},
        {"flash", 256, {0, 0, 0}, 1, {2, 2, 2}},
        {"saturated", 10000, {0, 0, 0}, 0, {255.0 / 80, 255.0 / 80, 255.0 / 80}},
    };
    CameraModel m;
    const uint32_t n = 64;
    auto means = [&](uint32_t e, std::array<uint8_t, 3> g, uint8_t control) {
        auto ci = window(n, n, 900, 1000, e, control);
        // Gains are assigned after window(), which does not take them.
        ci.gain = g;
        const auto f = read(m, ci);
        return std::array<double, 3>{channelMean(f, n, n, 0), channelMean(f, n, n, 1), channelMean(f, n, n, 2)};
    };
    const auto base = means(512, {0, 0, 0}, 0);
    // ASSERT stops the test before the ratio checks if the base is not near 80, because every
    // ratio divides by it.
    for (double b : base) ASSERT_NEAR(b, 80, 2);
    for (const auto& k : cases) {
        const auto got = means(k.exposure, k.gain, k.control);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch] / base[ch], k.ratio[ch], 0.05) << k.name << " channel " << ch;
    }
}

// A dark readout must contain only hot pixels (above 100) and near-black samples (at most 3). The
// count must equal the scene's hot-pixel list, and the same positions must appear at frames 1 and
// 200.
TEST(CamsimModel, DarkFramesShowTheSameHotPixelsWhereverTheyAreSampled) {
    CameraModel m;
    const auto& hot = SensorScene::instance().hotPixels();
    ASSERT_GE(hot.size(), 100u);
    auto brightPositions = [&](uint64_t frame) {
        const auto f = read(m, window(2048, 1536), false, frame, true);
        std::set<std::size_t> pos;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f[i] > 100)
                pos.insert(i);
            else
                EXPECT_LE(f[i], 3) << "at " << i;
        }
        return pos;
    };
    const auto first = brightPositions(1);
    EXPECT_EQ(first.size(), hot.size());
    EXPECT_EQ(first, brightPositions(200));

    // A decimated window finds a hot pixel at the position the host computes.
    const auto& p = hot.front();
    // The window starts 4 samples before the hot pixel where possible, otherwise at the pixel
    // itself. The distance is 4 or 0, both even, so the colour phase is kept and the pixel lands
    // at index 2 or 0 under f = 2.
    const uint32_t vOff = p.row >= 4 ? p.row - 4 : p.row, hOff = p.col >= 4 ? p.col - 4 : p.col;
    const auto f = read(m, window(16, 16, hOff, vOff, 1024, kDecimation[1]), false, 0, true);
    EXPECT_EQ(f[((p.row - vOff) / 2) * 16 + (p.col - hOff) / 2], p.level);
}

TEST(CamsimModel, OffSensorSamplesAreBlack) {
    CameraModel m;
    // Starting at column 2000, a 100-wide window crosses column 2048: column 47 must be lit and
    // columns 48 and on must be black.
    auto f = read(m, window(100, 10, 2000, 0));  // columns 48 and on are past the sensor's edge
    for (uint32_t r = 0; r < 10; ++r) {
        EXPECT_GT(f[r * 100 + 47], 0);
        for (uint32_t c = 48; c < 100; ++c) ASSERT_EQ(f[r * 100 + c], 0);
    }
    // Offsets near 2^32 with f = 8 must give an all-black frame. The samples must not wrap round
    // onto the sensor.
    f = read(m, window(64, 64, 0xFFFFFFF0u, 0xFFFFFFF0u, 1024, kDecimation[3]));
    EXPECT_EQ(std::count(f.begin(), f.end(), 0), 64 * 64);
    // A window one row taller than the sensor, a zero width and an overflowing w·h must each give
    // an empty readout.
    EXPECT_TRUE(m.readOut(window(2048, 1537), {}).empty());
    EXPECT_TRUE(m.readOut(window(0, 480), {}).empty());
    EXPECT_TRUE(m.readOut(window(0x10000, 0x10000), {}).empty());  // the product overflows 32 bits
}

// Frames 10 and 11 must differ somewhere, and only in rows 180 to 275.
TEST(CamsimModel, TheObjectMovesInItsOwnRowsOnly) {
    CameraModel m;
    const auto ci = window(2048, 400);
    const auto a = read(m, ci, false, 10), b = read(m, ci, false, 11);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        ++changed;
        const auto row = i / 2048;
        ASSERT_TRUE(row >= 180 && row < 276) << "row " << row;
    }
    EXPECT_GT(changed, 0u);
}

// Every answer is given status word 0xFFFF, and the test checks that the response carries it back
// in statusMaj. Response size and data size are checked separately, because the WrongSize and
// ShortData faults change them apart from each other.
TEST(CamsimModel, AnswersCommandsWithFaults) {
    auto frameCmd = [](uint32_t w, uint32_t h) {
        device::CommandBlock c;
        c.size = w * h;
        c.commandMaj = device::kCommandMaj;
        c.commandMin = device::kCommandMinFrame;
        c.capInfo = window(w, h);
        return c;
    };
    // Built from a zero-size frame command; only size and minor code are then changed to make a
    // bit operation.
    auto bitOp = frameCmd(0, 0);
    bitOp.size = device::kBitOperationSize;
    bitOp.commandMin = device::kCommandMinBitOperation;
    // Minor code 7 is not one the model handles, so the case expects no answer at all.
    auto unknown = frameCmd(8, 8);
    unknown.commandMin = 7;
    // Size 0 on an otherwise valid 640 × 480 command must produce a response of size 0 with no
    // data.
    auto sizeZero = frameCmd(640, 480);
    sizeZero.size = 0;

    struct Case {
        const char* name;
        device::CommandBlock cmd;
        Fault fault;
        bool respond;
        uint32_t responseSize;
        std::size_t dataSize;
    } cases[] = {
        {"full frame", frameCmd(2048, 1536), Fault::None, true, 3145728, 3145728},
        {"641 x 480", frameCmd(641, 480), Fault::None, true, 307680, 307680},
        {"wrong size", frameCmd(640, 480), Fault::WrongSize, true, 307200 + 512, 307200},
        {"short data", frameCmd(640, 480), Fault::ShortData, true, 307200, 153600},
        {"no answer", frameCmd(640, 480), Fault::NoAnswer, false, 0, 0},
        {"size 0", sizeZero, Fault::None, true, 0, 0},
        {"beyond the sensor", frameCmd(2048, 1537), Fault::None, true, 0, 0},
        {"bit operation", bitOp, Fault::None, true, 44, 0},
        {"bit operation, no answer", bitOp, Fault::NoAnswer, false, 0, 0},
        {"unknown command", unknown, Fault::None, false, 0, 0},
    };
    CameraModel m;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // No readout options are passed, so each case renders with the defaults.
        const auto a = m.answer(k.cmd, 0xFFFF, k.fault, {});
        ASSERT_EQ(a.respond, k.respond);
        if (!a.respond) continue;
        EXPECT_EQ(a.response.size, k.responseSize);
        EXPECT_EQ(a.response.statusMaj, 0xFFFF);
        EXPECT_EQ(a.data.size(), k.dataSize);
    }
}

// wire() mirrors the host's level-to-wire mapping. Levels 0–32 are sent as they are, 33–47 become
// 81–95, and 48–63 become 96–103 at half resolution. For example, level 49 → 96 + 0 = 96, which
// decodes to 48.
TEST(CamsimModel, GainLevelInvertsTheHostsGainTable) {
    auto wire = [](int level) { return level <= 32 ? level : level <= 47 ? level + 48 : 96 + (level - 48) / 2; };
    for (int level = 0; level < 64; ++level) {
        const int back = CameraModel::gainLevel(uint8_t(wire(level)));
        // Above 47 two levels share one wire value.
        if (level <= 47)
            EXPECT_EQ(back, level);
        else
            EXPECT_EQ(back, level & ~1) << level;
    }
}

}  // namespace
}  // namespace tarn::sim
