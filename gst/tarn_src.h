#pragma once
// tarnsrc: a live source of the camera's pictures (BGR, GRAY8 or the raw
// Bayer mosaic), timed by the frames' own transfer times.
#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_TARN_SRC (gst_tarn_src_get_type())
G_DECLARE_FINAL_TYPE(GstTarnSrc, gst_tarn_src, GST, TARN_SRC, GstPushSrc)

G_END_DECLS
