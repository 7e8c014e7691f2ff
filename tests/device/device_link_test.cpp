// The device link against the in-process camera simulator.
#include "device/device_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <cstring>
#include "device/frame_fixups.h"
#include "device/sim_transport.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace tarn::device {
namespace {

using sim::Fault;
using sim::SimOptions;
using sim::Simulator;
using sim::SlotConfig;

// Each call builds an independent link with its own transport on the simulator's directory, so
// several links compete for cameras as separate clients would.
std::unique_ptr<DeviceLink> linkTo(const Simulator& s) {
    return std::make_unique<DeviceLink>(std::make_unique<SimTransport>(s.dir()));
}

// With exposure 10 the exposure line that repairReadout rewrites is row 220 (22 times 10), which
// the frame request test checks.
WireCapInfo window(uint32_t w, uint32_t h) {
    WireCapInfo c;
    c.width = w;
    c.height = h;
    c.horizontalOffset = 200;
    c.verticalOffset = 100;
    c.exposure = 10;
    c.gain = {16, 16, 16};
    return c;
}

// Slots 2 and 5 are served: count() leaves out held cameras while the ordinal from open() still
// counts them, so the second link gets ordinal 1 even though only one camera was free.
TEST(DeviceLinkOpen, TakesFirstFreeCameraAndCountsHeldOnesInTheOrdinal) {
    Simulator s(test::simSlots({{.slot = 2, .serial = "CAM-TWO"}, {.slot = 5, .serial = "CAM-FIVE"}}));
    auto first = linkTo(s);
    auto second = linkTo(s);
    auto third = linkTo(s);
    uint32_t ordinal = 99;

    EXPECT_EQ(second->count(), 2u);
    ASSERT_EQ(first->open(ordinal), kLinkOk);
    EXPECT_EQ(ordinal, 0u);
    EXPECT_EQ(first->serial(), "CAM-TWO");
    EXPECT_EQ(second->count(), 1u) << "a held camera is not counted";

    ASSERT_EQ(second->open(ordinal), kLinkOk);
    EXPECT_EQ(ordinal, 1u) << "slot 2 is held but still counts toward the ordinal";
    EXPECT_EQ(second->serial(), "CAM-FIVE");
    EXPECT_EQ(third->count(), 0u);

    // A failed open leaves the ordinal argument untouched, hence the sentinel 77.
    ordinal = 77;
    EXPECT_EQ(third->open(ordinal), kLinkNoCamera);
    EXPECT_EQ(ordinal, 77u);
    EXPECT_FALSE(third->isOpen());

    // Opening an already open link is refused and keeps its current camera; closing twice is
    // harmless.
    EXPECT_EQ(first->open(ordinal), kLinkAlreadyOpen);
    EXPECT_EQ(first->serial(), "CAM-TWO");
    first->close();
    first->close();
    EXPECT_EQ(third->open(ordinal), kLinkOk) << "closing frees the camera at once";
    EXPECT_EQ(ordinal, 0u);
}

TEST(DeviceLinkOpen, ForeignVendorIsSkippedAndNotCounted) {
    // The vendor 0x1234 slot is neither counted nor given an ordinal, so slot 3 becomes ordinal 0.
    Simulator s(test::simSlots({{.slot = 1, .vendor = 0x1234}, {.slot = 3}}));
    auto probe = linkTo(s);
    EXPECT_EQ(probe->count(), 1u);
    auto link = linkTo(s);
    uint32_t ordinal = 9;
    ASSERT_EQ(link->open(ordinal), kLinkOk);
    EXPECT_EQ(ordinal, 0u);
    EXPECT_EQ(probe->count(), 0u);
}

TEST(DeviceLinkOpen, NoCamera) {
    Simulator s(test::simSlots({{.slot = 0, .vendor = 0x0001}}));
    auto link = linkTo(s);
    uint32_t ordinal = 0;
    EXPECT_EQ(link->open(ordinal), kLinkNoCamera);
    EXPECT_EQ(link->count(), 0u);
    uint32_t answer = 0;
    // Requests on a link that never opened report kLinkNotOpen rather than a transfer error.
    EXPECT_EQ(link->bitOperation(0, answer), kLinkNotOpen);
    std::vector<uint8_t> frame(64);
    EXPECT_EQ(link->frameRequest(window(8, 8), frame.data(), 0), kLinkNotOpen);
}

// The 9-character serial comes back in full, a 45-character serial comes back cut to 39
// characters, and an empty one stays empty.
TEST(DeviceLinkOpen, SerialLengths) {
    const struct {
        std::string serial;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"ABCDEFGHI", "ABCDEFGHI"},  // descriptor length 20: 9 characters
        {std::string(45, 'S'), std::string(39, 'S')},
    };
    for (const auto& c : cases) {
        Simulator s(test::simSlots({{.slot = 0, .serial = c.serial}}));
        auto link = linkTo(s);
        uint32_t ordinal = 0;
        ASSERT_EQ(link->open(ordinal), kLinkOk);
        EXPECT_EQ(link->serial(), c.expected);
    }
}

// Every fixture test starts with the single slot-0 camera open; a failed open in SetUp skips the
// test body.
struct LinkFixture : ::testing::Test {
    Simulator sim{test::simSlots({{.slot = 0}})};
    std::unique_ptr<DeviceLink> link = linkTo(sim);
    void SetUp() override {
        uint32_t ordinal = 0;
        ASSERT_EQ(link->open(ordinal), kLinkOk);
    }
    // Prefilling with 0xEE makes bytes the link never writes stand out; the buffer is exactly
    // width times height.
    int grab(const WireCapInfo& c, std::vector<uint8_t>& frame, unsigned timeoutMs = 0) {
        frame.assign(std::size_t(c.width) * c.height, 0xEE);
        return link->frameRequest(c, frame.data(), timeoutMs);
    }
};

TEST_F(LinkFixture, FrameRequestSendsTheCommandAndRepairsTheFrame) {
    // Gains 33, 48 and 63 must reach the wire as 0x51, 0x60 and 0x67 through DeviceLink::wireGain,
    // and the command carries size 641 × 480 with major 14, minor 1.
    WireCapInfo c = window(641, 480);
    c.gain = {33, 48, 63};
    c.control = 0x40;
    std::vector<uint8_t> frame;
    ASSERT_EQ(grab(c, frame), kLinkOk);

    const auto cmd = sim.lastCommand(0);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->size, 641u * 480u);
    EXPECT_EQ(cmd->commandMaj, 14);
    EXPECT_EQ(cmd->commandMin, 1u);
    EXPECT_EQ(cmd->capInfo.gain, (std::array<uint8_t, 3>{0x51, 0x60, 0x67}));
    EXPECT_EQ(cmd->capInfo.control, 0x40);
    EXPECT_EQ(cmd->capInfo.width, 641u);

    // Rows are 641 bytes: row 0 is rebuilt from row 2, row 220 is the rounded-down mean of rows
    // 218 and 222, and every row but the last ends with a copy of column 638.
    auto row = [&](uint32_t r) { return std::vector<uint8_t>(frame.begin() + r * 641, frame.begin() + (r + 1) * 641); };
    EXPECT_EQ(row(0), row(2));
    for (uint32_t c2 = 0; c2 < 641; ++c2)
        EXPECT_EQ(frame[220 * 641 + c2], (unsigned(frame[218 * 641 + c2]) + frame[222 * 641 + c2]) / 2);
    for (uint32_t r = 0; r + 1 < 480; ++r) ASSERT_EQ(frame[r * 641 + 640], frame[r * 641 + 638]);
}

TEST_F(LinkFixture, OrientationBitDeliversTheTransposedFrame) {
    sim.setDark(0, true);  // dark frames are the same every time: hot pixels only
    WireCapInfo c = window(320, 200);
    c.horizontalOffset = 0;
    c.verticalOffset = 0;
    std::vector<uint8_t> upright, turned;
    ASSERT_EQ(grab(c, upright), kLinkOk);
    // Control bit 0x80 asks for the transposed frame, which is compared against transposeFrame
    // applied to the upright 320 by 200 capture.
    c.control = 0x80;
    ASSERT_EQ(grab(c, turned), kLinkOk);
    std::vector<uint8_t> expected(upright.size());
    transposeFrame(upright.data(), 320, 200, expected.data());
    // Dark frames differ only by a little sensor noise; the hot pixels must line up.
    std::size_t mismatches = 0;
    // A difference above 16 counts as a mismatch, allowing for noise while still catching a
    // misplaced hot pixel.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::abs(int(expected[i]) - int(turned[i])) > 16) ++mismatches;
    EXPECT_LE(mismatches, 1u) << "only the never-repaired last byte may differ";
    EXPECT_NE(std::count_if(upright.begin(), upright.end(), [](uint8_t b) { return b > 128; }), 0)
        << "the dark frame shows hot pixels, so the comparison means something";
}

TEST_F(LinkFixture, FaultsGiveTheirStatusAndTheLinkRecovers) {
    using Clock = std::chrono::steady_clock;
    const struct {
        Fault fault;
        int status;
    } cases[] = {
        {Fault::NoAnswer, kLinkTransferFailed},
        {Fault::WrongSize, kLinkSizeMismatch},
        {Fault::ShortData, kLinkTransferFailed},
    };
    std::vector<uint8_t> frame;
    const WireCapInfo c = window(64, 48);
    // Each fault gets a 300 ms time-out, must end within 2.9 s with its own status, and clearing
    // it must let the next grab succeed without reopening.
    for (const auto& k : cases) {
        sim.setFault(0, k.fault);
        const auto t0 = Clock::now();
        EXPECT_EQ(grab(c, frame, 300), k.status) << sim::faultName(k.fault);
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2900)) << "bounded by the time-outs";
        sim.setFault(0, Fault::None);
        EXPECT_EQ(grab(c, frame), kLinkOk) << "after " << sim::faultName(k.fault);
    }
}

// A time-out of 0 selects the default wait, which the bounds place between 1.9 and 4 seconds;
// bitOperation also fails while the camera stays silent.
TEST_F(LinkFixture, ASilentCameraCostsTheDefaultTimeOut) {
    sim.setFault(0, Fault::NoAnswer);
    std::vector<uint8_t> frame;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(grab(window(16, 16), frame), kLinkTransferFailed);
    const auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(spent, std::chrono::milliseconds(1900));
    EXPECT_LT(spent, std::chrono::milliseconds(4000));
    uint32_t answer = 0;
    EXPECT_EQ(link->bitOperation(0, answer), kLinkTransferFailed);
}

TEST_F(LinkFixture, UnplugAndReplug) {
    std::vector<uint8_t> frame;
    const WireCapInfo c = window(64, 48);
    // After unplugging, a grab still fails as a transfer error, but a failed reopen leaves the
    // link closed, so the next grab reports kLinkNotOpen.
    sim.unplug(0);
    EXPECT_EQ(grab(c, frame), kLinkTransferFailed);
    EXPECT_EQ(link->reopen(), kLinkNoCamera);
    EXPECT_EQ(grab(c, frame), kLinkNotOpen);
    sim.replug(0);
    EXPECT_EQ(link->reopen(), kLinkOk);
    EXPECT_EQ(grab(c, frame), kLinkOk);
}

// With the trigger level high, the cases show triggered set only when bit 0 of the status word is
// set and bit 1 clear; every external request also sets bit 0 of mode in the command.
TEST_F(LinkFixture, ExternalTriggerFlagFollowsTheStatusWord) {
    const struct {
        uint16_t word;
        bool triggered;
    } cases[] = {{3, false}, {1, true}, {5, true}, {0, false}};
    std::vector<uint8_t> frame(64 * 48);
    sim.setTriggerLevel(0, true);
    for (const auto& k : cases) {
        sim.setStatusWord(0, k.word);
        // Starting from the opposite value proves the call writes the flag.
        bool triggered = !k.triggered;
        ASSERT_EQ(link->externalFrameRequest(window(64, 48), frame.data(), 1000, triggered), kLinkOk);
        EXPECT_EQ(triggered, k.triggered) << "status word " << k.word;
        EXPECT_EQ(sim.lastCommand(0)->capInfo.mode & 1, 1u);
    }
}

TEST_F(LinkFixture, ExternalFrameWaitsForTheTrigger) {
    std::vector<uint8_t> frame(64 * 48);
    bool triggered = true;
    // Without the trigger level the 200 ms wait runs out, and the flag is cleared even on failure.
    EXPECT_EQ(link->externalFrameRequest(window(64, 48), frame.data(), 200, triggered), kLinkTransferFailed);
    EXPECT_FALSE(triggered);
    sim.setTriggerLevel(0, true);
    EXPECT_EQ(link->externalFrameRequest(window(64, 48), frame.data(), 1000, triggered), kLinkOk);
    EXPECT_TRUE(triggered);
}

TEST_F(LinkFixture, BitOperationAnswersTheStatusWordUnsigned) {
    uint32_t answer = 0;
    sim.setTriggerLevel(0, true);
    // The argument -5 travels in the command's status field with size 44 and minor code 4; the
    // answer carries the status word, bit 0 being the trigger level.
    ASSERT_EQ(link->bitOperation(-5, answer), kLinkOk);
    EXPECT_EQ(answer & 1, 1u) << "bit 0 is the trigger level";
    const auto cmd = sim.lastCommand(0);
    EXPECT_EQ(cmd->size, 44u);
    EXPECT_EQ(cmd->commandMin, 4u);
    EXPECT_EQ(cmd->status, -5);
    // 0xFFFF must come back as 65535, not sign-extended.
    sim.setStatusWord(0, 0xFFFF);
    ASSERT_EQ(link->bitOperation(0, answer), kLinkOk);
    EXPECT_EQ(answer, 65535u);
}

TEST_F(LinkFixture, RefusesFrameSizesOutsideTheBuffers) {
    std::vector<uint8_t> frame(16);
    // Zero width, 2048 by 1537, a 65536 by 65536 request whose product wraps to 0 in 32 bits, and
    // a null buffer are all refused with kLinkBadRequest.
    EXPECT_EQ(link->frameRequest(window(0, 480), frame.data(), 0), kLinkBadRequest);
    EXPECT_EQ(link->frameRequest(window(2048, 1537), frame.data(), 0), kLinkBadRequest);
    EXPECT_EQ(link->frameRequest(window(65536, 65536), frame.data(), 0), kLinkBadRequest) << "product wraps in 32 bits";
    EXPECT_EQ(link->frameRequest(window(4, 4), nullptr, 0), kLinkBadRequest);
}

}  // namespace
}  // namespace tarn::device
