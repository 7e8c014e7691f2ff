#pragma once
// A USB bus made of umockdev devices: sysfs entries that libusb enumerates and
// a usbdevfs ioctl handler that plays each device's side of libusb's URBs.
// The process must run with the umockdev preload library, and the bus must be
// populated before the libusb context that should see it is created.
#include <glib-object.h>
#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_camera.h"

namespace tarn::device {

struct FakeDeviceSpec {
    std::string sysName;  // "<bus>-<port>[.<port>...]": libusb takes the port path from it
    int bus = 1;
    int address = 2;
    uint16_t vendor = kCameraVendorId;
    std::string serial;  // string descriptor 3
};

class FakeUsbBus {
public:
    // The kernel's usbdevfs capabilities decide how libusb cuts a large bulk
    // transfer: one URB (scatter-gather) or a chain of 16 KiB URBs.
    enum class Caps { ScatterGather, Continuation };

    static constexpr uint8_t kBulkOut = 0x02;
    static constexpr uint8_t kBulkIn = 0x86;

    explicit FakeUsbBus(Caps caps = Caps::ScatterGather);
    ~FakeUsbBus();
    FakeUsbBus(const FakeUsbBus&) = delete;
    FakeUsbBus& operator=(const FakeUsbBus&) = delete;

    void add(const FakeDeviceSpec& spec);
    void setSilent(const std::string& sysName, bool silent);
    // Pending and later transfers fail the way the kernel fails them on unplug.
    void unplug(const std::string& sysName);
    std::optional<CommandBlock> lastCommand(const std::string& sysName);
    bool claimed(const std::string& sysName);

private:
    struct GObjectUnref {
        void operator()(gpointer p) const { g_object_unref(p); }
    };
    struct Urb;
    struct Device;

    static gboolean onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    static void onVanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    bool handle(UMockdevIoctlClient* client);
    void claim(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void submit(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    Device& byName(const std::string& sysName);

    Caps caps_;
    std::unique_ptr<UMockdevTestbed, GObjectUnref> testbed_;
    std::unique_ptr<UMockdevIoctlBase, GObjectUnref> handler_;
    std::mutex mu_;                                           // the handler runs on umockdev's thread
    std::map<std::string, std::unique_ptr<Device>> devices_;  // by device node
};

}  // namespace tarn::device
