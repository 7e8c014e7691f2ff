// The GStreamer plugin "tarn": the camera source and the device provider
// that lists the cameras and follows them as they come and go.
#include <gst/gst.h>

#include "tarn_device_provider.h"
#include "tarn_src.h"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "tarnsrc", GST_RANK_SECONDARY, GST_TYPE_TARN_SRC) &&
           gst_device_provider_register(plugin, "tarndeviceprovider", GST_RANK_PRIMARY, GST_TYPE_TARN_DEVICE_PROVIDER);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarn, "ORVEL ZAD USB 2.0 camera", pluginInit, TARN_VERSION,
                  "Proprietary", "tarn", "https://localhost/tarn")
