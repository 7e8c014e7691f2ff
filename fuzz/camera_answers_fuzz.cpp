// Any answers of a camera, through the simulator's socket transport and the
// public exports: descriptors, claims, response blocks with any size and
// status word, data phases short, long or failed, stray messages. The host's
// calls never crash or hang, and what they answer is a status.
//
// The input's first kScriptBytes choose the host's calls; the rest are the
// camera's answers, consumed as the camera needs them (zero bytes, or none
// left, answer as a good camera does). One handle serves many inputs, as a
// program's does many calls; some inputs open it again.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/sim_protocol.h"
#include "device/wire.h"
#include "qn_usb2.h"

namespace {

namespace sp = tarn::simproto;
namespace dev = tarn::device;

constexpr std::size_t kScriptBytes = 24;

// A camera on slot 0 of a private folder, served by one thread for the life
// of the process; its answers come from the current input.
class FuzzCamera {
public:
    FuzzCamera() {
        char pattern[] = "/tmp/camera_answers_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir_ + "/" + sp::slotSocketName(0);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 8) != 0)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(instance().dir_); });
        std::thread([this] { serve(); }).detach();
    }

    static FuzzCamera& instance() {
        static FuzzCamera* camera = new FuzzCamera;  // lives until the process ends
        return *camera;
    }

    const std::string& dir() const { return dir_; }

    void setAnswers(const uint8_t* data, std::size_t size) {
        std::lock_guard g(lock_);
        answers_.emplace(data, size);
    }

    // Waits until the host has closed every connection of this run.
    void waitIdle() {
        std::unique_lock g(lock_);
        idle_.wait(g, [this] { return connections_ == 0; });
    }

private:
    struct Connection {
        int fd;
        uint32_t expected = 0;  // data size of the last command
        bool dataNext = false;  // the next bulk-in is the data phase
    };

    void serve() {
        std::vector<Connection> conns;
        for (;;) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            for (std::size_t i = conns.size(); i-- > 0;) {
                if (!fds[i + 1].revents) continue;
                if (!answer(conns[i])) {
                    ::close(conns[i].fd);
                    conns.erase(conns.begin() + long(i));
                    std::lock_guard g(lock_);
                    if (--connections_ == 0) idle_.notify_all();
                }
            }
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    conns.push_back({fd});
                    std::lock_guard g(lock_);
                    ++connections_;
                }
            }
        }
    }

    // One request and its answer; false when the host closed the connection.
    bool answer(Connection& c) {
        uint8_t head[sp::kHeaderSize];
        if (sp::recvAll(c.fd, head, sizeof head, 2000) != long(sizeof head)) return false;
        const sp::Header h = sp::decodeHeader(std::span<const uint8_t, sp::kHeaderSize>(head, sizeof head));
        std::vector<uint8_t> payload(std::min<uint32_t>(h.length, sp::kMaxPayload));
        if (!payload.empty() && sp::recvAll(c.fd, payload.data(), payload.size(), 2000) != long(payload.size()))
            return false;

        std::lock_guard g(lock_);
        FuzzedDataProvider& in = *answers_;
        // A stray message first: an answer to something cancelled long ago.
        if (in.ConsumeIntegralInRange<uint8_t>(0, 15) == 15) {
            const auto junk = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<uint8_t>(0, 80));
            sp::sendMessage(c.fd, {in.ConsumeIntegral<uint32_t>() & ~uint32_t(h.type | sp::kReply), 0, 0, 0}, junk);
        }
        switch (h.type) {
            case sp::kDescriptor: {
                const uint16_t vendor = in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : dev::kCameraVendorId;
                uint8_t body[8] = {uint8_t(vendor), uint8_t(vendor >> 8)};
                const std::size_t length = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 8) : 8;
                return sp::sendMessage(c.fd, {h.type | sp::kReply, in.ConsumeBool(), 0, 0}, {body, length});
            }
            case sp::kString: {
                std::vector<uint8_t> text;
                if (in.ConsumeBool()) {
                    text = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 255));
                } else {
                    const std::string serial = "FUZZCAM";
                    text = {uint8_t(2 + 2 * serial.size()), 3};
                    for (char ch : serial) text.insert(text.end(), {uint8_t(ch), 0});
                }
                return sp::sendMessage(c.fd, {h.type | sp::kReply, in.ConsumeBool(), 0, 0}, text);
            }
            case sp::kClaim:
                return sp::sendMessage(c.fd, {h.type | sp::kReply, in.ConsumeBool(), 0, 0});
            case sp::kBulkOut:
                if (payload.size() == dev::kBlockSize)
                    c.expected =
                        dev::decodeCommand(std::span<const uint8_t, dev::kBlockSize>(payload.data(), dev::kBlockSize))
                            .size;
                c.dataNext = false;
                return sp::sendMessage(c.fd, {h.type | sp::kReply, in.ConsumeBool(), 0, 0});
            case sp::kBulkIn:
                return bulkIn(c, h, in);
            default:  // kCancel has no answer
                return true;
        }
    }

    bool bulkIn(Connection& c, const sp::Header& h, FuzzedDataProvider& in) {
        const uint32_t asked = h.arg1;
        std::vector<uint8_t> body;
        if (!c.dataNext) {
            dev::ResponseBlock r;
            r.size = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : c.expected;
            r.commandMaj = dev::kCommandMaj;
            r.statusMaj = in.ConsumeIntegral<uint16_t>();
            r.status = in.ConsumeIntegral<uint32_t>();
            const auto block = dev::encodeResponse(r);
            body.assign(block.begin(), block.end());
            if (in.ConsumeBool()) {  // garbled or cut short
                auto noise = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, dev::kBlockSize));
                std::copy(noise.begin(), noise.end(), body.begin());
                if (in.ConsumeBool()) body.resize(in.ConsumeIntegralInRange<std::size_t>(0, dev::kBlockSize));
            }
            c.dataNext = true;
        } else {
            std::size_t length = asked;
            switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
                case 1:  // short data
                    length = in.ConsumeIntegralInRange<std::size_t>(0, asked);
                    break;
                case 2:  // more than asked for
                    length = asked + in.ConsumeIntegralInRange<std::size_t>(1, 4096);
                    break;
                case 3:
                    length = c.expected;
                    break;
                default:
                    break;
            }
            const auto pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 64));
            body.resize(length);
            for (std::size_t i = 0; i < length; ++i)
                body[i] = pattern.empty() ? uint8_t(i * 7) : pattern[i % pattern.size()];
            c.dataNext = false;
        }
        return sp::sendMessage(c.fd, {h.type | sp::kReply, h.arg0, in.ConsumeBool(), 0}, body);
    }

    std::string dir_;
    int listen_ = -1;
    std::mutex lock_;
    std::condition_variable idle_;
    std::optional<FuzzedDataProvider> answers_{std::in_place, nullptr, 0};  // guarded by lock_
    int connections_ = 0;                                                   // guarded by lock_
};

}  // namespace

namespace {

// One engine for the whole run: making one costs more than all the calls of
// an input. It is made again when an input asks for it (the opening
// exchanges: descriptors, claim, serial) or when the last opening failed.
CameraHandle handle = nullptr;

void closeHandle(FuzzCamera& camera) {
    if (handle) QN_Usb2Uninit(&handle);
    handle = nullptr;
    camera.waitIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCamera& camera = FuzzCamera::instance();
    ::setenv("QN_CAMERA_DIR", camera.dir().c_str(), 1);
    uint8_t script[kScriptBytes] = {};
    std::memcpy(script, data, std::min(size, kScriptBytes));
    camera.setAnswers(data + std::min(size, kScriptBytes), size - std::min(size, kScriptBytes));
    FuzzedDataProvider host(script, sizeof script);

    // A small window: sizes, offsets and every control bit as the script says.
    CapInfo cap{};
    cap.Width = host.ConsumeIntegralInRange<uint32_t>(1, 160);
    cap.Height = host.ConsumeIntegralInRange<uint32_t>(1, 120);
    cap.HorizontalOffset = host.ConsumeIntegralInRange<uint32_t>(0, 2100);
    cap.VerticalOffset = host.ConsumeIntegralInRange<uint32_t>(0, 1600);
    cap.Exposure = host.ConsumeIntegral<uint16_t>();
    cap.Gain[0] = host.ConsumeIntegral<uint8_t>();
    cap.Control = host.ConsumeIntegral<uint8_t>();
    std::vector<unsigned char> raw(std::size_t(cap.Width) * cap.Height), rgb(raw.size() * 3);
    cap.Buffer = raw.data();

    if (host.ConsumeIntegralInRange<uint8_t>(0, 7) == 0 || !handle) {
        closeHandle(camera);
        uint32_t ordinal = 0;
        if (QN_Usb2Init("fuzz", &ordinal, &cap, &handle) != QN_STATUS_OK) {
            closeHandle(camera);
            camera.setAnswers(nullptr, 0);
            return 0;
        }
    }
    char serial[QN_SERIAL_BUFFER_SIZE];
    (void)QN_Usb2GetSerial(handle, serial);
    if (std::strlen(serial) >= QN_SERIAL_BUFFER_SIZE) std::abort();
    for (int call = 0; call < 6 && host.remaining_bytes() > 0; ++call) {
        uint32_t word = 0;
        switch (host.ConsumeIntegralInRange<uint8_t>(0, 5)) {
            case 0:
                (void)QN_Usb2GetRawData(handle, &cap);
                break;
            case 1:
                (void)QN_Usb2GetRgbData(handle, &cap, rgb.data());
                break;
            case 2:
                (void)QN_Usb2GetOneFrameByExternal(handle, &cap, 50, &word);
                break;
            case 3:
                (void)QN_Usb2BitOperation(handle, host.ConsumeIntegral<int8_t>(), &word);
                break;
            case 4:
                (void)QN_Usb2GetNumberDevices(handle, &word);
                break;
            default:
                (void)QN_Usb2RemoveNoisePixel(handle, host.ConsumeBool());
                break;
        }
    }
    // The input's bytes go with it: anything asked later is answered well.
    camera.setAnswers(nullptr, 0);
    return 0;
}
