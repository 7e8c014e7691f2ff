// Video files written by the writers and VideoRecorder, read back by ffprobe
// and ffmpeg: format, orientation, every pixel of the lossless formats, frame
// counts, the frames' times, the sidecar, files cut short by kill -9 and by a
// full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <chrono>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "avi_writer.h"
#include "media/media_tools.h"
#include "support/small_disk.h"
#include "video_format.h"
#include "video_recorder.h"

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
        if (noisy) {
            // Every byte from a generator seeded by the frame: nothing a
            // lossy step could keep by chance.
            uint32_t x = uint32_t(k) * 2654435761u + 1;
            for (uint32_t r = 0; r < h; ++r)
                for (uint32_t i = 0; i < w * 3; ++i) at(r)[i] = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
            return dib.data();
        }
        std::memset(at(0), int(k & 0xFF), w * 3);
        return dib.data();
    }
    bool noisy = false;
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

// The sidecar's lines after the header, split at the commas.
std::vector<std::vector<std::string>> frameLog(const std::string& videoPath) {
    std::ifstream in(frameLogPathFor(videoPath));
    std::vector<std::vector<std::string>> lines;
    std::string line;
    if (!std::getline(in, line) || line != std::string(FrameLog::header(), std::strlen(FrameLog::header()) - 1))
        return lines;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        lines.push_back(fields);
    }
    return lines;
}
enum Column { kSequence, kMonotonic, kWall, kExposure, kGainR = 4, kWidth = 9, kDropped = 13, kStatus = 14, kColumns };

// Each line whole, its status one of the two, and its dropped_so_far the
// dropped lines before it; the counts agree with the recorder's.
void expectDroppedSoFarInOrder(const std::vector<std::vector<std::string>>& lines, const VideoRecorder::Stats& st) {
    uint64_t written = 0, dropped = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k].size(), size_t(kColumns)) << "line " << k;
        EXPECT_EQ(lines[k][kDropped], std::to_string(dropped)) << "line " << k;
        if (lines[k][kStatus] == "dropped")
            ++dropped;
        else if (lines[k][kStatus] == "written")
            ++written;
        else
            ADD_FAILURE() << "line " << k << ": " << lines[k][kStatus];
    }
    EXPECT_EQ(written, st.written);
    EXPECT_EQ(dropped, st.dropped);
}

int64_t monotonicOf(const std::vector<std::string>& line) { return std::stoll(line[kMonotonic]); }

// The file's frames against the sidecar, line by line: frame j of the file
// is the j-th written line. A Matroska or MP4 frame shows at its line's time
// from the first line's, within one tick of the file's time base; an AVI
// frame's number is its line's (the dropped ones are empty frames), and
// frame k of the take shows at k frames of the one rate. Returns the frames
// ffprobe found.
size_t expectFramesAtTheirTimes(const std::string& path, const std::vector<std::vector<std::string>>& lines) {
    std::vector<size_t> written;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].size() == size_t(kColumns) && lines[k][kStatus] == "written") written.push_back(k);
    const FrameTimes file = frameTimes(path);
    EXPECT_LE(file.pts.size(), written.size()) << "frames in the file that the sidecar does not list";
    if (lines.empty()) return file.pts.size();
    const int64_t t0 = monotonicOf(lines[0]);
    const bool avi = videoFormatOf(path) == VideoFormat::Avi;
    for (size_t j = 0; j < std::min(file.pts.size(), written.size()); ++j) {
        const auto& line = lines[written[j]];
        if (avi) {
            EXPECT_EQ(file.pts[j], int64_t(written[j])) << "frame " << j;
        } else {
            EXPECT_NEAR(file.ns(j), double(monotonicOf(line) - t0), file.tickNs()) << "frame " << j;
        }
    }
    return file.pts.size();
}

struct FormatCase {
    const char* ext;
    const char* codec;
    const char* pixFmt;
    bool lossless;
};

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
        ASSERT_TRUE(writer.open(path, c.w, c.h, FrameRate{c.rate, 1}, error)) << error;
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
    EXPECT_FALSE(writer.open(dir.file("no/such/folder/x.avi"), 64, 48, FrameRate{10, 1}, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(dir.file("zero-rate.avi"), 64, 48, FrameRate{0, 1}, error));
    EXPECT_FALSE(writer.open(dir.file("zero-scale.avi"), 64, 48, FrameRate{10, 0}, error));
    EXPECT_FALSE(writer.open(dir.file("empty.avi"), 0, 48, FrameRate{10, 1}, error));
    EXPECT_FALSE(writer.isOpen());
}

TEST(VideoRecorder, DropsWhenEverySlotIsTakenAndSkipsOtherSizes) {
    TempDir dir;
    const std::string path = dir.file("rec.avi");
    Picture pic(320, 240);
    VideoRecorder rec;
    std::string error;
    VideoRecorder::Options o;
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
    // Every frame that came has its line, in order; the dropped ones say so.
    const auto lines = frameLog(path);
    ASSERT_EQ(lines.size(), 400u);
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k][kSequence], std::to_string(k));
    expectDroppedSoFarInOrder(lines, st);
}

FrameStamp stampAt(uint64_t sequence, int64_t monotonicNs, uint32_t w, uint32_t h) {
    FrameStamp st;
    st.sequence = sequence;
    st.monotonicNs = monotonicNs;
    st.realtimeNs = 1'797'000'000'000'000'000 + monotonicNs;
    st.width = w;
    st.height = h;
    return st;
}

TEST(VideoRecorder, AnAviPlaysAtTheMeanRateOfTheCamera) {
    struct Frame {
        uint64_t sequence;
        int64_t us;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        uint32_t rate;     // expected by the caller
        const char* want;  // the stream's time base: one frame
    } cases[] = {
        {"jitter", {{1, 0}, {2, 43000}, {3, 77000}, {4, 121000}, {5, 160000}}, 0, "1/25"},
        // Two events of a recording on motion: the pause between them is no
        // frame's time.
        {"pause", {{1, 0}, {2, 40000}, {3, 80000}, {90, 9000000}, {91, 9040000}, {92, 9080000}}, 7, "1/25"},
        // Every other frame of the bus: the take's own mean.
        {"every other", {{2, 0}, {4, 50000}, {6, 100000}, {8, 150000}}, 0, "1/20"},
        {"not whole", {{1, 0}, {2, 10571}, {3, 21142}}, 0, "10571/1000000"},
        {"one frame", {{1, 0}}, 7, "1/7"},
        {"none", {}, 0, "1/10"},
    };
    TempDir dir;
    Picture pic(64, 48);
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".avi");
        VideoRecorder rec;
        VideoRecorder::Options o;
        o.rate = c.rate;
        o.slots = 8;
        std::string error;
        ASSERT_TRUE(rec.start(path, 64, 48, o, error)) << error;
        for (const auto& f : c.frames) {
            const FrameStamp st = stampAt(f.sequence, 3'000'000'000 + f.us * 1000, 64, 48);
            ASSERT_TRUE(rec.submit(pic.stamp(f.sequence), 64, 48, &st));
        }
        ASSERT_TRUE(rec.stop()) << rec.stats().error;
        const FrameTimes t = frameTimes(path);
        EXPECT_EQ(std::to_string(t.tbNum) + "/" + std::to_string(t.tbDen), c.want) << c.name;
        EXPECT_EQ(t.pts.size(), c.frames.size()) << c.name;
    }
}

class RecorderTimes : public testing::TestWithParam<FormatCase> {};

// A writer that cannot keep up (two slots, frames handed over back to back)
// drops frames, and the camera stops for 300 ms once (unplugged a moment):
// the file keeps every frame's time, and a lossless file frame k of the
// take.
TEST_P(RecorderTimes, DroppedFramesAndAPauseKeepEveryFramesTime) {
    const FormatCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string("gaps") + c.ext);
    const uint32_t w = 64, h = 48;
    Picture pic(w, h);
    VideoRecorder rec;
    VideoRecorder::Options o;
    o.rate = 100;
    o.slots = 2;
    std::string error;
    ASSERT_TRUE(rec.start(path, w, h, o, error)) << error;
    int64_t t = 7'000'000'000;
    uint64_t k = 0;
    for (; k < 20000 && (k < 60 || rec.stats().dropped < 3); ++k) {
        const FrameStamp st = stampAt(500 + k, t, w, h);
        rec.submit(pic.stamp(k), w, h, &st);
        t += 10'000'000 + int64_t(k % 5) * 700'000;
        if (k == 30) t += 300'000'000;
    }
    ASSERT_TRUE(rec.stop()) << rec.stats().error;
    const auto st = rec.stats();
    ASSERT_GE(st.dropped, 3u) << "the writer kept up with every frame";
    const auto lines = frameLog(path);
    ASSERT_EQ(lines.size(), k);
    expectDroppedSoFarInOrder(lines, st);
    EXPECT_EQ(expectFramesAtTheirTimes(path, lines), st.written);
    const FrameTimes file = frameTimes(path);
    const double period = file.tickNs();
    if (videoFormatOf(path) == VideoFormat::Avi) {
        // One rate, and the take's duration.
        EXPECT_NEAR(period * double(k - 1), double(monotonicOf(lines.back()) - monotonicOf(lines[0])), period);
    }
    if (c.lossless) {
        std::string messages;
        const std::string pixels = decode(path, messages);
        EXPECT_EQ(messages, "");
        const size_t frameSize = size_t(w) * h * 3;
        ASSERT_EQ(pixels.size(), frameSize * st.written);
        size_t j = 0;
        for (size_t line = 0; line < lines.size(); ++line) {
            if (lines[line][kStatus] != "written") continue;
            EXPECT_EQ(pixels.compare(j * frameSize, frameSize, pic.decoded(line)), 0) << "frame " << j;
            ++j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderTimes,
                         testing::Values(FormatCase{".avi", "rawvideo", "bgr24", true},
                                         FormatCase{".mkv", "ffv1", "bgr0", true},
                                         FormatCase{".mp4", "h264", "yuv420p", false}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

TEST(VideoRecorder, FrameLimitTakesExactlyThatMany) {
    TempDir dir;
    const std::string path = dir.file("limit.avi");
    Picture pic(64, 48);
    VideoRecorder rec;
    std::string error;
    VideoRecorder::Options o;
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

class RecorderFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(RecorderFormats, FramesAndSidecarComeBackAsTheyWentIn) {
    const FormatCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string("take") + c.ext);
    const uint32_t w = 322, h = 242, frames = 15;  // rows padded, even for 4:2:0
    Picture pic(w, h);
    pic.noisy = c.lossless;
    VideoRecorder rec;
    VideoRecorder::Options o;
    o.rate = 25;
    o.slots = int(frames);  // nothing dropped
    std::string error;
    ASSERT_TRUE(rec.start(path, w, h, o, error)) << error;
    const int64_t t0 = 5'000'000'000;
    for (uint32_t k = 0; k < frames; ++k) {
        FrameStamp st;
        st.sequence = 100 + k * 2;  // every other frame of the bus
        // 40 ms apart with a jitter, one gap of a missing frame.
        st.monotonicNs = t0 + int64_t(k + (k >= 7)) * 40'000'000 + (k % 3) * 3'000'000;
        st.realtimeNs = 1'797'000'000'123'000'000 + st.monotonicNs;
        st.exposure = 500 + k;
        st.gain[0] = 35;
        st.width = w;
        st.height = h;
        st.decimation = 1;
        ASSERT_TRUE(rec.submit(pic.stamp(k), w, h, &st));
    }
    ASSERT_TRUE(rec.stop()) << rec.stats().error;
    auto info = probe(path);
    EXPECT_EQ(info["codec_name"], c.codec);
    EXPECT_EQ(info["pix_fmt"], c.pixFmt);
    EXPECT_EQ(info["width"], std::to_string(w));
    EXPECT_EQ(info["nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(decodeErrors(path), "");
    std::string messages;
    const std::string pixels = decode(path, messages);
    EXPECT_EQ(messages, "");
    if (c.lossless) {
        expectFrames(pixels, pic, frames);
    } else {
        // Lossy: close to the picture, and each frame its own.
        ASSERT_EQ(pixels.size(), size_t(w) * h * 3 * frames);
        const std::string want = pic.decoded(frames - 1);
        double diff = 0;
        for (size_t i = 0; i < want.size(); ++i)
            diff += std::abs(int(uint8_t(want[i])) - int(uint8_t(pixels[(frames - 1) * want.size() + i])));
        EXPECT_LT(diff / double(want.size()), 6.0);
    }
    const auto lines = frameLog(path);
    ASSERT_EQ(lines.size(), frames);
    for (uint32_t k = 0; k < frames; ++k) {
        ASSERT_EQ(lines[k].size(), size_t(kColumns)) << k;
        EXPECT_EQ(lines[k][kSequence], std::to_string(100 + k * 2));
        EXPECT_EQ(lines[k][kExposure], std::to_string(500 + k));
        EXPECT_EQ(lines[k][kGainR], "35");
        EXPECT_EQ(lines[k][kWidth], std::to_string(w));
        EXPECT_EQ(lines[k][kStatus], "written");
    }
    EXPECT_EQ(lines[0][kWall], "2026-12-11T14:40:05.123Z");
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFormats,
                         testing::Values(FormatCase{".avi", "rawvideo", "bgr24", true},
                                         FormatCase{".mkv", "ffv1", "bgr0", true},
                                         FormatCase{".mp4", "h264", "yuv420p", false}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

TEST(VideoRecorder, RefusesANameWithoutAKnownExtension) {
    TempDir dir;
    VideoRecorder rec;
    std::string error;
    EXPECT_FALSE(rec.start(dir.file("take.mov"), 64, 48, VideoRecorder::Options{}, error));
    EXPECT_NE(error.find(".mkv"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.mov")));
}

// A child process records until it is killed; it reports the frames written
// so far on a pipe. fastFrames go as fast as the disk takes them, then one
// frame every 20 ms. A byte on hold makes it wait, between two frames with the
// writer idle, for the kill; it says so with kHolding.
constexpr uint64_t kHolding = ~uint64_t{0};

[[noreturn]] void recordUntilKilled(const std::string& path, uint32_t w, uint32_t h, uint64_t fastFrames, int out,
                                    int hold) {
    Picture pic(w, h);
    pic.noisy = videoFormatOf(path) == VideoFormat::Mkv;
    const uint64_t heldBack = videoFormatOf(path) == VideoFormat::Mp4 ? 1 : 0;
    VideoRecorder rec;
    std::string error;
    VideoRecorder::Options o;
    o.rate = 25;
    if (!rec.start(path, w, h, o, error)) _exit(3);
    for (uint64_t k = 0;; ++k) {
        while (!rec.submit(pic.stamp(k), w, h)) std::this_thread::sleep_for(1ms);
        uint64_t written = rec.stats().written;
        if (k >= fastFrames) {
            // An MP4 frame goes out when the next one comes.
            while ((written = rec.stats().written) + heldBack <= k) std::this_thread::sleep_for(1ms);
            pollfd p{hold, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                if (::write(out, &kHolding, sizeof kHolding) != sizeof kHolding) _exit(4);
                for (;;) ::pause();
            }
        }
        if (::write(out, &written, sizeof written) != sizeof written) _exit(4);
    }
}

struct KillCase {
    const char* name;
    const char* ext;
    uint32_t w, h;
    uint64_t killAfter;  // frames written before the last second
};

class VideoRecorderKilled : public testing::TestWithParam<KillCase> {};

TEST_P(VideoRecorderKilled, KeepsEveryFrameWrittenUpToOneSecondBefore) {
    const KillCase c = GetParam();
    // Over a gigabyte: in memory when there is a memory file system.
    std::error_code ec;
    TempDir dir(std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path());
    const std::string path = dir.file(std::string("killed") + c.ext);
    const auto format = videoFormatOf(path);
    int fds[2], hold[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        ::close(hold[1]);
        recordUntilKilled(path, c.w, c.h, c.killAfter, fds[1], hold[0]);
    }
    ::close(fds[1]);
    ::close(hold[0]);
    uint64_t written = 0;
    while (written < c.killAfter && ::read(fds[0], &written, sizeof written) == sizeof written) {}
    ASSERT_GE(written, c.killAfter);
    const uint64_t secondBefore = written;
    std::this_thread::sleep_for(1s);
    // The kill falls between two frames; the torn frame below is the worst case.
    ASSERT_EQ(::write(hold[1], "h", 1), 1);
    while (written != kHolding && ::read(fds[0], &written, sizeof written) == sizeof written) {}
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    ::close(hold[1]);
    ASSERT_EQ(written, kHolding);
    // The worst moment for the kill, made certain: in the middle of a frame
    // (a compressed file's clusters and fragments go out in one write each).
    if (format == VideoFormat::Avi) {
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
    if (format != VideoFormat::Mp4 && found * AviWriter::frameBytes(c.w, c.h) < (size_t{64} << 20)) {
        std::string messages;
        Picture pic(c.w, c.h);
        pic.noisy = format == VideoFormat::Mkv;
        expectFrames(decode(path, messages), pic, found);
    }
    // A frame's line reaches the disk before the frame: every frame in the
    // file has its line, at its time. The kill came between two frames, so
    // no line lists a frame the file lacks.
    const auto lines = frameLog(path);
    for (const auto& line : lines) ASSERT_EQ(line.size(), size_t(kColumns));
    EXPECT_EQ(expectFramesAtTheirTimes(path, lines),
              size_t(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l[kStatus] == "written"; })));
}

INSTANTIATE_TEST_SUITE_P(Segments, VideoRecorderKilled,
                         testing::Values(KillCase{"FirstSegment", ".avi", 640, 480, 20},
                                         // 1024 x 768 frames: past 1 GiB the file goes on in an OpenDML segment
                                         KillCase{"PastOneGiB", ".avi", 1024, 768, 470},
                                         KillCase{"Mkv", ".mkv", 320, 240, 20}, KillCase{"Mp4", ".mp4", 640, 480, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

class RecorderFullDisk : public testing::TestWithParam<FormatCase> {};

TEST_P(RecorderFullDisk, EndsAtOnceAndKeepsAReadableFileAndSidecar) {
    const FormatCase c = GetParam();
    TempDir dir;
    tarn::test::SmallDisk disk(dir.file("small"), "3m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full disk not tested";
    const std::string path = dir.file(std::string("small/full") + c.ext);
    const uint32_t w = 160, h = 120;
    Picture pic(w, h);
    pic.noisy = true;  // hardly compressible: the disk fills after a few clusters
    VideoRecorder rec;
    VideoRecorder::Options o;
    o.rate = 25;
    o.checkpointEvery = std::chrono::milliseconds(0);  // frames come faster than a camera sends them
    std::atomic<int> ended{0};
    o.onEnded = [&] { ++ended; };
    std::string error;
    ASSERT_TRUE(rec.start(path, w, h, o, error)) << error;
    uint64_t k = 0;
    for (; k < 2000 && rec.recording(); ++k) {
        while (!rec.submit(pic.stamp(k), w, h) && rec.recording()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(rec.recording()) << "3 MB never filled";
    EXPECT_FALSE(rec.submit(pic.stamp(k), w, h));
    EXPECT_FALSE(rec.stop());
    EXPECT_EQ(ended.load(), 1);
    const auto st = rec.stats();
    EXPECT_TRUE(st.failed);
    EXPECT_NE(st.error.find("No space left"), std::string::npos) << st.error;
    ASSERT_GT(st.written, 0u);
    auto info = probe(path);
    EXPECT_EQ(info["nb_read_frames"], std::to_string(st.written));
    EXPECT_EQ(decodeErrors(path), "");
    if (c.lossless) {
        std::string messages;
        expectFrames(decode(path, messages), pic, st.written);
    }
    // Every frame that came has its line, also those the failure left
    // unwritten, counted in order; the sidecar fitted on the full disk.
    const auto lines = frameLog(path);
    ASSERT_EQ(lines.size(), st.written + st.dropped);
    expectDroppedSoFarInOrder(lines, st);
    EXPECT_EQ(expectFramesAtTheirTimes(path, lines), st.written);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFullDisk,
                         testing::Values(FormatCase{".avi", "rawvideo", "bgr24", true},
                                         FormatCase{".mkv", "ffv1", "bgr0", true},
                                         FormatCase{".mp4", "h264", "yuv420p", false}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

}  // namespace
}  // namespace tarn::media::test
