/*
 * Runs the simulator in-process and talks to its slot sockets through SimClient. The fixture
 * serves slot 0 as the camera and slot 3 as a device of another vendor, unthrottled, with a 400 ms
 * delay for the Slow fault. Tests drive the device from both sides: protocol requests on the
 * socket, and direct calls on the Simulator for faults, trigger level, status word, dark frames
 * and plugging. Two tests build their own Simulator to check throttling and the ownership of the
 * socket folder.
 */
#include "simulator.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sim_client.h"

namespace tarn::sim {
namespace {

using test::SimClient;
using Clock = std::chrono::steady_clock;
namespace sp = tarn::simproto;

constexpr int kForeign = 3;

class CamsimServer : public testing::Test {
protected:
    // slowDelayMs of 400 is the delay that SlowAnswersArriveLate and the Slow fault case rely on.
    static SimOptions options() {
        SimOptions o;
        o.slots = {{0, device::kCameraVendorId, "QN2SIM0000"}, {kForeign, 0x1234, "OTHER"}};
        o.unthrottled = true;
        o.slowDelayMs = 400;
        return o;
    }
    CamsimServer() : sim_(options()) {}

    // Uses EXPECT, so a failed connect or claim still returns a client and the calling test
    // carries on.
    SimClient claimed(int slot = 0) {
        SimClient c(sim_.socketPath(slot));
        EXPECT_TRUE(c.connected());
        EXPECT_TRUE(c.claim());
        return c;
    }

    Simulator sim_;
};

SimOptions inDir(const std::string& dir) {
    SimOptions o;
    o.dir = dir;
    return o;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat also counts a socket file left behind with nothing serving it.
    return ::lstat(path.c_str(), &st) == 0;
}

// True when nothing at all arrives on the socket within the time.
bool silent(const SimClient& c, int ms) {
    pollfd p{c.fd(), POLLIN, 0};
    // poll returns 0 only when the time runs out; data or a hang-up count as activity.
    return ::poll(&p, 1, ms) == 0;
}

TEST_F(CamsimServer, DescribesTheDevice) {
    SimClient c(sim_.socketPath(0));
    ASSERT_TRUE(c.connected());
    auto d = c.request(sp::kDescriptor);
    ASSERT_TRUE(d);
    // The device descriptor here is 8 bytes: vendor ID at offset 0 and 0x0409 at offset 6.
    ASSERT_EQ(d->payload.size(), 8u);
    EXPECT_EQ(device::getU16(&d->payload[0]), 0x8088);
    EXPECT_EQ(device::getU16(&d->payload[6]), 0x0409);

    // Serial string descriptor: length 22, type 3, then "QN2SIM0000" in little-endian UTF-16.
    const std::vector<uint8_t> serial = {22, 3,   'Q', 0,   'N', 0,   '2', 0,   'S', 0,   'I',
                                         0,  'M', 0,   '0', 0,   '0', 0,   '0', 0,   '0', 0};
    EXPECT_EQ(c.stringDescriptor(3), serial);
    // Index 0 returns the language list, holding 0x0409 alone.
    EXPECT_EQ(c.stringDescriptor(0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    EXPECT_FALSE(c.stringDescriptor(7));  // stalls

    SimClient foreign(sim_.socketPath(kForeign));
    d = foreign.request(sp::kDescriptor);
    ASSERT_TRUE(d);
    EXPECT_EQ(device::getU16(&d->payload[0]), 0x1234);
}

// A claim holds until its connection closes. While it holds, another connection's claim fails, its
// bulk-out replies 1 and its bulk-in reports status 1.
TEST_F(CamsimServer, ClaimIsExclusiveAndEndsWithTheConnection) {
    auto a = std::make_unique<SimClient>(sim_.socketPath(0));
    SimClient b(sim_.socketPath(0));
    ASSERT_TRUE(a->claim());
    EXPECT_TRUE(a->claim());  // again on the same connection
    EXPECT_FALSE(b.claim());
    EXPECT_EQ(b.bulkOut(SimClient::frameRequest(64, 64)), 1u);
    auto in = b.bulkIn(64, 1000);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->header.arg1, 1u);
    EXPECT_TRUE(SimClient(sim_.socketPath(kForeign)).claim());  // other slots are independent

    // Destroying the client closes its socket, and the simulator must release the claim with no
    // further message.
    a.reset();  // closing releases the claim at once
    EXPECT_TRUE(b.claim());
    auto f = b.fetch(SimClient::frameRequest(64, 64));
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->data->size(), 64u * 64u);
}

TEST_F(CamsimServer, AnswersFrameRequestsWithExactlySizeBytes) {
    auto c = claimed();
    struct Case {
        uint32_t w, h;
    } cases[] = {{2048, 1536}, {641, 480}, {1, 1}};
    uint64_t served = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        // Exposure 10 with control 0x18, the f = 2 setting. The cases include an odd width and a
        // single sample; each fetch must advance framesServed by one.
        const auto cmd = SimClient::frameRequest(k.w, k.h, 10, 0x18);
        auto f = c.fetch(cmd);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->response.size, k.w * k.h);
        EXPECT_EQ(f->response.statusMaj, 0);
        ASSERT_TRUE(f->data);
        EXPECT_EQ(f->data->size(), k.w * k.h);
        EXPECT_EQ(sim_.lastCommand(0), cmd);
        EXPECT_EQ(sim_.framesServed(0), ++served);
    }
}

// A zero size and a window wider than the sensor both get response size 0. A 200 ms bulk-in then
// proves no data phase follows, and a normal frame afterwards must still work.
TEST_F(CamsimServer, ImpossibleSizesGetSizeZeroAndNoData) {
    auto c = claimed();
    auto zero = SimClient::frameRequest(640, 480);
    zero.size = 0;
    for (const auto& cmd : {zero, SimClient::frameRequest(4096, 1024)}) {
        auto f = c.fetch(cmd);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->response.size, 0u);
        EXPECT_FALSE(c.bulkIn(512, 200)) << "no data phase follows";
    }
    auto f = c.fetch(SimClient::frameRequest(320, 240));
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->data->size(), 320u * 240u);
}

// statusMaj of a bit operation reports the trigger level as 0 or 1, unless a status word is set;
// clearing it with nullopt restores the level. The command's value is recorded each time.
TEST_F(CamsimServer, BitOperationAnswersTheTriggerInput) {
    auto c = claimed();
    auto answer = [&](int32_t value) {
        auto f = c.fetch(SimClient::bitOperation(value));
        EXPECT_TRUE(f);
        EXPECT_FALSE(c.bulkIn(512, 100)) << "no data phase follows";
        return f ? f->response.statusMaj : -1;
    };
    EXPECT_EQ(answer(0x55), 0);
    EXPECT_EQ(sim_.lastCommand(0)->status, 0x55);
    sim_.setTriggerLevel(0, true);
    EXPECT_EQ(answer(0), 1);
    sim_.setStatusWord(0, 0xFFFF);
    EXPECT_EQ(answer(-1), 0xFFFF);
    EXPECT_EQ(sim_.lastCommand(0)->status, -1);
    sim_.setStatusWord(0, std::nullopt);
    EXPECT_EQ(answer(0), 1);
}

TEST_F(CamsimServer, FaultsShowAndTheNextRequestIsClean) {
    auto c = claimed();
    const auto first = SimClient::frameRequest(640, 480);
    const auto next = SimClient::frameRequest(320, 240);
    for (Fault fault : {Fault::NoAnswer, Fault::WrongSize, Fault::ShortData, Fault::Slow}) {
        SCOPED_TRACE(faultName(fault).data());
        // Each round sets one fault for the first command, then clears it and fetches another. A
        // 250 ms bulk-in is shorter than the 400 ms slow delay, so Slow shows as no answer, just
        // as NoAnswer does.
        sim_.setFault(0, fault);
        ASSERT_EQ(c.bulkOut(first), 0u);
        auto r = c.bulkIn(64, 250);
        switch (fault) {
            case Fault::NoAnswer:
            case Fault::Slow:
                EXPECT_FALSE(r);
                break;
            case Fault::WrongSize:
                ASSERT_TRUE(r);
                EXPECT_NE(device::getU32(r->payload.data()), first.size);
                break;
            case Fault::ShortData: {
                ASSERT_TRUE(r);
                EXPECT_EQ(device::getU32(r->payload.data()), first.size);
                auto d = c.bulkIn(first.size, 1000);
                ASSERT_TRUE(d);
                EXPECT_LT(d->payload.size(), first.size);
                break;
            }
            default:
                break;
        }
        // Whatever the camera still held belongs to the old command.
        sim_.setFault(0, Fault::None);
        auto f = c.fetch(next);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->response.size, next.size);
        ASSERT_TRUE(f->data);
        EXPECT_EQ(f->data->size(), next.size);
        // After Slow, 600 ms of silence covers the 400 ms delay, so a late answer to the cancelled
        // first command would be seen.
        EXPECT_TRUE(silent(c, fault == Fault::Slow ? 600 : 50)) << "nothing stale follows";
    }
}

TEST_F(CamsimServer, SlowAnswersArriveLate) {
    auto c = claimed();
    sim_.setFault(0, Fault::Slow);
    const auto t0 = Clock::now();
    auto f = c.fetch(SimClient::frameRequest(64, 64), 3000);
    ASSERT_TRUE(f && f->data);
    // Both the response and the data are delayed, so at least 2 × 400 ms must pass.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(2 * 400));  // the response and the data each wait
}

// Mode 1 makes the frame wait for a rising trigger. Afterwards its response must have bit 0 of
// statusMaj set and carry the full size and data.
TEST_F(CamsimServer, TriggeredFrameWaitsForARiseAndReportsIt) {
    auto c = claimed();
    const auto cmd = SimClient::frameRequest(160, 120, 100, 0, 1);
    ASSERT_EQ(c.bulkOut(cmd), 0u);
    EXPECT_FALSE(c.bulkIn(64, 250)) << "no trigger yet";

    // A pending bulk-in that was cancelled gets nothing when the trigger comes.
    const uint32_t seq = c.startBulkIn(64);
    c.send(sp::kCancel, seq);
    ASSERT_TRUE(c.request(sp::kDescriptor)) << "the camera has taken the cancel";
    sim_.setTriggerLevel(0, true);
    // Raising and dropping the level at once must still release the waiting frame. The 150 ms of
    // silence shows that the cancelled bulk-in got nothing.
    sim_.setTriggerLevel(0, false);  // a short pulse is enough
    EXPECT_TRUE(silent(c, 150));

    auto r = c.bulkIn(64, 1000);
    ASSERT_TRUE(r);
    const auto resp = device::decodeResponse(std::span<const uint8_t, 64>(r->payload.data(), 64));
    EXPECT_EQ(resp.statusMaj & 3, 1);
    EXPECT_EQ(resp.size, cmd.size);
    auto d = c.bulkIn(cmd.size, 1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->payload.size(), cmd.size);

    // Ordinary frames report the level in bit 0.
    for (bool level : {true, false}) {
        sim_.setTriggerLevel(0, level);
        auto f = c.fetch(SimClient::frameRequest(64, 64));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->response.statusMaj, level ? 1 : 0);
    }
}

TEST_F(CamsimServer, UnplugDropsConnectionsAndReplugServesAgain) {
    auto c = claimed();
    auto other = claimed(kForeign);
    // Unplug must close open connections, remove the socket file and refuse new connects, while
    // slot 3 keeps serving.
    sim_.unplug(0);
    EXPECT_FALSE(sim_.plugged(0));
    EXPECT_TRUE(c.closedByPeer(1000));
    EXPECT_FALSE(exists(sim_.socketPath(0)));
    EXPECT_FALSE(SimClient(sim_.socketPath(0)).connected());
    auto f = other.fetch(SimClient::frameRequest(64, 64));
    EXPECT_TRUE(f && f->data) << "the other slot keeps serving";

    sim_.replug(0);
    auto again = claimed();
    f = again.fetch(SimClient::frameRequest(64, 64));
    EXPECT_TRUE(f && f->data);
}

// Each malformed header goes to its own connection: an unknown type, a reply type, or a payload
// over kMaxPayload. Each must close only that connection. A stuck peer with a pending full frame
// must not keep slot 3 from delivering one.
TEST_F(CamsimServer, GarbageClosesOnlyThatConnection) {
    // A claimed peer that asked for a full frame and never reads it.
    auto stuck = claimed();
    ASSERT_EQ(stuck.bulkOut(SimClient::frameRequest(2048, 1536)), 0u);
    stuck.startBulkIn(64);
    stuck.startBulkIn(3145728);

    struct Case {
        const char* name;
        uint32_t type, length;
    } cases[] = {{"unknown type", 99, 0},
                 {"a reply", sp::kClaim | sp::kReply, 0},
                 {"huge length", sp::kBulkOut, sp::kMaxPayload + 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SimClient bad(sim_.socketPath(0));
        uint8_t head[sp::kHeaderSize];
        sp::encodeHeader({k.type, 0, 0, k.length}, head);
        ASSERT_EQ(sp::sendAll(bad.fd(), head, sizeof head), long(sizeof head));
        EXPECT_TRUE(bad.closedByPeer(1000));
    }
    SimClient good(sim_.socketPath(kForeign));
    ASSERT_TRUE(good.claim());
    auto f = good.fetch(SimClient::frameRequest(2048, 1536));
    EXPECT_TRUE(f && f->data);
}

TEST_F(CamsimServer, SlotsServeConcurrently) {
    // Each thread fetches 20 frames on its own slot. Meanwhile the main thread toggles dark mode
    // and the trigger, so served counts must come out at exactly 20 per slot.
    auto run = [this](int slot) {
        auto c = claimed(slot);
        for (int i = 0; i < 20; ++i) {
            auto f = c.fetch(SimClient::frameRequest(640, 480, 50 + i));
            ASSERT_TRUE(f && f->data);
            ASSERT_EQ(f->data->size(), 640u * 480u);
        }
    };
    std::thread a(run, 0), b(run, kForeign);
    for (int i = 0; i < 50; ++i) {
        sim_.setDark(i % 2 ? 0 : kForeign, i % 3 == 0);
        sim_.setTriggerLevel(0, i % 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    a.join();
    b.join();
    EXPECT_EQ(sim_.framesServed(0), 20u);
    EXPECT_EQ(sim_.framesServed(kForeign), 20u);
}

TEST(CamsimSimulator, ThrottledFramesTakeTheirTime) {
    // With default options throttling applies. 3145728 bytes at 40 MB/s take about 79 ms, hence
    // the 75 ms floor.
    Simulator sim(SimOptions{});  // 40 MB/s by default
    SimClient c(sim.socketPath(0));
    ASSERT_TRUE(c.claim());
    const auto t0 = Clock::now();
    auto f = c.fetch(SimClient::frameRequest(2048, 1536));
    ASSERT_TRUE(f && f->data);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(75));  // 3 MiB at 40 MB/s
}

// A second Simulator in the same folder must throw while the first keeps serving. A slot number of
// 9 and a 120-character folder name must also throw. When the first Simulator is destroyed its
// folder must be gone.
TEST(CamsimSimulator, OwnsItsFolderAndRefusesASocketServedElsewhere) {
    std::string dir;
    {
        Simulator a(SimOptions{});
        dir = a.dir();
        ASSERT_TRUE(exists(a.socketPath(0)));
        EXPECT_THROW(Simulator(inDir(dir)), std::runtime_error);
        EXPECT_TRUE(SimClient(a.socketPath(0)).claim()) << "the first one still serves";
        SimOptions badSlot;
        badSlot.slots = {{9}};
        EXPECT_THROW(Simulator{badSlot}, std::runtime_error);
        EXPECT_THROW(Simulator(inDir(dir + "/" + std::string(120, 'x'))), std::runtime_error);
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace tarn::sim
