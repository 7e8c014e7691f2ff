#pragma once
// One attached camera as the device monitor shows it: a Video/Source whose
// element is a tarnsrc opening that camera by its serial.
#include <gst/gst.h>

#include <string>

#include "qn_usb2.h"

G_BEGIN_DECLS

#define GST_TYPE_TARN_DEVICE (gst_tarn_device_get_type())
G_DECLARE_FINAL_TYPE(GstTarnDevice, gst_tarn_device, GST, TARN_DEVICE, GstDevice)

// A floating device for the camera of this entry.
GstDevice* gst_tarn_device_new(const QN_CameraEntry& entry);
const char* gst_tarn_device_get_serial(GstTarnDevice* device);
// Whether the device's ordinal and in-use state are still those of entry.
bool gst_tarn_device_is_current(GstTarnDevice* device, const QN_CameraEntry& entry);

G_END_DECLS

// The serial text of a listed camera (the field need not end in a zero).
std::string tarn_camera_serial(const QN_CameraEntry& entry);
