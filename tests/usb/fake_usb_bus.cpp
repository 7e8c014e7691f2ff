/*
 * Emulates usbdevfs device nodes inside a umockdev testbed, each backed by a FakeCamera. add
 * registers a device, attaches the one shared ioctl handler to its node and publishes a udev
 * record carrying its descriptors. Every ioctl then arrives in handle, which finds the device by
 * node and dispatches to claim, submit, reap or discard. Submitted URBs wait per client and finish
 * only when reaped; that is when a bulk IN URB takes bytes from the camera. Test threads query and
 * change devices by sysName under the same mutex the ioctl callbacks take.
 */
#include "fake_usb_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarn::device {

namespace {

struct DataUnref {
    void operator()(UMockdevIoctlData* d) const { umockdev_ioctl_data_unref(d); }
};
using DataPtr = std::unique_ptr<UMockdevIoctlData, DataUnref>;

// Copies len bytes of client memory at offset within parent. On error it prints the message and
// returns null, which each caller turns into EFAULT or an unhandled request.
DataPtr resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t len) {
    GError* err = nullptr;
    DataPtr d(umockdev_ioctl_data_resolve(parent, offset, len, &err));
    if (err) {
        std::fprintf(stderr, "fake usb: cannot read client memory: %s\n", err->message);
        g_error_free(err);
        return nullptr;
    }
    return d;
}

// Device descriptor, one configuration with interface 0 whose endpoints are an
// interrupt IN, then the bulk IN and OUT the camera uses, then a second bulk OUT
// that must stay unused.
std::vector<uint8_t> descriptors(uint16_t vendor) {
    // The vendor id goes in as low byte, then high byte. The bulk endpoint addresses are
    // FakeUsbBus::kBulkIn and kBulkOut, the same constants submit matches URBs against.
    return {
        18,
        1,
        0x00,
        0x02,
        0,
        0,
        0,
        64,
        static_cast<uint8_t>(vendor),
        static_cast<uint8_t>(vendor >> 8),
        0x01,
        0x00,
        0x00,
        0x01,
        1,
        2,
        3,
        1,
        9,
        2,
        46,
        0,
        1,
        1,
        0,
        0x80,
        50,
        9,
        4,
        0,
        0,
        4,
        0xff,
        0,
        0,
        0,
        7,
        5,
        0x81,
        3,
        8,
        0,
        10,
        7,
        5,
        FakeUsbBus::kBulkIn,
        2,
        0x00,
        0x02,
        0,
        7,
        5,
        FakeUsbBus::kBulkOut,
        2,
        0x00,
        0x02,
        0,
        7,
        5,
        0x04,
        2,
        0x00,
        0x02,
        0,
    };
}

// The length byte counts itself, the type byte and two bytes per character; each character is
// written as its byte followed by a zero. For example, "AB" gives {6, 3, 'A', 0, 'B', 0}.
std::vector<uint8_t> stringDescriptor(const std::string& text) {
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

}  // namespace

// One submitted URB. data is the resolved copy of the client's usbdevfs_urb; on reap, status and
// actual are written into it. in marks a bulk IN URB, whose bytes are fetched only at reap time.
struct FakeUsbBus::Urb {
    DataPtr data;
    bool in = false;
    bool discarded = false;
    int status = 0;
    int actual = 0;
    std::vector<uint8_t> controlReply;  // placed after the setup packet
};

// As with usbdevfs, URBs and the interface claim belong to one open file
// (one umockdev client); the camera behind them is shared.
struct FakeUsbBus::Device {
    FakeDeviceSpec spec;
    FakeCamera camera;
    std::map<UMockdevIoctlClient*, std::deque<Urb>> urbs;  // not yet reaped, in submission order
    // Null while no file holds interface 0; set by a claim request or by that file's first bulk
    // submit.
    UMockdevIoctlClient* claimedBy = nullptr;
    // Never cleared. Afterwards submits and claims fail with ENODEV, and queued URBs reap as
    // -ESHUTDOWN.
    bool unplugged = false;
};

// One handler object serves every node; handle tells the devices apart by the node path of the
// call.
FakeUsbBus::FakeUsbBus(Caps caps) : caps_(caps), testbed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new()) {
    g_signal_connect_after(handler_.get(), "handle-ioctl", G_CALLBACK(&FakeUsbBus::onIoctl), this);
    g_signal_connect(handler_.get(), "client-vanished", G_CALLBACK(&FakeUsbBus::onVanished), this);
}

FakeUsbBus::~FakeUsbBus() {
    // Disconnecting before clearing the devices keeps any callback from running against a bus that
    // is being torn down.
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
    std::lock_guard lock(mu_);
    devices_.clear();
}

void FakeUsbBus::add(const FakeDeviceSpec& spec) {
    char node[64];
    // For example, bus 1 address 5 gives "/dev/bus/usb/001/005"; this string is also the key
    // handle looks devices up by.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", spec.bus, spec.address);
    {
        std::lock_guard lock(mu_);
        auto dev = std::make_unique<Device>();
        dev->spec = spec;
        // The device is in the map before the node is attached, so an ioctl arriving as soon as
        // the node exists finds it.
        devices_[node] = std::move(dev);
    }
    GError* err = nullptr;
    // The handler goes first so that the node answers as soon as it exists.
    if (!umockdev_testbed_attach_ioctl(testbed_.get(), node, handler_.get(), &err)) {
        std::string msg = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("attach_ioctl " + std::string(node) + ": " + msg);
    }
    std::string hex;
    // Each descriptor byte becomes two lowercase hex digits for the record's H: line.
    for (uint8_t b : descriptors(spec.vendor)) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: /devices/usb%d/%s\n"
                  "N: bus/usb/%03d/%03d\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: BUSNUM=%03d\n"
                  "E: DEVNUM=%03d\n"
                  "E: DEVNAME=%s\n"
                  "A: busnum=%d\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: speed=480\\n\n"
                  "A: idVendor=%04x\\n\n"
                  "H: descriptors=%s\n",
                  spec.bus, spec.sysName.c_str(), spec.bus, spec.address, spec.bus, spec.address, node, spec.bus,
                  spec.address, spec.vendor, hex.c_str());
    if (!umockdev_testbed_add_from_string(testbed_.get(), text, &err)) {
        std::string msg = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("add_from_string " + spec.sysName + ": " + msg);
    }
}

// Linear search by sysName that throws out_of_range on an unknown name; the caller must already
// hold mu_.
FakeUsbBus::Device& FakeUsbBus::byName(const std::string& sysName) {
    for (auto& [node, dev] : devices_)
        if (dev->spec.sysName == sysName) return *dev;
    throw std::out_of_range("no fake device " + sysName);
}

void FakeUsbBus::setSilent(const std::string& sysName, bool silent) {
    std::lock_guard lock(mu_);
    byName(sysName).camera.setSilent(silent);
}

void FakeUsbBus::unplug(const std::string& sysName) {
    std::lock_guard lock(mu_);
    byName(sysName).unplugged = true;
}

std::optional<CommandBlock> FakeUsbBus::lastCommand(const std::string& sysName) {
    std::lock_guard lock(mu_);
    return byName(sysName).camera.lastCommand();
}

bool FakeUsbBus::claimed(const std::string& sysName) {
    std::lock_guard lock(mu_);
    return byName(sysName).claimedBy != nullptr;
}

void FakeUsbBus::onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* bus = static_cast<FakeUsbBus*>(self);
    std::lock_guard lock(bus->mu_);
    // Closing the file drops its URBs and releases its interface.
    for (auto& [node, dev] : bus->devices_) {
        dev->urbs.erase(client);
        if (dev->claimedBy == client) dev->claimedBy = nullptr;
    }
}

gboolean FakeUsbBus::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    // Passes handle's verdict back to umockdev; false means this bus did not answer the request.
    return static_cast<FakeUsbBus*>(self)->handle(client) ? TRUE : FALSE;
}

bool FakeUsbBus::handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(mu_);
    auto it = devices_.find(umockdev_ioctl_client_get_devnode(client));
    if (it == devices_.end()) return false;
    Device& dev = *it->second;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // The capability word is written straight into the client's 32-bit argument.
            DataPtr d = resolve(arg, 0, sizeof(uint32_t));
            if (!d) return false;
            uint32_t caps =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            // Only Caps::ScatterGather adds scatter-gather and no packet-size limit, so tests can
            // choose which transfer path the host takes.
            if (caps_ == Caps::ScatterGather)
                caps |= USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            std::memcpy(d->data, &caps, sizeof caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM:
            claim(dev, client, arg);
            return true;
        case USBDEVFS_RELEASEINTERFACE: {
            // Releasing fails with ENODEV once unplugged, and with EINVAL if this file does not
            // hold the interface.
            int err = dev.unplugged ? ENODEV : dev.claimedBy == client ? 0 : EINVAL;
            if (!err) dev.claimedBy = nullptr;
            umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
            return true;
        }
        case USBDEVFS_IOCTL:  // kernel driver connect and disconnect: the camera has none
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return true;
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            // Halt and endpoint resets do nothing but succeed, until the device is unplugged.
            umockdev_ioctl_client_complete(client, dev.unplugged ? -1 : 0, dev.unplugged ? ENODEV : 0);
            return true;
        case USBDEVFS_SUBMITURB:
            submit(dev, client, arg);
            return true;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            reap(dev, client, arg);
            return true;
        case USBDEVFS_DISCARDURB:
            discard(dev, client, arg);
            return true;
        default:
            // Unknown requests are logged and left unhandled.
            std::fprintf(stderr, "fake usb: unhandled ioctl 0x%lx on %s\n", request, dev.spec.sysName.c_str());
            return false;
    }
}

void FakeUsbBus::claim(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // Both requests start with the interface number.
    DataPtr d = resolve(arg, 0, sizeof(unsigned int));
    unsigned int iface = 0;
    if (d) std::memcpy(&iface, d->data, sizeof iface);
    int err = 0;
    // Checks run in this order: unreadable argument, then unplugged, then any interface other than
    // 0, then a hold by another file. A second claim by the same file succeeds.
    if (!d)
        err = EFAULT;
    else if (dev.unplugged)
        err = ENODEV;
    else if (iface != 0)
        err = ENOENT;
    else if (dev.claimedBy && dev.claimedBy != client)
        err = EBUSY;
    if (!err) dev.claimedBy = client;
    umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
}

void FakeUsbBus::submit(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (dev.unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    Urb u;
    u.data = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!u.data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.data->data);
    // A negative buffer length is treated as zero, and no buffer is resolved.
    const std::size_t len = urb->buffer_length > 0 ? static_cast<std::size_t>(urb->buffer_length) : 0;
    // Resolving rewrites urb->buffer to our copy, which goes back to the client on reap.
    DataPtr buffer = len ? resolve(u.data.get(), offsetof(usbdevfs_urb, buffer), len) : nullptr;
    if (len && !buffer) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const uint8_t* bytes = buffer ? buffer->data : nullptr;

    int err = 0;
    // A control buffer starts with the 8-byte setup packet. wValue sits little-endian in bytes 2–3
    // and wLength in bytes 6–7, and any reply data follows the packet.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && len >= 8) {
        const uint16_t value = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
        const std::size_t wanted = static_cast<std::size_t>(bytes[6] | bytes[7] << 8);
        std::vector<uint8_t> reply;
        if (bytes[0] == 0x80 && bytes[1] == 6 && value == 0x0300)
            reply = {4, 3, 0x09, 0x04};
        else if (bytes[0] == 0x80 && bytes[1] == 6 && value == 0x0303)
            reply = stringDescriptor(dev.spec.serial);
        else
            u.status = -EPIPE;  // stall, like a camera asked for something it lacks
        // The reply is cut to the smallest of its own size, wLength and the room after the setup
        // packet. For example, an 8-byte buffer gets 0 bytes.
        reply.resize(std::min({reply.size(), wanted, len - 8}));
        u.controlReply = std::move(reply);
        u.actual = static_cast<int>(u.controlReply.size());
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && dev.claimedBy && dev.claimedBy != client) {
        err = EBUSY;  // the kernel's implicit claim fails: another file holds the interface
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kBulkOut) {
        // The camera takes the command right at submit, so its response is already queued before
        // any IN URB is reaped; the OUT URB reports its full length.
        dev.camera.commandBlock({bytes, len});
        u.actual = static_cast<int>(len);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kBulkIn) {
        // An IN URB stays pending here; reap fills it from the camera.
        u.in = true;
    } else {
        err = EINVAL;
    }
    if (err) {
        umockdev_ioctl_client_complete(client, -1, err);
        return;
    }
    // Every accepted bulk URB, OUT or IN, makes this file the holder of the interface.
    if (urb->type == USBDEVFS_URB_TYPE_BULK) dev.claimedBy = client;
    // Control and OUT URBs are already finished but stay queued until reaped, as usbdevfs returns
    // each URB only through a reap.
    dev.urbs[client].push_back(std::move(u));
    umockdev_ioctl_client_complete(client, 0, 0);
}

void FakeUsbBus::reap(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // Walks the URBs in submission order and returns the first that can finish. A discarded URB
    // gives -ENOENT and an unplugged device gives -ESHUTDOWN; control and OUT URBs are always
    // ready. An IN URB is ready only if the camera has data and no earlier IN URB found none.
    // Neither reap request waits: with nothing ready the answer is EAGAIN, or ENODEV once
    // unplugged.
    std::deque<Urb>& urbs = dev.urbs[client];
    auto pick = urbs.end();
    bool inBlocked = false;  // IN URBs complete in order: only the oldest may take data
    for (auto it = urbs.begin(); it != urbs.end() && pick == urbs.end(); ++it) {
        auto* urb = reinterpret_cast<usbdevfs_urb*>(it->data->data);
        if (it->discarded) {
            it->status = -ENOENT;
            it->actual = 0;
            pick = it;
        } else if (dev.unplugged) {
            it->status = -ESHUTDOWN;
            it->actual = 0;
            pick = it;
        } else if (!it->in) {
            pick = it;
        } else if (!inBlocked) {
            if (!dev.camera.hasData()) {
                // Later IN URBs are skipped after this, but a later control or OUT URB may still
                // be picked.
                inBlocked = true;
                continue;
            }
            std::size_t len = static_cast<std::size_t>(urb->buffer_length);
            std::size_t n = dev.camera.deliver({static_cast<uint8_t*>(urb->buffer), len});
            it->actual = static_cast<int>(n);
            // A short read is only an error when the URB asked for SHORT_NOT_OK.
            it->status = (n < len && (urb->flags & USBDEVFS_URB_SHORT_NOT_OK)) ? -EREMOTEIO : 0;
            pick = it;
        }
    }
    if (pick == urbs.end()) {
        umockdev_ioctl_client_complete(client, -1, dev.unplugged ? ENODEV : EAGAIN);
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(pick->data->data);
    urb->status = pick->status;
    urb->actual_length = pick->actual;
    // The control reply lands after the 8-byte setup packet in the buffer that goes back to the
    // client.
    if (!pick->controlReply.empty())
        std::memcpy(static_cast<uint8_t*>(urb->buffer) + 8, pick->controlReply.data(), pick->controlReply.size());
    // The argument is the client's slot for a URB pointer; the client's own URB address is stored
    // into it.
    DataPtr out = resolve(arg, 0, sizeof(void*));
    if (!out) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(out.get(), 0, pick->data.get());
    umockdev_ioctl_client_complete(client, 0, 0);
    // Erased only after the reply is complete, so pick stays valid up to here.
    urbs.erase(pick);
}

void FakeUsbBus::discard(Device& dev, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument is the client's URB address itself.
    gulong addr = 0;
    // The address is read straight from the argument, with no resolve, and matched against the
    // client address of each queued URB.
    std::memcpy(&addr, arg->data, sizeof addr);
    for (Urb& u : dev.urbs[client]) {
        // A match is only marked here; the next reap returns it with -ENOENT. An unknown or
        // already discarded URB gets EINVAL.
        if (u.data->client_addr == addr && !u.discarded) {
            u.discarded = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

}  // namespace tarn::device
