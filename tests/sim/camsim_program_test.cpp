// The camsim program as another process sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim_client.h"
#include "support/child_process.h"

namespace tarn::sim {
namespace {

using test::SimClient;

using tarn::test::Child;
using tarn::test::tempDir;

// Starts the program on two slots with a fixed serial for slot 4. It then checks that stdin
// commands act on the running service and that SIGTERM removes every socket.
TEST(CamsimProgram, ServesTakesCommandsAndEndsCleanlyOnSigterm) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    // --unthrottled keeps the full-frame fetch below from being slowed.
    Child sim({CAMSIM_PROGRAM, "--dir", dir, "--slots", "1,4", "--unthrottled", "--serial", "4=CAM4"});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.line(), "camsim: serving slots 1,4 in " + dir);

    const std::string slot4 = dir + "/usbscan4";
    {
        SimClient c(slot4);
        // A string descriptor of length 10, type 3, holding the --serial value as little-endian
        // UTF-16.
        EXPECT_EQ(c.stringDescriptor(3), (std::vector<uint8_t>{10, 3, 'C', 0, 'A', 0, 'M', 0, '4', 0}));
        ASSERT_TRUE(c.claim());
        auto f = c.fetch(SimClient::frameRequest(640, 480));
        ASSERT_TRUE(f && f->data);
        EXPECT_EQ(f->data->size(), 640u * 480u);

        // Unplug must answer "ok", drop the open connection and remove the socket file.
        EXPECT_EQ(sim.command("unplug 4"), "ok");
        EXPECT_TRUE(c.closedByPeer(1000));
        EXPECT_FALSE(std::filesystem::exists(slot4));
    }
    EXPECT_EQ(sim.command("replug 4"), "ok");
    EXPECT_TRUE(SimClient(slot4).claim());
    EXPECT_EQ(sim.command("fault 4 slow"), "ok");
    // rfind(…, 0) == 0 checks for a prefix: unknown slots and unknown verbs must answer with a
    // line starting "error:".
    EXPECT_EQ(sim.command("fault 9 slow").rfind("error:", 0), 0u);
    EXPECT_EQ(sim.command("dance 1").rfind("error:", 0), 0u);

    sim.closeInput();  // the end of the commands is not the end of the service
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 100 ms after stdin is closed, slot 1 must still accept a claim.
    EXPECT_TRUE(SimClient(dir + "/usbscan1").claim());

    // SIGTERM must end the program with status 0 and leave neither socket behind.
    ASSERT_EQ(::kill(sim.pid(), SIGTERM), 0);
    EXPECT_EQ(sim.waitExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(slot4));
    EXPECT_FALSE(std::filesystem::exists(dir + "/usbscan1"));
    std::filesystem::remove_all(dir);
}

// Only --help prints usage on stdout and exits 0. Each bad argument exits with status 2 without
// printing usage first on stdout.
TEST(CamsimProgram, HelpAndBadArguments) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usageOnStdout;
    } cases[] = {
        {{"--help"}, 0, true},        {{"--frobnicate"}, 2, false},
        {{"--slots", "9"}, 2, false}, {{"--fault", "sometimes"}, 2, false},
        {{"--dir"}, 2, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.front());
        std::vector<std::string> args{CAMSIM_PROGRAM};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Child c(args);
        ASSERT_TRUE(c.started());
        // A 5 s time-out returns an empty line, which also counts as no usage.
        const std::string first = c.line(5000);
        EXPECT_EQ(first.rfind("Usage: camsim", 0) == 0, k.usageOnStdout);
        EXPECT_EQ(c.waitExit(), k.status);
    }
}

}  // namespace
}  // namespace tarn::sim
