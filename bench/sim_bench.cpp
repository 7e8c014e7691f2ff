// Cost of the simulated camera: sensor readout alone, and whole frame
// requests over the socket against the unthrottled simulator.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <vector>

#include "camera_model.h"
#include "device/sim_protocol.h"
#include "simulator.h"
#include "unique_fd.h"

namespace {

using namespace tarn;

// Only width, height and an exposure of 200 are set; every other field keeps the value WireCapInfo
// gives it.
device::WireCapInfo capInfo(uint32_t w, uint32_t h) {
    device::WireCapInfo c;
    c.width = w;
    c.height = h;
    c.exposure = 200;
    return c;
}

// Same settings every frame: the steady state of a live preview.
void BM_ReadOut(benchmark::State& st) {
    // One model serves the whole run, and ci never changes between calls.
    sim::CameraModel m;
    const auto ci = capInfo(uint32_t(st.range(0)), uint32_t(st.range(1)));
    uint64_t n = 0;
    // Each call passes the next value of n in the middle field, so no two calls in a run carry the
    // same number there.
    for (auto _ : st) benchmark::DoNotOptimize(m.readOut(ci, {false, n++, true}).data());
    // Each readout is counted as w x h bytes.
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0) * st.range(1));
}
BENCHMARK(BM_ReadOut)->Args({2048, 1536})->Args({640, 480})->Unit(benchmark::kMicrosecond);

// A gain changes every frame (white balance running): the whole picture is redrawn.
void BM_ReadOutNewGains(benchmark::State& st) {
    sim::CameraModel m;
    auto ci = capInfo(uint32_t(st.range(0)), uint32_t(st.range(1)));
    uint64_t n = 0;
    for (auto _ : st) {
        // n & 0x1F cycles gain[0] through 0 to 31, so consecutive calls always differ. For example
        // n = 5 then 6 gives gains 5 then 6, and n = 31 then 32 gives 31 then 0.
        ci.gain[0] = uint8_t(n & 0x1F);
        benchmark::DoNotOptimize(m.readOut(ci, {false, n++, true}).data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0) * st.range(1));
}
BENCHMARK(BM_ReadOutNewGains)->Args({2048, 1536})->Args({640, 480})->Unit(benchmark::kMicrosecond);

// Command, response and data through the socket, as the host link does it.
void BM_FetchOverSocket(benchmark::State& st) {
    // A fresh simulator with default options except unthrottled, built for each run. This is
    // unlike the shared Rig of the raw-fetch benchmark.
    sim::SimOptions opt;
    opt.unthrottled = true;
    sim::Simulator simulator(opt);
    sim::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // At most size minus 1 bytes are copied, and a{} zeroed the last byte, so sun_path is always
    // terminated; a longer path would be cut short.
    std::strncpy(a.sun_path, simulator.socketPath(0).c_str(), sizeof a.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        st.SkipWithError("connect");
        return;
    }
    namespace sp = simproto;
    // 3145728 is 2048 x 1536, the larger frame used here; the extra 512 bytes are room beyond it.
    std::vector<uint8_t> buf(3145728 + 512);
    // reply reads a fixed-size header, then the length it names into buf, with 2000 passed as the
    // wait for each read. It returns false on a short header, on a length larger than buf, or on a
    // short body. A length of 0 reads no body.
    auto reply = [&](std::size_t& len) {
        uint8_t head[sp::kHeaderSize];
        if (sp::recvAll(fd.get(), head, sizeof head, 2000) != long(sizeof head)) return false;
        const auto h = sp::decodeHeader(head);
        len = h.length;
        return h.length <= buf.size() &&
               (h.length == 0 || sp::recvAll(fd.get(), buf.data(), h.length, 2000) == long(h.length));
    };
    std::size_t len = 0;
    // The claim goes first, before any bulk message. Only the arrival of its reply is checked, not
    // its length.
    sp::sendMessage(fd.get(), {sp::kClaim, 0, 0, 0});
    if (!reply(len)) {
        st.SkipWithError("claim");
        return;
    }
    device::CommandBlock cmd;
    cmd.commandMaj = device::kCommandMaj;
    cmd.commandMin = device::kCommandMinFrame;
    cmd.capInfo = capInfo(uint32_t(st.range(0)), uint32_t(st.range(1)));
    // The expected frame is w x h bytes, one per pixel.
    cmd.size = cmd.capInfo.width * cmd.capInfo.height;
    const auto block = device::encodeCommand(cmd);
    uint32_t seq = 0;
    for (auto _ : st) {
        // Each frame takes three messages: the encoded command out, a 64-byte bulk-in, and a
        // bulk-in for the frame rounded up to a multiple of 512. For example, 1000 bytes would
        // become 1024, while 640 x 480 = 307200 is already 600 x 512. seq rises by one for each
        // bulk-in.
        sp::sendMessage(fd.get(), {sp::kBulkOut, 0, 0, 0}, block);
        sp::sendMessage(fd.get(), {sp::kBulkIn, ++seq, 64, 0});
        sp::sendMessage(fd.get(), {sp::kBulkIn, ++seq, (cmd.size + 511) & ~511u, 0});
        // One reply is read for each message sent. Only the last length is compared, so the frame
        // reply must carry exactly cmd.size bytes, not the rounded request. && stops at the first
        // failed read.
        bool ok = reply(len) && reply(len) && reply(len) && len == cmd.size;
        if (!ok) {
            st.SkipWithError("frame");
            return;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    st.SetBytesProcessed(int64_t(st.iterations()) * cmd.size);
}
// Timed by the wall clock, so time spent waiting on the socket counts.
BENCHMARK(BM_FetchOverSocket)->Args({2048, 1536})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
