// Two processes contending for cameras served by the camsim program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "device/device_link.h"
#include "device/sim_transport.h"
#include "support/child_process.h"

namespace tarn::device {
namespace {

// A forked process that takes the first free camera and holds it until killed.
class Holder {
public:
    // Forks a child that opens the first free camera and writes its ordinal back as one character,
    // '0' plus the ordinal or 'x' on failure. The parent blocks on that read, so the camera is
    // already held when the constructor returns. If pipe or fork fails, pid_ stays non-positive
    // and ordinal() reports '?'.
    explicit Holder(const std::string& dir) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            DeviceLink link(std::make_unique<SimTransport>(dir));
            uint32_t ordinal = 0;
            const char result = link.open(ordinal) == kLinkOk ? char('0' + ordinal) : 'x';
            (void)!::write(fds[1], &result, 1);
            // The child never returns into the test; it keeps the camera until kill() sends
            // SIGKILL.
            for (;;) ::pause();
        }
        ::close(fds[1]);
        // A child that exits before writing makes read return 0, which also leaves '?'.
        if (pid_ > 0 && ::read(fds[0], &ordinal_, 1) != 1) ordinal_ = '?';
        ::close(fds[0]);
    }
    ~Holder() { kill(); }
    char ordinal() const { return ordinal_; }
    // SIGKILL gives the child no chance to close its link; resetting pid_ makes a second call, or
    // the destructor after an explicit kill, do nothing.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    char ordinal_ = '?';
};

TEST(CrossProcess, HeldCameraCountsTowardTheOrdinalAndIsFreedWhenItsHolderDies) {
    const std::string dir = test::tempDir();
    ASSERT_FALSE(dir.empty());
    test::Child camsim({CAMSIM_PROGRAM, "--dir", dir, "--slots", "2,5", "--serial", "2=SLOT-TWO", "--serial",
                        "5=SLOT-FIVE", "--unthrottled"});
    ASSERT_TRUE(camsim.started());
    // Reading the banner first means camsim is serving before the holder forks.
    ASSERT_EQ(camsim.line(), "camsim: serving slots 2,5 in " + dir);

    Holder other(dir);
    ASSERT_EQ(other.ordinal(), '0') << "the other process holds slot 2";

    // Slot 2 is held by the other process, so only slot 5 is counted, yet it opens as ordinal 1
    // because the held camera still takes ordinal 0.
    DeviceLink link(std::make_unique<SimTransport>(dir));
    EXPECT_EQ(link.count(), 1u);
    uint32_t ordinal = 9;
    ASSERT_EQ(link.open(ordinal), kLinkOk);
    EXPECT_EQ(ordinal, 1u);
    EXPECT_EQ(link.serial(), "SLOT-FIVE");
    EXPECT_EQ(link.count(), 0u);

    DeviceLink late(std::make_unique<SimTransport>(dir));
    EXPECT_EQ(late.open(ordinal), kLinkNoCamera);
    other.kill();  // dies without closing anything
    ASSERT_EQ(late.open(ordinal), kLinkOk) << "a dead holder frees its camera at once";
    EXPECT_EQ(ordinal, 0u);
    EXPECT_EQ(late.serial(), "SLOT-TWO");

    WireCapInfo cap;
    cap.width = 64;
    cap.height = 48;
    std::vector<uint8_t> frame(64 * 48);
    EXPECT_EQ(late.frameRequest(cap, frame.data(), 0), kLinkOk);

    ASSERT_EQ(::kill(camsim.pid(), SIGTERM), 0);
    EXPECT_EQ(camsim.waitExit(), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn::device
