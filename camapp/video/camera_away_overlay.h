#pragma once
#include <QRect>
#include <QString>
#include <QWidget>

namespace tarn::app {

// A band of text over the live picture while its camera is away. A sibling
// above the library's preview widget, so the frozen last frame stays as it
// is underneath and no frame data is touched. Passes the mouse through.
class CameraAwayOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers parent (the view's viewport) and follows its size.
    explicit CameraAwayOverlay(QWidget* parent);

    // Shows text in a band across picture (in the parent's coordinates; the
    // whole parent when empty), on top of the preview.
    void showText(const QString& text, const QRect& picture);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
    QRect picture_;
};

}  // namespace tarn::app
