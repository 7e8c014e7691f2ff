#include "tarn_device_provider.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qn_usb2.h"
#include "tarn_device.h"

GST_DEBUG_CATEGORY_STATIC(tarn_provider_debug);
#define GST_CAT_DEFAULT tarn_provider_debug

struct _GstTarnDeviceProvider {
    GstDeviceProvider parent;
};

G_DEFINE_TYPE(GstTarnDeviceProvider, gst_tarn_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace {

std::vector<QN_CameraEntry> attachedCameras() {
    std::vector<QN_CameraEntry> entries(8);
    uint32_t count = 0;
    while (QN_Usb2EnumCameras(entries.data(), uint32_t(entries.size()), &count) == QN_STATUS_OK) {
        if (count <= entries.size()) {
            entries.resize(count);
            return entries;
        }
        entries.resize(count);  // more arrived between two calls
    }
    GST_WARNING("the cameras could not be listed");
    return {};
}

GList* probe(GstDeviceProvider*) {
    GList* devices = nullptr;
    for (const QN_CameraEntry& e : attachedCameras()) devices = g_list_append(devices, gst_tarn_device_new(e));
    return devices;
}

// The library has one device-change callback per process; it serves every
// started provider (each device monitor starts one of its own). Each keeps
// its own list of the devices it announced: GStreamer's list may not be read
// while a provider starts or stops, which the callback must not wait for.
struct Watched {
    GstDeviceProvider* provider;
    std::vector<GstDevice*> devices;  // one reference each
};

struct Watchers {
    std::mutex registration;  // orders starts and stops; held while the callback is set or cleared
    std::mutex mutex;         // guards started; held by the library's event thread while it reconciles
    std::vector<Watched> started;
};

Watchers& watchers() {
    static Watchers w;
    return w;
}

// Brings the announced devices in line with the attached cameras. Serials
// need not be unique (cameras of one batch may share one), so they are
// matched as a multiset, devices still current first. A GstDevice cannot
// change, so a camera whose ordinal or in-use state moved is announced again
// as a changed device. Called with watchers().mutex held.
void reconcile(Watched& watched) {
    std::vector<QN_CameraEntry> attached = attachedCameras();
    auto take = [&](GstDevice* device, bool current) -> std::optional<QN_CameraEntry> {
        const std::string serial = gst_tarn_device_get_serial(GST_TARN_DEVICE(device));
        auto same = std::find_if(attached.begin(), attached.end(), [&](const QN_CameraEntry& e) {
            return serial == tarn_camera_serial(e) &&
                   (!current || gst_tarn_device_is_current(GST_TARN_DEVICE(device), e));
        });
        if (same == attached.end()) return std::nullopt;
        const QN_CameraEntry entry = *same;
        attached.erase(same);
        return entry;
    };
    std::vector<GstDevice*> stale;
    for (GstDevice* device : watched.devices)
        if (!take(device, true)) stale.push_back(device);
    for (GstDevice* device : stale) {
        auto& devices = watched.devices;
        auto at = std::find(devices.begin(), devices.end(), device);
        const char* serial = gst_tarn_device_get_serial(GST_TARN_DEVICE(device));
        if (const auto entry = take(device, false)) {
            GST_INFO_OBJECT(watched.provider, "camera %s changed", serial);
            *at = GST_DEVICE(gst_object_ref_sink(gst_tarn_device_new(*entry)));
            gst_device_provider_device_changed(watched.provider, *at, device);
        } else {
            GST_INFO_OBJECT(watched.provider, "camera %s removed", serial);
            devices.erase(at);
            gst_device_provider_device_remove(watched.provider, device);
        }
        gst_object_unref(device);
    }
    for (const QN_CameraEntry& e : attached) {
        GST_INFO_OBJECT(watched.provider, "camera %s arrived", e.Serial);
        GstDevice* device = GST_DEVICE(gst_object_ref_sink(gst_tarn_device_new(e)));
        watched.devices.push_back(device);
        gst_device_provider_device_add(watched.provider, device);
    }
}

// On the library's event thread. Every event may have moved the ordinals or
// the in-use state of the cameras that stayed.
void onDeviceChange(uint32_t, const char*, void*) {
    Watchers& w = watchers();
    std::lock_guard g(w.mutex);
    for (Watched& watched : w.started) reconcile(watched);
}

gboolean start(GstDeviceProvider* provider) {
    Watchers& w = watchers();
    std::lock_guard order(w.registration);
    bool first = false;
    {
        std::lock_guard g(w.mutex);
        w.started.push_back({provider, {}});
        first = w.started.size() == 1;
    }
    // Set before listing, so that no camera arriving in between is missed.
    if (first) QN_Usb2SetDeviceChangeCallBack(onDeviceChange, nullptr);
    std::lock_guard g(w.mutex);
    reconcile(w.started.back());
    return TRUE;
}

void stop(GstDeviceProvider* provider) {
    Watchers& w = watchers();
    std::lock_guard order(w.registration);
    bool last = false;
    {
        std::lock_guard g(w.mutex);
        auto watched =
            std::find_if(w.started.begin(), w.started.end(), [&](const Watched& x) { return x.provider == provider; });
        if (watched != w.started.end()) {
            for (GstDevice* device : watched->devices) gst_object_unref(device);
            w.started.erase(watched);
        }
        last = w.started.empty();
    }
    // Waits for a running callback, which needs the mutex released above.
    if (last) QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr);
}

}  // namespace

static void gst_tarn_device_provider_class_init(GstTarnDeviceProviderClass* klass) {
    GST_DEBUG_CATEGORY_INIT(tarn_provider_debug, "tarndeviceprovider", 0, "ORVEL ZAD USB 2.0 cameras");
    auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probe;
    provider->start = start;
    provider->stop = stop;
    gst_device_provider_class_set_static_metadata(provider, "ORVEL ZAD camera device provider", "Source/Video",
                                                  "Lists the attached ORVEL ZAD USB 2.0 cameras by serial", "tarn");
}

static void gst_tarn_device_provider_init(GstTarnDeviceProvider*) {}
