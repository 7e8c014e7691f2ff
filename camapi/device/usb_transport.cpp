/*
 * Gives the system's USB cameras to the device link through libusb. openSlot lists all devices,
 * keeps those with the camera vendor id, sorts them by bus, port path and address, and opens the
 * one at the slot's index. Device claims interface 0, finds the first bulk IN and OUT endpoints
 * there, and runs blocking bulk transfers on them. HotplugNotifier registers a libusb hot-plug
 * callback and pumps libusb's event handling inside wait() until the callback fires, the time-out
 * passes or interrupt() is called. The libusb context is a shared_ptr held by the transport, by
 * each device and by each notifier, so libusb_exit runs after the last of them is gone.
 */
#include "usb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <string>
#include <tuple>
#include <utility>

#include "wire.h"

namespace tarn::device {

namespace {

struct DeviceListDeleter {
    // The argument 1 unreferences each listed device. An opened device keeps the reference that
    // libusb_open took, so freeing the list does not close it.
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

struct ConfigDeleter {
    void operator()(libusb_config_descriptor* c) const { libusb_free_config_descriptor(c); }
};

// The sort key of one camera. dev is not part of the ordering; it points into the device list and
// is valid only while that list lives.
struct SlotKey {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    uint8_t address = 0;
    libusb_device* dev = nullptr;

    bool operator<(const SlotKey& o) const {
        // Ports compare lexicographically, so on one bus a camera behind port path {1,2} sorts
        // before {1,3}, and both sort before {2}. The address only separates equal paths, for
        // example when no port numbers could be read and both paths are empty.
        return std::tie(bus, ports, address) < std::tie(o.bus, o.ports, o.address);
    }
};

XferResult toResult(int rc, int transferred) {
    XferResult r;
    // libusb can report bytes moved even when a transfer fails or times out, so the count is kept
    // whatever the status; a negative count becomes 0.
    r.transferred = transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    if (rc == LIBUSB_SUCCESS)
        r.status = XferStatus::Ok;
    else if (rc == LIBUSB_ERROR_TIMEOUT)
        r.status = XferStatus::Timeout;
    else
        r.status = XferStatus::Error;
    return r;
}

}  // namespace

class UsbTransport::Device final : public TransportDevice {
public:
    // From here on the handle belongs to this object, and the destructor closes it.
    Device(std::shared_ptr<libusb_context> ctx, libusb_device_handle* handle) : ctx_(std::move(ctx)), handle_(handle) {}

    ~Device() override {
        // Interface 0 is released before closing only when claim() took it.
        if (claimed_) libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::optional<uint16_t> vendorId() override {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(libusb_get_device(handle_), &d) != LIBUSB_SUCCESS) return std::nullopt;
        return d.idVendor;
    }

    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index, uint16_t languageId) override {
        std::array<uint8_t, 255> buf{};
        // On success n is the number of bytes written into buf, at most 255, so the vector holds
        // exactly the descriptor.
        int n = libusb_get_string_descriptor(handle_, index, languageId, buf.data(), static_cast<int>(buf.size()));
        if (n < 0) return std::nullopt;
        return std::vector<uint8_t>(buf.begin(), buf.begin() + n);
    }

    // A re-enumerated device gets a new address on its bus.
    std::string attachment() const override {
        libusb_device* dev = libusb_get_device(handle_);
        // For example, bus 3 and address 17 give "3-17".
        return std::to_string(libusb_get_bus_number(dev)) + "-" + std::to_string(libusb_get_device_address(dev));
    }

    bool claim() override {
        // A repeated claim does nothing more, so the endpoints are looked up once per handle.
        if (claimed_) return true;
        // Only where the platform supports it; a camera normally has no kernel driver.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        if (libusb_claim_interface(handle_, 0) != LIBUSB_SUCCESS) return false;
        claimed_ = true;
        // When no configuration descriptor can be read, both endpoints stay unset, and every later
        // bulk call returns the default Error result.
        findBulkEndpoints();
        return true;
    }

    XferResult bulkWrite(std::span<const uint8_t> data, unsigned timeoutMs) override {
        // The length must fit libusb's int. An unclaimed device, a missing endpoint or an
        // oversized span gives XferResult's defaults: status Error with 0 bytes.
        if (!claimed_ || !epOut_ || data.size() > INT_MAX) return {};
        // libusb only reads from an OUT buffer.
        return transfer(*epOut_, const_cast<uint8_t*>(data.data()), data.size(), timeoutMs);
    }

    XferResult bulkRead(std::span<uint8_t> data, unsigned timeoutMs) override {
        if (!claimed_ || !epIn_ || data.size() > INT_MAX) return {};
        return transfer(*epIn_, data.data(), data.size(), timeoutMs);
    }

private:
    XferResult transfer(uint8_t endpoint, uint8_t* data, std::size_t len, unsigned timeoutMs) {
        // libusb reads a time-out of 0 as "wait forever".
        unsigned timeout = std::max(timeoutMs, 1u);
        int transferred = 0;
        int rc = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(len), &transferred, timeout);
        // A stalled endpoint stays halted until cleared; the next exchange should get a fresh start.
        if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, endpoint);
        return toResult(rc, transferred);
    }

    void findBulkEndpoints() {
        libusb_device* dev = libusb_get_device(handle_);
        libusb_config_descriptor* raw = nullptr;
        // When the active configuration cannot be read, configuration 0 is used instead.
        if (libusb_get_active_config_descriptor(dev, &raw) != LIBUSB_SUCCESS &&
            libusb_get_config_descriptor(dev, 0, &raw) != LIBUSB_SUCCESS)
            return;
        std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
        // Only alternate setting 0 of interface 0 is searched, which is the interface that claim()
        // takes.
        if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1) return;
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            auto& slot = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? epIn_ : epOut_;
            // The first bulk endpoint in each direction is kept, and later ones are ignored.
            if (!slot) slot = ep.bEndpointAddress;
        }
    }

    std::shared_ptr<libusb_context> ctx_;
    libusb_device_handle* handle_;
    bool claimed_ = false;
    std::optional<uint8_t> epOut_;
    std::optional<uint8_t> epIn_;
};

class UsbTransport::HotplugNotifier final : public ChangeNotifier {
public:
    explicit HotplugNotifier(std::shared_ptr<libusb_context> ctx) : ctx_(std::move(ctx)) {}
    ~HotplugNotifier() override {
        if (registered_) libusb_hotplug_deregister_callback(ctx_.get(), handle_);
    }
    HotplugNotifier(const HotplugNotifier&) = delete;
    HotplugNotifier& operator=(const HotplugNotifier&) = delete;

    bool start() {
        // The callback is filtered by the camera vendor only, for any product and class. With no
        // flags set, cameras already present do not fire it. registered_ decides whether the
        // destructor deregisters.
        registered_ = libusb_hotplug_register_callback(
                          ctx_.get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                          LIBUSB_HOTPLUG_NO_FLAGS, kCameraVendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                          &HotplugNotifier::onEvent, this, &handle_) == LIBUSB_SUCCESS;
        return registered_;
    }

    bool wait(std::chrono::milliseconds timeout) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // libusb calls onEvent from inside its event handling, on this thread.
        while (!changed_ && !interrupted_.exchange(false)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            // For example, 1 500 250 µs left becomes tv = {1 s, 500 250 µs}.
            timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
            // interrupt() wakes this call through libusb_interrupt_event_handler, so the loop
            // re-checks interrupted_ promptly. A libusb error ends the wait.
            if (libusb_handle_events_timeout_completed(ctx_.get(), &tv, nullptr) < 0) break;
        }
        // changed_ is read and cleared together, so each change is reported once. A change that
        // raced an interrupt is still reported as true.
        return std::exchange(changed_, false);
    }

    void interrupt() override {
        interrupted_ = true;
        libusb_interrupt_event_handler(ctx_.get());
    }

private:
    static int LIBUSB_CALL onEvent(libusb_context*, libusb_device*, libusb_hotplug_event, void* user) {
        static_cast<HotplugNotifier*>(user)->changed_ = true;
        return 0;  // stay registered
    }

    std::shared_ptr<libusb_context> ctx_;
    libusb_hotplug_callback_handle handle_ = 0;
    bool registered_ = false;
    bool changed_ = false;                  // only the waiting thread, inside libusb's event handling
    std::atomic<bool> interrupted_{false};  // set by any thread
};

std::unique_ptr<ChangeNotifier> UsbTransport::changeNotifier() {
    // Without a context or hot-plug support no notifier is made, and the caller falls back to
    // polling.
    if (!ctx_ || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return nullptr;
    auto n = std::make_unique<HotplugNotifier>(ctx_);
    // When registration fails, registered_ stays false, so destroying the notifier does not
    // deregister anything.
    if (!n->start()) return nullptr;
    return n;
}

UsbTransport::UsbTransport() {
    libusb_context* ctx = nullptr;
    // When libusb_init fails, ctx_ stays empty, and openSlot and changeNotifier then return
    // nothing.
    if (libusb_init(&ctx) == LIBUSB_SUCCESS) ctx_.reset(ctx, [](libusb_context* c) { libusb_exit(c); });
}

UsbTransport::~UsbTransport() = default;

std::unique_ptr<TransportDevice> UsbTransport::openSlot(int slot) {
    if (!ctx_ || slot < 0 || slot >= kMaxSlots) return nullptr;

    libusb_device** raw = nullptr;
    // The device list is freed by DeviceListDeleter on every return path from here.
    ssize_t count = libusb_get_device_list(ctx_.get(), &raw);
    if (count < 0) return nullptr;
    std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);

    std::vector<SlotKey> cameras;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list.get()[i], &d) != LIBUSB_SUCCESS || d.idVendor != kCameraVendorId)
            continue;
        SlotKey key;
        key.dev = list.get()[i];
        key.bus = libusb_get_bus_number(key.dev);
        key.address = libusb_get_device_address(key.dev);
        std::array<uint8_t, 8> ports{};
        // At most 8 port numbers are read. A negative result, such as a buffer that is too small,
        // leaves ports empty.
        int depth = libusb_get_port_numbers(key.dev, ports.data(), static_cast<int>(ports.size()));
        if (depth > 0) key.ports.assign(ports.begin(), ports.begin() + depth);
        cameras.push_back(std::move(key));
    }
    // After sorting, slot N is the N-th camera in bus and port order rather than in enumeration
    // order. Unplugging a camera from a lower port moves the cameras after it down one slot.
    std::sort(cameras.begin(), cameras.end());
    if (static_cast<std::size_t>(slot) >= cameras.size()) return nullptr;

    libusb_device_handle* handle = nullptr;
    // libusb_open takes its own reference to the device, so the handle outlives the list that is
    // freed on return.
    if (libusb_open(cameras[static_cast<std::size_t>(slot)].dev, &handle) != LIBUSB_SUCCESS) return nullptr;
    return std::make_unique<Device>(ctx_, handle);
}

}  // namespace tarn::device
