#pragma once
#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QTimer;

namespace tarn::app {

class ImageDocument;
class Picture;

// Shows the document's picture at its zoom factor over a cross-hatched
// background, refits the scroll range when the picture or zoom changes,
// reports the pixel under the mouse, pans, takes polygon selections with a
// marching-ants outline, and prints.
//
// Painting: the background and the scaled picture are rendered once into a
// viewport-sized cache; paint events copy from the cache, so the ants'
// timer and other small repaints never draw the picture again.
class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kAntsMs = 333;
    static const QColor kHatchColour;

    explicit ImageView(ImageDocument& document, QWidget* parent = nullptr);
    ~ImageView() override;

    ImageDocument& document() const { return doc_; }
    // Picture size at the current zoom (the scroll range's total size).
    QSize totalSize() const { return total_; }
    QPoint scrollPosition() const;
    void setScrollPosition(QPoint p);
    const QString& readout() const { return readout_; }
    int antsPhase() const { return phase_; }
    bool antsRunning() const;
    // How often the picture was rendered (the ants must not raise it).
    int renderCount() const { return renders_; }

    // Renders background and picture of the viewport area at the scroll
    // position into target (RGB32, the viewport's size).
    void render(QImage& target, QPoint scroll) const;
    // The page: the picture at its physical size from its resolution (96
    // dots per inch when it has none), at (100, 100) printer pixels.
    void print(QPrinter& printer) const;
    // The rectangle print() fills, in printer pixels.
    static QRect printRect(const Picture& picture, int printerDpiX, int printerDpiY);

    // The picture pixel under a viewport position.
    QPoint toPicture(QPoint viewportPos) const;
    // Drawn over the picture at every paint, in picture pixels (lines,
    // scale bars of the analysis tools); an empty function draws nothing.
    void setDecoration(std::function<void(QPainter&)> draw);

    // The readout text for a viewport position ("" without a picture).
    QString readoutAt(QPoint viewportPos) const;

Q_SIGNALS:
    void readoutChanged(const QString& text);
    // The frame should give the view this much room (picture at zoom).
    void fitRequested(QSize content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pictureChanged();
    void updateRanges();
    void invalidate();
    void advanceAnts();
    void drawOutline(QPainter& painter) const;
    QRect outlineRect() const;

    ImageDocument& doc_;
    QImage display_;                        // the picture as painted (RGB32 or premultiplied ARGB32)
    std::shared_ptr<const Picture> shown_;  // the picture display_ was made from
    QImage cache_;
    bool cacheValid_ = false;
    QSize total_;
    QPoint panStart_;
    QPoint panScroll_;
    bool leftDown_ = false;
    int phase_ = 0;
    int renders_ = 0;
    QString readout_;
    std::function<void(QPainter&)> decoration_;
    QTimer* ants_;
};

}  // namespace tarn::app
