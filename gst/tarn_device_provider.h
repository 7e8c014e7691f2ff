#pragma once
// tarndeviceprovider: the attached cameras for GStreamer's device monitor,
// followed as they come and go through the library's hot-plug events.
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TARN_DEVICE_PROVIDER (gst_tarn_device_provider_get_type())
G_DECLARE_FINAL_TYPE(GstTarnDeviceProvider, gst_tarn_device_provider, GST, TARN_DEVICE_PROVIDER, GstDeviceProvider)

G_END_DECLS
