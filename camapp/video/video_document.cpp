#include "video/video_document.h"

#include "shell/main_frame.h"
#include "shell/string_table.h"

namespace tarn::app {

VideoDocument::VideoDocument(MainFrame& frame, QObject* parent)
    : QObject(parent),
      title_(StringTable::text(StringTable::VideoWindow)),
      previewW_(frame.settings().previewW),
      previewH_(frame.settings().previewH) {}

void VideoDocument::setPreviewSize(int32_t width, int32_t height) {
    if (width == previewW_ && height == previewH_) return;
    previewW_ = width;
    previewH_ = height;
    Q_EMIT previewSizeChanged();
}

}  // namespace tarn::app
