#pragma once
#include <QObject>
#include <QString>

#include <cstdint>

namespace tarn::app {

class CameraSession;

// The live-video document: no contents, only the preview size that the view
// scrolls over, taken from the camera session whenever it changes. There is
// nothing to save.
class VideoDocument : public QObject {
    Q_OBJECT
public:
    explicit VideoDocument(CameraSession& camera, QObject* parent = nullptr);

    const QString& title() const { return title_; }
    int32_t previewWidth() const { return previewW_; }
    int32_t previewHeight() const { return previewH_; }

Q_SIGNALS:
    // After every change of the session's preview size or capture window,
    // even to the same size: the library has reset the view then.
    void previewSizeChanged();

private:
    QString title_;
    int32_t previewW_;
    int32_t previewH_;
};

}  // namespace tarn::app
