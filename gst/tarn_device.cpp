/*
 * Wraps each listed camera in a GstDevice that carries its serial, ordinal and in-use state, both
 * as device properties and as private fields. gst_tarn_device_new builds the device from a
 * QN_CameraEntry, with caps read from the registered tarnsrc's source template. createElement
 * later turns the device into a tarnsrc bound to the same serial, and gst_tarn_device_is_current
 * compares a device against a fresh entry.
 */
#include "tarn_device.h"

#include <cstring>
#include <string>

// serial is owned here and freed in finalize; ordinal and inUse hold the entry's values at
// creation, for gst_tarn_device_is_current.
struct _GstTarnDevice {
    GstDevice parent;
    char* serial;
    uint32_t ordinal;
    bool inUse;
};

G_DEFINE_TYPE(GstTarnDevice, gst_tarn_device, GST_TYPE_DEVICE)

namespace {

// The caps tarnsrc's source pad can give, from its own template.
GstCaps* sourceCaps() {
    GstCaps* caps = gst_caps_new_empty();
    GstElementFactory* factory = gst_element_factory_find("tarnsrc");
    // If tarnsrc is not registered, the device advertises empty caps.
    if (!factory) return caps;
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
        auto* templ = static_cast<GstStaticPadTemplate*>(t->data);
        if (templ->direction == GST_PAD_SRC) caps = gst_caps_merge(caps, gst_static_pad_template_get_caps(templ));
    }
    gst_object_unref(factory);
    return caps;
}

GstElement* createElement(GstDevice* device, const gchar* name) {
    GstElement* element = gst_element_factory_make("tarnsrc", name);
    // An empty serial reaches tarnsrc as an empty string, which it stores as no serial.
    if (element) g_object_set(element, "serial", GST_TARN_DEVICE(device)->serial, nullptr);
    return element;
}

void finalize(GObject* object) {
    g_free(GST_TARN_DEVICE(object)->serial);
    G_OBJECT_CLASS(gst_tarn_device_parent_class)->finalize(object);
}

}  // namespace

static void gst_tarn_device_class_init(GstTarnDeviceClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GST_DEVICE_CLASS(klass)->create_element = createElement;
}

static void gst_tarn_device_init(GstTarnDevice*) {}

GstDevice* gst_tarn_device_new(const QN_CameraEntry& entry) {
    const std::string serial = tarn_camera_serial(entry);
    // A camera without a serial is named by its ordinal instead, ending in "#2" for ordinal 2.
    const std::string name =
        "ORVEL ZAD USB 2.0 camera " + (serial.empty() ? "#" + std::to_string(entry.Ordinal) : serial);
    GstStructure* properties = gst_structure_new(
        "tarn-proplist", "device.api", G_TYPE_STRING, "tarn", "device.serial", G_TYPE_STRING, serial.c_str(),
        "device.ordinal", G_TYPE_UINT, entry.Ordinal, "device.in-use", G_TYPE_BOOLEAN, entry.InUse != 0, nullptr);
    GstCaps* caps = sourceCaps();
    auto* device =
        static_cast<GstTarnDevice*>(g_object_new(GST_TYPE_TARN_DEVICE, "display-name", name.c_str(), "caps", caps,
                                                 "device-class", "Video/Source", "properties", properties, nullptr));
    device->serial = g_strdup(serial.c_str());
    device->ordinal = entry.Ordinal;
    device->inUse = entry.InUse != 0;
    // The device keeps its own copies of the caps and properties, so the local ones are released
    // here.
    gst_caps_unref(caps);
    gst_structure_free(properties);
    return GST_DEVICE(device);
}

const char* gst_tarn_device_get_serial(GstTarnDevice* device) { return device->serial; }

bool gst_tarn_device_is_current(GstTarnDevice* device, const QN_CameraEntry& entry) {
    return device->ordinal == entry.Ordinal && device->inUse == (entry.InUse != 0);
}

std::string tarn_camera_serial(const QN_CameraEntry& entry) {
    // strnlen stops at the field's size, so a serial that fills the field without a terminating
    // zero is read in full and no further.
    return std::string(entry.Serial, strnlen(entry.Serial, sizeof entry.Serial));
}
