#pragma once
#include <QObject>
#include <QString>

#include <cstdint>

namespace tarn::app {

class MainFrame;

// The live-video document: no contents, only the preview size that the view
// scrolls over. There is nothing to save.
class VideoDocument : public QObject {
    Q_OBJECT
public:
    explicit VideoDocument(MainFrame& frame, QObject* parent = nullptr);

    const QString& title() const { return title_; }
    int32_t previewWidth() const { return previewW_; }
    int32_t previewHeight() const { return previewH_; }
    void setPreviewSize(int32_t width, int32_t height);

Q_SIGNALS:
    void previewSizeChanged();

private:
    QString title_;
    int32_t previewW_;
    int32_t previewH_;
};

}  // namespace tarn::app
