/*
 * Holds the window title and a copy of the camera session's preview size. The size is taken at
 * construction, refreshed from the session's previewSizeChanged and passed on through the
 * document's own signal.
 */
#include "video/video_document.h"

#include "camera/camera_session.h"
#include "shell/string_table.h"

namespace tarn::app {

VideoDocument::VideoDocument(CameraSession& camera, QObject* parent)
    : QObject(parent),
      title_(StringTable::text(StringTable::VideoWindow)),
      previewW_(camera.previewSize().width()),
      previewH_(camera.previewSize().height()) {
    connect(&camera, &CameraSession::previewSizeChanged, this, [this](QSize size) {
        previewW_ = size.width();
        previewH_ = size.height();
        Q_EMIT previewSizeChanged();
    });
}

}  // namespace tarn::app
