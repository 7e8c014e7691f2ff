#pragma once
#include <QAbstractScrollArea>

namespace tarn::app {

class CameraSession;
class MainFrame;
class VideoDocument;

// The scroll view of the live picture. The library's preview widget is a
// child of the viewport; scrolling moves it with the contents, like a
// window scrolled with its children, and the view paints its background around it.
class VideoView : public QAbstractScrollArea {
    Q_OBJECT
public:
    VideoView(MainFrame& frame, CameraSession& camera, VideoDocument& document, QWidget* parent = nullptr);

    // The parent handed to QN_Usb2Start.
    QWidget* previewParent() const { return viewport(); }
    // Scroll range from the document; the preview placed at minus the
    // scroll position with the main frame's preview size.
    void refreshViewWindow();
    QPoint scrollPosition() const;
    // Full screen: the picture in the middle of the view on black, with no
    // scrolling.
    void setCentred(bool on);
    // Where the picture's top left corner sits in the viewport.
    QPoint picturePosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRanges();

    MainFrame& frame_;
    CameraSession& camera_;
    VideoDocument& document_;
    bool centred_ = false;
};

}  // namespace tarn::app
