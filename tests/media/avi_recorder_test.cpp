// AVI files written by AviWriter and AviRecorder, read back by ffprobe and
// ffmpeg: format, orientation, frame counts, rates, and files cut short by
// kill -9.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "avi_recorder.h"
#include "avi_writer.h"
#include "media/media_tools.h"

namespace tarn::media::test {
using namespace tarn::test;
namespace {

using namespace std::chrono_literals;

// A bottom-up bitmap body (rows at the 4-byte stride) whose pixels depend on
// their displayed row and column; the displayed top row carries the frame
// number so every frame differs.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> dib;

    Picture(uint32_t width, uint32_t height) : w(width), h(height), dib(AviWriter::frameBytes(width, height)) {
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t i = 0; i < w * 3; ++i) at(r)[i] = uint8_t(r * 3 + i);
    }
    uint8_t* at(uint32_t displayRow) { return dib.data() + size_t(h - 1 - displayRow) * AviWriter::rowBytes(w); }
    const uint8_t* stamp(uint64_t k) {
        std::memset(at(0), int(k & 0xFF), w * 3);
        return dib.data();
    }
    // The same picture as ffmpeg gives it back: top-down, packed rows.
    std::string decoded(uint64_t k) {
        stamp(k);
        std::string out;
        for (uint32_t r = 0; r < h; ++r) out.append(reinterpret_cast<const char*>(at(r)), w * 3);
        return out;
    }
};

// Checks that the decoded frames are the stamped pictures 0, 1, 2, ...
void expectFrames(const std::string& decoded, Picture& pic, uint64_t frames) {
    const size_t frameSize = size_t(pic.w) * pic.h * 3;
    ASSERT_EQ(decoded.size(), frameSize * frames);
    for (uint64_t k = 0; k < frames; ++k)
        if (decoded.compare(k * frameSize, frameSize, pic.decoded(k)) != 0) FAIL() << "frame " << k << " differs";
}

struct WriterCase {
    uint32_t w, h, rate, frames;
};

class AviWriterRoundTrip : public testing::TestWithParam<WriterCase> {};

TEST_P(AviWriterRoundTrip, FfmpegReadsTheFramesUprightWithTheStreamHeader) {
    const WriterCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file("take.avi");
    Picture pic(c.w, c.h);
    {
        AviWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, c.w, c.h, c.rate, error)) << error;
        for (uint32_t k = 0; k < c.frames; ++k) ASSERT_TRUE(writer.writeFrame(pic.stamp(k)));
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    auto info = probe(path);
    EXPECT_EQ(info["codec_name"], "rawvideo");
    EXPECT_EQ(info["pix_fmt"], "bgr24");
    EXPECT_EQ(info["width"], std::to_string(c.w));
    EXPECT_EQ(info["height"], std::to_string(c.h));
    EXPECT_EQ(info["nb_read_frames"], std::to_string(c.frames));
    EXPECT_EQ(info["r_frame_rate"], std::to_string(c.rate) + "/1");
    std::string messages;
    const std::string pixels = decode(path, messages);
    EXPECT_EQ(messages, "");
    expectFrames(pixels, pic, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AviWriterRoundTrip,
                         testing::Values(WriterCase{640, 512, 7, 5},  // 1280 x 1024 with 2 x 2 sub-sampling
                                         WriterCase{322, 6, 30, 3},   // rows padded to 4 bytes
                                         WriterCase{40, 30, 1, 1}));

TEST(AviWriter, RefusesWhatCannotBeWritten) {
    TempDir dir;
    AviWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(dir.file("no/such/folder/x.avi"), 64, 48, 10, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(dir.file("zero-rate.avi"), 64, 48, 0, error));
    EXPECT_FALSE(writer.open(dir.file("empty.avi"), 0, 48, 10, error));
    EXPECT_FALSE(writer.isOpen());
}

TEST(AviRecorder, DropsWhenEverySlotIsTakenAndSkipsOtherSizes) {
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    Picture pic(320, 240);
    AviRecorder rec;
    std::string error;
    AviRecorder::Options o;
    o.rate = 25;
    o.slots = 2;
    ASSERT_TRUE(rec.start(path, 320, 240, o, error)) << error;
    // A frame of the size of an undecimated still capture is never written.
    std::vector<uint8_t> still(AviWriter::frameBytes(640, 480));
    EXPECT_FALSE(rec.submit(still.data(), 640, 480));
    // Back to back, faster than a disk: some frames find no free slot.
    uint64_t accepted = 0;
    for (int k = 0; k < 400; ++k) accepted += rec.submit(pic.stamp(k), 320, 240);
    ASSERT_TRUE(rec.stop()) << rec.stats().error;
    EXPECT_FALSE(rec.submit(pic.dib.data(), 320, 240));  // after stop: refused, no crash
    const auto st = rec.stats();
    EXPECT_EQ(st.written, accepted);
    EXPECT_EQ(st.written + st.dropped, 400u);
    EXPECT_EQ(st.skipped, 1u);
    EXPECT_GT(st.dropped, 0u);
    EXPECT_EQ(probe(path)["nb_read_frames"], std::to_string(accepted));
    EXPECT_EQ(probe(path)["width"], "320");
}

TEST(AviRecorder, WithoutAKnownRateTheMeasuredRateIsWrittenNeverZero) {
    TempDir dir;
    struct Case {
        int frames;
        std::chrono::milliseconds every;
        int low, high;
    } cases[] = {{12, 50ms, 15, 20}, {1, 0ms, 10, 10}, {0, 0ms, 10, 10}};
    for (const auto& c : cases) {
        const std::string path = dir.file("rate" + std::to_string(c.frames) + ".avi");
        Picture pic(64, 48);
        AviRecorder rec;
        std::string error;
        ASSERT_TRUE(rec.start(path, 64, 48, AviRecorder::Options{}, error)) << error;
        for (int k = 0; k < c.frames; ++k) {
            if (k) std::this_thread::sleep_for(c.every);
            ASSERT_TRUE(rec.submit(pic.stamp(k), 64, 48));
        }
        ASSERT_TRUE(rec.stop());
        auto info = probe(path);
        const int rate = std::atoi(info["r_frame_rate"].c_str());
        EXPECT_GE(rate, c.low) << c.frames << " frames";
        EXPECT_LE(rate, c.high) << c.frames << " frames";
        if (c.frames) {
            EXPECT_EQ(info["nb_read_frames"], std::to_string(c.frames));
        }
    }
}

TEST(AviRecorder, FrameLimitTakesExactlyThatMany) {
    TempDir dir;
    const std::string path = dir.file("limit.avi");
    Picture pic(64, 48);
    AviRecorder rec;
    std::string error;
    AviRecorder::Options o;
    o.rate = 10;
    o.frameLimit = 3;
    ASSERT_TRUE(rec.start(path, 64, 48, o, error)) << error;
    int accepted = 0;
    for (int k = 0; k < 10; ++k) {
        accepted += rec.submit(pic.stamp(accepted), 64, 48);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(rec.waitDone(0ms));
    ASSERT_TRUE(rec.stop());
    EXPECT_EQ(accepted, 3);
    std::string messages;
    expectFrames(decode(path, messages), pic, 3);
}

// A child process records until it is killed; it reports the frames written
// so far on a pipe. fastFrames go as fast as the disk takes them, then one
// frame every 20 ms.
[[noreturn]] void recordUntilKilled(const std::string& path, uint32_t w, uint32_t h, uint64_t fastFrames, int out) {
    Picture pic(w, h);
    AviRecorder rec;
    std::string error;
    AviRecorder::Options o;
    o.rate = 25;
    if (!rec.start(path, w, h, o, error)) _exit(3);
    for (uint64_t k = 0;; ++k) {
        while (!rec.submit(pic.stamp(k), w, h)) std::this_thread::sleep_for(1ms);
        if (k >= fastFrames) std::this_thread::sleep_for(20ms);
        const uint64_t written = rec.stats().written;
        if (::write(out, &written, sizeof written) != sizeof written) _exit(4);
    }
}

struct KillCase {
    const char* name;
    uint32_t w, h;
    uint64_t killAfter;  // frames written before the last second
};

class AviRecorderKilled : public testing::TestWithParam<KillCase> {};

TEST_P(AviRecorderKilled, KeepsEveryFrameWrittenUpToOneSecondBefore) {
    const KillCase c = GetParam();
    // Over a gigabyte: in memory when there is a memory file system.
    std::error_code ec;
    TempDir dir(std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path());
    const std::string path = dir.file("killed.avi");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        recordUntilKilled(path, c.w, c.h, c.killAfter, fds[1]);
    }
    ::close(fds[1]);
    uint64_t written = 0;
    while (written < c.killAfter && ::read(fds[0], &written, sizeof written) == sizeof written) {}
    ASSERT_GE(written, c.killAfter);
    const uint64_t secondBefore = written;
    std::this_thread::sleep_for(1s);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    // The worst moment for the kill, made certain: in the middle of a frame.
    {
        std::ofstream torn(path, std::ios::binary | std::ios::app);
        const uint32_t size = uint32_t(AviWriter::frameBytes(c.w, c.h));
        const uint8_t header[8] = {
            '0', '0', 'd', 'b', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        torn.write(reinterpret_cast<const char*>(header), 8);
        torn.write(std::string(size / 2, '\x7f').data(), size / 2);
    }

    auto info = probe(path);
    const uint64_t found = std::strtoull(info["nb_read_frames"].c_str(), nullptr, 10);
    EXPECT_GE(found, secondBefore) << c.name;
    EXPECT_EQ(info["width"], std::to_string(c.w));
    EXPECT_EQ(decodeErrors(path), "") << c.name;
    if (found * AviWriter::frameBytes(c.w, c.h) < (size_t{64} << 20)) {
        std::string messages;
        Picture pic(c.w, c.h);
        expectFrames(decode(path, messages), pic, found);
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, AviRecorderKilled,
                         testing::Values(KillCase{"first segment", 640, 480, 20},
                                         // 1024 x 768 frames: past 1 GiB the file goes on in an OpenDML segment
                                         KillCase{"OpenDML segment", 1024, 768, 470}),
                         [](const auto& info) { return info.index == 0 ? "FirstSegment" : "PastOneGiB"; });

}  // namespace
}  // namespace tarn::media::test
