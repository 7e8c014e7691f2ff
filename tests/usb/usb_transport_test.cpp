// UsbTransport against umockdev devices: libusb runs unmodified, and the
// usbdevfs ioctls it issues are answered by FakeUsbBus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/usb_transport.h"
#include "device/wire.h"
#include "fake_usb_bus.h"

namespace tarn::device {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed since t on the steady clock, truncated toward zero, used to bound how
// long a blocking read took.
long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The size field is width × height, the byte count the fake camera is expected to send as the
// frame; for example, 16 × 4 asks for 64 bytes. The exposure is a fixed value, and the tests
// compare only the command as a whole.
Block frameRequest(uint32_t width, uint32_t height) {
    CommandBlock c;
    c.size = width * height;
    c.commandMaj = kCommandMaj;
    c.commandMin = kCommandMinFrame;
    c.capInfo.width = width;
    c.capInfo.height = height;
    c.capInfo.exposure = 1234;
    return encodeCommand(c);
}

class UsbTransportTest : public ::testing::Test {
protected:
    // The bus is built and populated before UsbTransport is constructed, so the libusb context it
    // creates sees all four devices. Three devices carry the camera vendor ID and one does not.
    void populate(FakeUsbBus::Caps caps = FakeUsbBus::Caps::ScatterGather) {
        bus_ = std::make_unique<FakeUsbBus>(caps);
        // Only true once a testbed exists and the preload library is in place.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under the umockdev preload library (ctest arranges it)";
        // Added out of order; CAM-B has the lower address but the higher port.
        bus_->add({"2-1", 2, 2, kCameraVendorId, "CAM-A"});
        // Bus 1 sorts before bus 2 and port 3 before port 4, so CAM-C on "1-3" comes first despite
        // its address of 9. Addresses do not decide the order.
        bus_->add({"1-4", 1, 2, kCameraVendorId, "CAM-B"});
        // A foreign vendor ID on a port between the cameras; it must not take a slot.
        bus_->add({"1-2", 1, 3, 0x046d, "FOREIGN"});
        bus_->add({"1-3", 1, 9, kCameraVendorId, "CAM-C"});
        transport_ = std::make_unique<UsbTransport>();
    }

    // The first slot, claimed.
    std::unique_ptr<TransportDevice> claimedCamera() {
        // Slot 0 is CAM-C on "1-3", which is why the tests query the bus by that name.
        auto dev = transport_->openSlot(0);
        // EXPECT rather than ASSERT because the function returns a value. A null handle
        // short-circuits the claim and is returned, and callers then ASSERT_NE on it.
        EXPECT_TRUE(dev && dev->claim());
        return dev;
    }

    // Every test gets a fresh bus and transport with scatter-gather capabilities.
    void SetUp() override { populate(); }

    // Declared before the transport: the libusb context must go first.
    std::unique_ptr<FakeUsbBus> bus_;
    // Members are destroyed in reverse order, so the transport and its libusb context go before
    // the bus.
    std::unique_ptr<UsbTransport> transport_;
};

// Checks the header of a string descriptor: byte 0 must equal the whole length and byte 1 must be
// type 3. It then keeps the low byte of each UTF-16LE code unit, so only ASCII serials come out
// right. For example, {12, 3, 'C', 0, 'A', 0, …} gives "CAM-C". The i + 1 bound skips a trailing
// odd byte.
std::string serialOf(TransportDevice& dev) {
    auto raw = dev.stringDescriptor(3, 0x0409);
    if (!raw || raw->size() < 2 || (*raw)[0] != raw->size() || (*raw)[1] != 3) return "<bad descriptor>";
    std::string s;
    for (std::size_t i = 2; i + 1 < raw->size(); i += 2) s += static_cast<char>((*raw)[i]);
    return s;
}

TEST_F(UsbTransportTest, SlotsAreTheCamerasInBusAndPortOrder) {
    EXPECT_EQ(transport_->markerScope(), "");
    // Bus-then-port order of the three cameras, with the foreign device skipped.
    const char* expected[] = {"CAM-C", "CAM-B", "CAM-A"};
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        auto dev = transport_->openSlot(slot);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->vendorId(), kCameraVendorId);
        EXPECT_EQ(serialOf(*dev), expected[slot]);
    }
    // Only three cameras exist, so slot 3 is empty, as are the last valid index, one past it, and
    // a negative slot.
    for (int slot : {3, kMaxSlots - 1, kMaxSlots, -1}) EXPECT_EQ(transport_->openSlot(slot), nullptr) << slot;
}

TEST_F(UsbTransportTest, StringDescriptorIsReturnedRawAndAStallIsNothing) {
    auto dev = transport_->openSlot(0);
    ASSERT_NE(dev, nullptr);
    // Length 12 is the 2 header bytes plus 5 characters of 2 bytes each.
    std::vector<uint8_t> expected{12, 3, 'C', 0, 'A', 0, 'M', 0, '-', 0, 'C', 0};
    EXPECT_EQ(dev->stringDescriptor(3, 0x0409), expected);
    // Index 0 is the language list: 0x0409 sent little-endian as 0x09, 0x04.
    EXPECT_EQ(dev->stringDescriptor(0, 0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    // The device has no string 5 and stalls the request, which must come back as nullopt rather
    // than as an empty vector.
    EXPECT_EQ(dev->stringDescriptor(5, 0x0409), std::nullopt);
}

TEST_F(UsbTransportTest, ClaimIsExclusiveUntilTheHolderCloses) {
    auto first = transport_->openSlot(0);
    auto second = transport_->openSlot(0);
    ASSERT_TRUE(first && second);
    // Opening a slot does not claim its interface.
    EXPECT_FALSE(bus_->claimed("1-3"));

    EXPECT_TRUE(first->claim());
    EXPECT_TRUE(bus_->claimed("1-3"));
    EXPECT_FALSE(second->claim());
    // Without the interface nothing may reach the camera.
    Block cmd = frameRequest(8, 8);
    // The write on the unclaimed handle fails, and the empty lastCommand shows that no bytes
    // reached the device.
    EXPECT_EQ(second->bulkWrite(cmd, 200).status, XferStatus::Error);
    EXPECT_FALSE(bus_->lastCommand("1-3"));

    // Destroying the holder's handle releases the interface, so the other handle can now claim it.
    first.reset();
    EXPECT_FALSE(bus_->claimed("1-3"));
    EXPECT_TRUE(second->claim());
}

struct FrameCase {
    const char* name;
    FakeUsbBus::Caps caps;
    uint32_t width;
    uint32_t height;
    std::size_t readLength;  // what the host asks for; the camera sends width x height
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class UsbFrameTest : public UsbTransportTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    // Each case rebuilds the bus with its own capabilities.
    void SetUp() override { populate(GetParam().caps); }
};

TEST_P(UsbFrameTest, CommandResponseAndFrameArriveWhole) {
    const FrameCase& fc = GetParam();
    auto dev = claimedCamera();
    ASSERT_NE(dev, nullptr);

    Block cmd = frameRequest(fc.width, fc.height);
    XferResult w = dev->bulkWrite(cmd, 1000);
    EXPECT_EQ(w.status, XferStatus::Ok);
    EXPECT_EQ(w.transferred, kBlockSize);
    ASSERT_TRUE(bus_->lastCommand("1-3"));
    // The fake decoded exactly the command block that was sent.
    EXPECT_EQ(*bus_->lastCommand("1-3"), decodeCommand(cmd));

    Block resp{};
    XferResult r = dev->bulkRead(resp, 2000);
    ASSERT_EQ(r.status, XferStatus::Ok);
    ASSERT_EQ(r.transferred, kBlockSize);
    EXPECT_EQ(decodeResponse(resp).size, fc.width * fc.height);

    // For the rounded cases, 641 × 480 = 307680 bytes are sent while 307712 (601 × 512) are asked
    // for. The transfer must then end short with Ok and report only the bytes that came.
    std::vector<uint8_t> frame(fc.readLength, 0xEE);
    XferResult f = dev->bulkRead(frame, 2000);
    ASSERT_EQ(f.status, XferStatus::Ok);
    ASSERT_EQ(f.transferred, std::size_t{fc.width} * fc.height);
    // firstBad stays at frame.size() when every received byte matches; the loop stops at the first
    // mismatch.
    std::size_t firstBad = frame.size();
    for (std::size_t i = 0; i < f.transferred && firstBad == frame.size(); ++i)
        if (frame[i] != FakeCamera::frameByte(i)) firstBad = i;
    EXPECT_EQ(firstBad, frame.size()) << "frame byte differs";
}

// VGA and the rounded-up size run under both capabilities; the 3 MiB frame (2048 × 1536) runs only
// as scatter-gather.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UsbFrameTest,
    ::testing::Values(FrameCase{"Vga", FakeUsbBus::Caps::ScatterGather, 640, 480, 640 * 480},
                      FrameCase{"VgaIn16KiBUrbs", FakeUsbBus::Caps::Continuation, 640, 480, 640 * 480},
                      FrameCase{"Full3MiB", FakeUsbBus::Caps::ScatterGather, 2048, 1536, 2048 * 1536},
                      FrameCase{"RoundedUpEndsShort", FakeUsbBus::Caps::ScatterGather, 641, 480, 307712},
                      FrameCase{"RoundedUpEndsShortIn16KiBUrbs", FakeUsbBus::Caps::Continuation, 641, 480, 307712}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, ReadTimesOutOnASilentCameraAndTheDeviceStaysUsable) {
    auto dev = claimedCamera();
    ASSERT_NE(dev, nullptr);
    // Silent: the camera accepts the command but never answers.
    bus_->setSilent("1-3", true);
    Block cmd = frameRequest(640, 480);
    EXPECT_EQ(dev->bulkWrite(cmd, 1000).status, XferStatus::Ok);

    Block resp{};
    auto start = Clock::now();
    XferResult r = dev->bulkRead(resp, 150);
    long took = msSince(start);
    EXPECT_EQ(r.status, XferStatus::Timeout);
    EXPECT_EQ(r.transferred, 0u);
    // The 150 ms timeout must actually be waited out; the upper bound leaves room for scheduling
    // delays.
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 1500);

    // The cancelled read must not linger and eat the next answer.
    bus_->setSilent("1-3", false);
    // 16 × 4 gives a 64-byte frame.
    cmd = frameRequest(16, 4);
    ASSERT_EQ(dev->bulkWrite(cmd, 1000).status, XferStatus::Ok);
    r = dev->bulkRead(resp, 1000);
    ASSERT_EQ(r.status, XferStatus::Ok);
    EXPECT_EQ(decodeResponse(resp).size, 64u);
    std::vector<uint8_t> frame(64);
    EXPECT_EQ(dev->bulkRead(frame, 1000).transferred, 64u);
    // The last byte matching frameByte(63) shows the frame starts at offset 0, with nothing left
    // over from the cancelled read.
    EXPECT_EQ(frame[63], FakeCamera::frameByte(63));
}

TEST_F(UsbTransportTest, UnplugDuringAReadFailsItWithoutWaitingForTheTimeOut) {
    auto dev = claimedCamera();
    ASSERT_NE(dev, nullptr);
    bus_->setSilent("1-3", true);
    Block cmd = frameRequest(640, 480);
    ASSERT_EQ(dev->bulkWrite(cmd, 1000).status, XferStatus::Ok);

    // Unplugs from a second thread while the main thread blocks in the read; the bus's mutex
    // serialises it with umockdev's handler thread.
    std::thread unplugger([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bus_->unplug("1-3");
    });
    std::vector<uint8_t> frame(640 * 480);
    auto start = Clock::now();
    XferResult r = dev->bulkRead(frame, 5000);
    long took = msSince(start);
    unplugger.join();
    EXPECT_EQ(r.status, XferStatus::Error);
    // Far below the 5000 ms timeout, so it was the unplug that ended the read.
    EXPECT_LT(took, 2500);

    // Transfers after the unplug fail as well.
    EXPECT_EQ(dev->bulkWrite(cmd, 1000).status, XferStatus::Error);
}

}  // namespace
}  // namespace tarn::device
