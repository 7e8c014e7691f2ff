/*
 * Tests the white balance controller, first through its static rules (`correctGain`, `levelGains`,
 * `resultWord`) and then by stepping it over synthetic frames with a `CapInfo` whose gains it
 * rewrites in place. A run has a balance stage that moves gains 0 and 2 towards the green mean (or
 * towards configured targets for a selection) and reports a word. A level stage then follows, and
 * a final word carries half the exposure in its top byte. Reports go both to a callback and to an
 * optional result word; the callback logs them in globals that the fixture clears. Because each
 * step marks the measured pixels, frames are refilled before every step.
 */
#include "imaging/control/white_balance_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "imaging/controller_test_frame.h"

namespace tarn::imaging {
namespace {

// Each report's value as the callback saw it, with 0 standing in for a null pointer; `g_pointers`
// below keeps the raw pointers so a null pointer can be told apart from a zero word.
std::vector<uint32_t> g_calls;
std::vector<uint32_t*> g_pointers;

// Matches the callback signature taken by `start` and `configure`, and dereferences the word only
// when it is non-null.
void recordCallback(uint32_t* result) {
    g_pointers.push_back(result);
    g_calls.push_back(result ? *result : 0);
}

// Value-initialised, so every field not set here is zero; the default exposure of 400 makes the
// final word's top byte 200.
CapInfo capWith(uint8_t r, uint8_t g, uint8_t b, uint32_t exposure = 400) {
    CapInfo cap{};
    cap.Gain[0] = r;
    cap.Gain[1] = g;
    cap.Gain[2] = b;
    cap.Exposure = exposure;
    return cap;
}

// Packs gains 0, 1 and 2 into bits 0-7, 8-15 and 16-23 and leaves the top byte zero so tests can
// OR in the exposure byte, e.g. `word(30, 30, 30)` is 0x1E1E1E.
uint32_t word(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | b << 16; }

class WhiteBalanceTest : public testing::Test {
protected:
    // The callback globals persist across tests, so each fixture test starts with empty logs.
    void SetUp() override {
        g_calls.clear();
        g_pointers.clear();
    }
    // The word pointer handed to the controller; tests check it ends up holding the last reported
    // value.
    uint32_t result = 0;
};

// The sum wraps as a signed byte and is then kept within 1..63, except that a zero correction
// returns the gain unchanged, e.g. 10 - 31 = -21 gives 1 and 60 + 31 = 91 gives 63.
TEST(WhiteBalanceRules, GainCorrectionWrapsThenBounds) {
    struct Case {
        uint8_t gain;
        int32_t d;
        uint8_t expected;
    } cases[] = {
        {10, 0, 10},  {10, 5, 15}, {60, 31, 63}, {63, 1, 63},
        {10, -31, 1}, {1, -1, 1},  {5, -3, 2},   {200, 1, 1},  // 201 is negative as a signed byte
        {0, 0, 0},                                             // a zero correction leaves even a zero gain alone
        {120, 10, 1},                                          // 130 as a signed byte is -126
    };
    for (const auto& c : cases) {
        // Labels any failure with the gain and correction of the case being checked.
        SCOPED_TRACE(testing::Message() << int(c.gain) << " + " << c.d);
        EXPECT_EQ(WhiteBalanceController::correctGain(c.gain, c.d), c.expected);
    }
}

// `levelGains` rewrites the three gains in place and says whether it changed them; the table pins
// both results, with 72 and the other balanced triples left alone.
TEST(WhiteBalanceRules, LevelIteration) {
    struct Case {
        uint8_t in[3];
        uint8_t out[3];
        bool changed;
    } cases[] = {
        {{20, 20, 20}, {35, 35, 35}, true},  {{62, 40, 40}, {47, 25, 25}, true},
        {{41, 10, 10}, {46, 25, 25}, true},  {{63, 3, 10}, {48, 1, 5}, true},
        {{30, 30, 30}, {30, 30, 30}, false}, {{24, 24, 23}, {39, 39, 38}, true},  // sum 71 still raises
        {{24, 24, 24}, {24, 24, 24}, false}, {{60, 60, 60}, {60, 60, 60}, false},
    };
    for (const auto& c : cases) {
        // A copy, because `levelGains` writes into the array it is given.
        uint8_t g[3] = {c.in[0], c.in[1], c.in[2]};
        SCOPED_TRACE(testing::Message() << int(g[0]) << "," << int(g[1]) << "," << int(g[2]));
        EXPECT_EQ(WhiteBalanceController::levelGains(g), c.changed);
        EXPECT_EQ(g[0], c.out[0]);
        EXPECT_EQ(g[1], c.out[1]);
        EXPECT_EQ(g[2], c.out[2]);
    }
}

// 1000 / 2 = 500, whose low byte 0xF4 lands in bits 24-31 only when the exposure flag is set; the
// gains fill the low three bytes in index order.
TEST(WhiteBalanceRules, ResultWordCarriesLowByteOfHalfExposure) {
    const CapInfo cap = capWith(1, 2, 3, 1000);
    EXPECT_EQ(WhiteBalanceController::resultWord(cap, false), 0x030201u);
    EXPECT_EQ(WhiteBalanceController::resultWord(cap, true), 0xF4030201u);  // 500 & 0xFF
}

// Equal channel means reach the balance at once and 30 + 30 + 30 needs no levelling, so a single
// step reports the balance word and then the final word and stops the run.
TEST_F(WhiteBalanceTest, GreyScenePassesStraightToLevelAndFinishes) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Central);
    wb.start({}, recordCallback, &result);
    test::TestFrame f(16, 12);
    f.fill(100, 100, 100);
    CapInfo cap = capWith(30, 30, 30, 400);
    const ControllerStep s = wb.step(f.view(), cap);
    ASSERT_EQ(s.reports, 2);
    EXPECT_EQ(s.values[0], word(30, 30, 30));
    // 400 / 2 = 200 in the top byte of the final word.
    EXPECT_EQ(s.values[1], word(30, 30, 30) | 200u << 24);
    EXPECT_TRUE(s.finished);
    EXPECT_FALSE(wb.running());
    // The callback saw both words in order, and the result word was left holding the final one.
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{s.values[0], s.values[1]}));
    EXPECT_EQ(result, s.values[1]);
    // Central pixels were lowered by 2, the rest untouched.
    EXPECT_EQ(f.pixel(8, 6)[1], 98);
    EXPECT_EQ(f.pixel(0, 0)[1], 100);
    // A stopped controller does nothing.
    f.fill(100, 100, 100);
    EXPECT_FALSE(wb.step(f.view(), cap).reported());
    EXPECT_EQ(f.pixel(8, 6)[1], 100);
}

// `fill` takes blue, green, red, so red 20 and blue 140 drive corrections of opposite sign.
TEST_F(WhiteBalanceTest, BalanceCorrectsRedAndBlueTowardsGreen) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Central);
    wb.start({}, recordCallback, &result);
    test::TestFrame f(16, 12);
    f.fill(/*blue*/ 140, /*green*/ 100, /*red*/ 20);
    CapInfo cap = capWith(30, 30, 30);
    const ControllerStep s = wb.step(f.view(), cap);
    EXPECT_FALSE(s.reported());
    // Gain 0 follows the red mean and gain 2 the blue mean, each corrected by (green mean minus
    // channel mean) / 8.
    EXPECT_EQ(cap.Gain[0], 40);  // (100 - 20) / 8 = 10
    EXPECT_EQ(cap.Gain[1], 30);
    EXPECT_EQ(cap.Gain[2], 25);  // (100 - 140) / 8 = -5
    EXPECT_EQ(wb.balanceIterations(), 1u);
    EXPECT_TRUE(g_calls.empty());
    // A difference below 8 rounds toward zero on both sides.
    f.fill(107, 100, 93);
    cap = capWith(30, 30, 30);
    const ControllerStep quiet = wb.step(f.view(), cap);
    EXPECT_EQ(quiet.reports, 2);
    EXPECT_EQ(wb.balanceIterations(), 0u);
}

// The scene stays the same while gain 0 climbs 30, 40, 50, 60 and is then held at 63, so only the
// iteration bound can end the balance stage.
TEST_F(WhiteBalanceTest, CentralBalanceGivesUpAfterTwentyOneCorrections) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Central);
    // A null result word: the controller still calls back, but has nowhere to write.
    wb.start({}, recordCallback, nullptr);
    test::TestFrame f(16, 12);
    CapInfo cap = capWith(30, 30, 30);
    for (int i = 0; i < 21; ++i) {
        f.fill(100, 100, 20);  // the scene never follows the gains
        ASSERT_FALSE(wb.step(f.view(), cap).reported()) << "step " << i;
        ASSERT_LE(cap.Gain[0], 63);
    }
    EXPECT_EQ(cap.Gain[0], 63);
    f.fill(100, 100, 20);
    const ControllerStep s = wb.step(f.view(), cap);
    ASSERT_TRUE(s.reported());
    EXPECT_EQ(s.values[0], word(63, 30, 30));
    EXPECT_EQ(wb.balanceIterations(), 0u);
    // The callback got a null word pointer and nothing was written.
    ASSERT_FALSE(g_pointers.empty());
    EXPECT_EQ(g_pointers[0], nullptr);
    // After the give-up report the level stage lowers gain 0 from 63 to 48, so the run has not
    // finished yet.
    EXPECT_EQ(s.reports, 1);  // 63 + 30 + 30 needs a level change, the run goes on
    EXPECT_EQ(cap.Gain[0], 48);
    EXPECT_TRUE(wb.running());
}

// In this case a level iteration follows eleven steps, ten corrections and the reporting step,
// which gives 15 × 11 steps in all.
TEST_F(WhiteBalanceTest, RegionLevelStageGivesUpAfterFifteenIterations) {
    // A black selection against white targets: every balance stage runs into
    // its ten-step bound with the gains pinned at 63, and every level
    // iteration pulls them back, so only the level bound ends the run.
    WhiteBalanceController wb(WhiteBalanceController::Area::Selected);
    wb.configure({255, 255, 255}, recordCallback, &result);
    wb.startRegion({1, 1, 9, 7});
    test::TestFrame f(12, 10);
    CapInfo cap = capWith(30, 30, 30, 600);
    int steps = 0;
    ControllerStep last;
    // The step cap stops the loop if the run never ends; the frame is refilled each time because
    // marking changes it.
    while (wb.running() && steps < 1000) {
        f.fill(0, 0, 0);
        last = wb.step(f.view(), cap);
        ++steps;
        // Gains must stay within 1..63 at every step, not only at the end.
        ASSERT_GE(cap.Gain[0], 1);
        ASSERT_LE(cap.Gain[0], 63);
    }
    EXPECT_EQ(steps, 15 * 11);
    EXPECT_TRUE(last.finished);
    EXPECT_EQ(g_calls.size(), 16u);  // fifteen balance reports and the final one
    // 600 / 2 = 300, whose low byte goes in the top byte of the final word.
    EXPECT_EQ(last.value(), word(48, 48, 48) | (300u & 0xFF) << 24);
    EXPECT_EQ(result, last.value());
    EXPECT_EQ(wb.levelIterations(), 0u);
    // The selection was marked by 20.
    EXPECT_EQ(f.pixel(1, 8)[0], 0);
    EXPECT_EQ(f.pixel(1, 2)[0], uint8_t(-20));
}

// With targets the corrections are (target minus channel mean) / 8 instead of using the green mean
// as reference.
TEST_F(WhiteBalanceTest, RegionMovesAllThreeGainsTowardsTheTargets) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Selected);
    wb.configure({180, 100, 60}, recordCallback, &result);
    wb.startRegion({0, 0, 12, 10});
    test::TestFrame f(12, 10);
    f.fill(/*blue*/ 100, /*green*/ 100, /*red*/ 100);
    CapInfo cap = capWith(30, 30, 30);
    EXPECT_FALSE(wb.step(f.view(), cap).reported());
    EXPECT_EQ(cap.Gain[0], 40);  // (180 - 100) / 8
    EXPECT_EQ(cap.Gain[1], 30);
    EXPECT_EQ(cap.Gain[2], 25);  // (60 - 100) / 8
    // Once the means sit on the targets the balance is reported.
    f.fill(60, 100, 180);
    const ControllerStep s = wb.step(f.view(), cap);
    ASSERT_TRUE(s.reported());
    EXPECT_EQ(s.values[0], word(40, 30, 25));
}

// A selection with no area gives nothing to measure, so the run goes straight to the level check
// and the final word.
TEST_F(WhiteBalanceTest, EmptySelectionSkipsTheBalanceReport) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Selected);
    wb.configure({}, recordCallback, &result);
    wb.startRegion({5, 1, 5, 8});
    test::TestFrame f(12, 10);
    f.fill(0, 0, 0);
    CapInfo cap = capWith(30, 30, 30, 10);
    const ControllerStep s = wb.step(f.view(), cap);
    ASSERT_EQ(s.reports, 1);
    EXPECT_TRUE(s.finished);
    // An exposure of 10 halves to 5 in the top byte.
    EXPECT_EQ(s.value(), word(30, 30, 30) | 5u << 24);
    EXPECT_EQ(f.pixel(5, 5)[0], 0);  // nothing measured, nothing marked
}

// `stop` pauses the run without clearing the iteration counter, and `start()` with no arguments
// resumes it.
TEST_F(WhiteBalanceTest, StopAndRestartKeepTheCounters) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Central);
    wb.start({}, nullptr, nullptr);
    test::TestFrame f(16, 12);
    CapInfo cap = capWith(30, 30, 30);
    for (int i = 0; i < 3; ++i) {
        f.fill(100, 100, 20);
        wb.step(f.view(), cap);
    }
    wb.stop();
    f.fill(100, 100, 20);
    // A stopped controller neither counts nor reports.
    EXPECT_FALSE(wb.step(f.view(), cap).reported());
    EXPECT_EQ(wb.balanceIterations(), 3u);
    wb.start();
    f.fill(100, 100, 20);
    wb.step(f.view(), cap);
    EXPECT_EQ(wb.balanceIterations(), 4u);
}

// A frame whose byte size is too small for its stride and height is skipped outright: no gains
// change and the run keeps going.
TEST_F(WhiteBalanceTest, TooSmallOrShortFramesAreNotMeasured) {
    WhiteBalanceController wb(WhiteBalanceController::Area::Central);
    wb.start({}, recordCallback, &result);
    test::TestFrame f(16, 12);
    f.fill(100, 100, 20);
    CapInfo cap = capWith(30, 30, 30);
    RgbFrame truncated = f.view();
    // 100 bytes short of stride × height.
    truncated.size -= 100;
    EXPECT_FALSE(wb.step(truncated, cap).reported());
    EXPECT_EQ(cap.Gain[0], 30);
    EXPECT_TRUE(wb.running());
    // A 3x3 frame has no central area: the balance counts as reached silently.
    test::TestFrame tiny(3, 3);
    tiny.fill(0, 200, 0);
    const ControllerStep s = wb.step(tiny.view(), cap);
    EXPECT_EQ(s.reports, 1);
    EXPECT_TRUE(s.finished);
}

// Increments the word after the controller has written it, so the final value shows that a write
// happened and that the callback ran.
void countingCallback(uint32_t* result) {
    if (result != nullptr) ++*result;
}

// The application thread rewrites settings, the word pointer and the region while the main thread
// steps frames, and gains must stay within 1..63 throughout.
TEST(WhiteBalanceThreads, SettingsChangeWhileTheCaptureThreadSteps) {
    // The application thread reconfigures and restarts while frames are
    // stepped; under the thread sanitizer this shows the hand-over is clean.
    WhiteBalanceController wb(WhiteBalanceController::Area::Selected);
    uint32_t wordA = 0;
    uint32_t wordB = 0;
    // Atomic because the stepping loop polls it while the other thread sets it.
    std::atomic<bool> appDone{false};
    std::thread app([&] {
        for (int i = 0; i < 2000; ++i) {
            // Alternates between two result words so the pointer itself changes between calls.
            wb.configure({uint8_t(i), 200, 50}, countingCallback, (i & 1) ? &wordA : &wordB);
            wb.startRegion({i % 12, 0, 12 - i % 12, 10});
            // Every seventh round also stops the run, so stepping sees both running and stopped
            // states.
            if (i % 7 == 0) wb.stop();
        }
        appDone = true;
    });
    test::TestFrame f(12, 10);
    CapInfo cap = capWith(30, 30, 30);
    // Channel values vary per step so that the balance keeps being corrected.
    for (int i = 0; !appDone.load(); ++i) {
        f.fill(uint8_t(i), 100, uint8_t(255 - i));
        wb.step(f.view(), cap);
        for (uint8_t g : cap.Gain) {
            ASSERT_GE(g, 1);
            ASSERT_LE(g, 63);
        }
    }
    app.join();
    // Afterwards the controller still runs to the end with the last settings.
    uint32_t word = 0;
    // A final uninterrupted run with settings that are easy to meet shows the controller recovers
    // its state after the contention.
    wb.configure({100, 100, 100}, countingCallback, &word);
    wb.startRegion({0, 0, 12, 10});
    for (int i = 0; i < 1000 && wb.running(); ++i) {
        f.fill(100, 100, 100);
        wb.step(f.view(), cap);
    }
    EXPECT_FALSE(wb.running());
    // Only the low 24 bits are compared, because the top byte holds exposure; the +1 is the
    // callback's increment after the controller's write.
    EXPECT_EQ(word & 0xFFFFFFu, (WhiteBalanceController::resultWord(cap, false) + 1) & 0xFFFFFFu);
}

}  // namespace
}  // namespace tarn::imaging
