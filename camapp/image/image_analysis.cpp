/*
 * Adds the histogram and line-profile docks at the window's right edge, hidden, and registers
 * three commands whose checked state follows dock visibility or scaleBar_. refresh recomputes only
 * the visible docks from a BGR888 copy of the document picture. It runs when the picture changes,
 * when a dock is shown, and on each step of a profile drag. eventFilter turns left drags on the
 * viewport into line_. decorate, installed as the view's decoration, draws that line and the scale
 * bar and records barPixels_, barLength_ and barUnit_ for the getters.
 */
#include "image/image_analysis.h"

#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

#include "analysis/histogram_dock.h"
#include "analysis/live_overlay.h"
#include "analysis/profile_dock.h"
#include "image/image_command_ids.h"
#include "image/image_document.h"
#include "image/image_view.h"
#include "shell/command_table.h"

namespace tarn::app {

ImageAnalysis::ImageAnalysis(QMainWindow& window, ImageDocument& document, ImageView& view, CommandTable& commands)
    : QObject(&window),
      window_(window),
      document_(document),
      view_(view),
      commands_(commands),
      histogram_(new HistogramDock(&window)),
      profile_(new ProfileDock(&window)) {
    histogram_->setRawSource(false);
    for (QDockWidget* d : {static_cast<QDockWidget*>(histogram_), static_cast<QDockWidget*>(profile_)}) {
        window_.addDockWidget(Qt::RightDockWidgetArea, d);
        d->hide();
        // A dock can also be closed from its own title bar. Updating the commands here keeps the
        // menu checks in step. Refreshing only on show works because refresh skips hidden docks.
        connect(d, &QDockWidget::visibilityChanged, this, [this](bool shown) {
            if (shown) refresh();
            commands_.update();
        });
    }
    connect(&document_, &ImageDocument::pictureChanged, this, &ImageAnalysis::refresh);
    view_.viewport()->installEventFilter(this);
    view_.setDecoration([this](QPainter& p) { decorate(p); });
    addCommands();
}

void ImageAnalysis::addCommands() {
    auto& t = commands_;
    // Returns a check-state lambda bound to one dock.
    auto shown = [](QWidget* d) { return [d] { return !d->isHidden(); }; };
    t.add(
        imgcmd::Histogram, QT_TRANSLATE_NOOP("ImageFrame", "&Histogram"), [this] { toggle(histogram_); }, {},
        shown(histogram_));
    t.add(
        imgcmd::LineProfile, QT_TRANSLATE_NOOP("ImageFrame", "&Line Profile"), [this] { toggle(profile_); }, {},
        shown(profile_));
    t.add(
        imgcmd::ScaleBar, QT_TRANSLATE_NOOP("ImageFrame", "&Scale Bar"),
        [this] {
            scaleBar_ = !scaleBar_;
            view_.viewport()->update();
        },
        [this] { return micronsPerPixel() > 0; }, [this] { return scaleBar_; });
}

void ImageAnalysis::fillMenu(QMenu& menu) {
    for (int id : {imgcmd::Histogram, imgcmd::LineProfile, imgcmd::ScaleBar}) menu.addAction(commands_.action(id));
}

double ImageAnalysis::micronsPerPixel() const {
    const auto p = document_.picture();
    // 25400 micrometres per inch divided by dots per inch. For example, 300 dpi gives about 84.67
    // µm per pixel. No picture or no resolution gives 0, which disables Scale Bar.
    return p && p->isValid() && p->xDpi() > 0 ? 25400.0 / p->xDpi() : 0;
}

void ImageAnalysis::toggle(QWidget* dock) {
    dock->setHidden(!dock->isHidden());
    // Hiding the profile forgets its line, so showing it again starts with no line drawn.
    if (dock == profile_ && dock->isHidden()) line_ = {};
    view_.viewport()->update();
    commands_.update();
}

void ImageAnalysis::refresh() {
    if (histogram_->isHidden() && profile_->isHidden()) return;
    // In BGR888 each pixel is three bytes in blue, green, red order, so Histogram[0] counts blue
    // and Histogram[2] counts red. With no picture the image is empty and both loops run zero
    // times.
    picture_ = document_.hasPicture() ? document_.toImage().convertToFormat(QImage::Format_BGR888) : QImage();
    if (!histogram_->isHidden()) {
        // Value-initialised, so every histogram bin starts at 0 before counting.
        QN_FrameStats stats{};
        stats.StructSize = sizeof stats;
        stats.Width = uint32_t(picture_.width());
        stats.Height = uint32_t(picture_.height());
        for (int y = 0; y < picture_.height(); ++y) {
            const uchar* p = picture_.constScanLine(y);
            // Each row restarts from its own scan line, so any padding at the end of a row is
            // never counted.
            for (int x = 0; x < picture_.width(); ++x, p += 3)
                for (int c = 0; c < 3; ++c) ++stats.Histogram[c][p[c]];
        }
        histogram_->showStats(stats);
    }
    if (!profile_->isHidden()) {
        std::vector<LiveOverlay::Sample> samples;
        // A fresh press gives p1 == p2, which QLine treats as null. While dragging_ is set, that
        // single point is still sampled.
        if (!line_.isNull() || dragging_) LiveOverlay::sampleLine(picture_, line_.p1(), line_.p2(), samples);
        profile_->showProfile(samples);
    }
}

bool ImageAnalysis::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // While the profile dock shows, a left drag draws its line instead of panning or selecting.
    // The type first: the viewport also reports its end while the view is
    // half destroyed, when the view may no longer be asked for it.
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) ||
        watched != view_.viewport() || profile_->isHidden() || !document_.hasPicture())
        return QObject::eventFilter(watched, event);
    auto* m = static_cast<QMouseEvent*>(event);
    // Mapped to picture pixels, the unit profileLine() reports.
    const QPoint at = view_.toPicture(m->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        // Other buttons reach the view unchanged.
        if (m->button() != Qt::LeftButton) return false;
        dragging_ = true;
        line_ = QLine(at, at);
    } else if (!dragging_) {
        return false;
    } else {
        line_.setP2(at);
        // The release ends the drag but keeps the line for the profile.
        if (type == QEvent::MouseButtonRelease) dragging_ = false;
    }
    refresh();
    view_.viewport()->update();
    // Consumed, so the view neither pans nor selects during the drag.
    return true;
}

void ImageAnalysis::decorate(QPainter& painter) {
    if (!profile_->isHidden() && (!line_.isNull() || dragging_)) {
        painter.setPen(QPen(Qt::yellow, 0));
        painter.drawLine(line_);
    }
    // Reset on every paint, so barPixels() reads 0 whenever no bar is drawn.
    barPixels_ = 0;
    const double microns = micronsPerPixel();
    const auto p = document_.picture();
    if (!scaleBar_ || microns <= 0 || !p) return;
    const QSize size(p->width(), p->height());
    // Micrometres up to a bar of a millimetre, millimetres beyond.
    const bool mm = LiveOverlay::barLength(size.width(), microns) >= 1000;
    barUnit_ = mm ? QStringLiteral("mm") : QStringLiteral("\u00b5m");
    // At 84.67 µm per pixel with the mm unit chosen, the bar is drawn at 0.08467 mm per pixel.
    // barLength_ is filled through the pointer.
    barPixels_ = LiveOverlay::drawScaleBar(painter, size, mm ? microns / 1000 : microns, barUnit_, &barLength_);
}

}  // namespace tarn::app
