/*
 * Does the analysis tools' per-frame work in the library's marks pass. draw() first reads the line
 * profile and region focus from the untouched BGR888 picture. It then paints clipping marks,
 * lines, the region, the measured length and the scale bar over the picture, and stores a Result
 * under the mutex for the GUI thread to copy. Coordinates arrive in sensor window pixels and are
 * divided by the frame's sub-sampling. The static helpers also work on their own.
 */
#include "analysis/live_overlay.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/analysis_text.h"
#include "camera/frame_probe.h"

namespace tarn::app {

namespace {

// Integer division: at sub-sampling 2, (101, 51) becomes (50, 25).
QPoint toPicture(QPoint p, int d) { return {p.x() / d, p.y() / d}; }

void markPixels(uint8_t* p, int count) {
    // Steps three bytes per pixel. A pixel with any channel at 255 is marked over even if another
    // channel is 0.
    for (int x = 0; x < count; ++x, p += 3) {
        const uint8_t* colour = nullptr;
        if (p[0] == 255 || p[1] == 255 || p[2] == 255)
            colour = LiveOverlay::kOver;
        else if (p[0] == 0 || p[1] == 0 || p[2] == 0)
            colour = LiveOverlay::kUnder;
        if (colour) std::copy_n(colour, 3, p);
    }
}

// Whether any of the 48 bytes from p is 0 or 255, eight at a time: a word
// has a zero byte exactly when subtracting one from each byte borrows into
// a top bit the byte did not have.
bool anyClipped48(const uint8_t* p) {
    constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    uint64_t found = 0;
    for (int i = 0; i < 6; ++i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        found |= ((w - kOnes) & ~w) | ((~w - kOnes) & w);
    }
    return (found & kTops) != 0;
}

void markClipping(QImage& picture) {
    const int width = picture.width();
    const int height = picture.height();
    for (int y = 0; y < height; ++y) {
        // Each row starts from scanLine(), so any padding at the end of a row is never touched.
        uint8_t* p = picture.scanLine(y);
        int x = 0;
        // A well exposed picture is mostly free of both ends: sixteen pixels
        // are passed over at a time when none of their bytes is at one.
        for (; x + 16 <= width; x += 16, p += 48)
            if (anyClipped48(p)) markPixels(p, 16);
        // The last width % 16 pixels, or the whole row when it is narrower than 16, are checked
        // one by one.
        markPixels(p, width - x);
    }
}

}  // namespace

// Choices and results are copied whole under the lock, so neither thread sees a half-written one.
void LiveOverlay::setChoices(const Choices& c) {
    const std::lock_guard g(mutex_);
    choices_ = c;
}

LiveOverlay::Choices LiveOverlay::choices() const {
    const std::lock_guard g(mutex_);
    return choices_;
}

bool LiveOverlay::active() const {
    const std::lock_guard g(mutex_);
    const Choices& c = choices_;
    return c.clipping || c.profile || c.focusRegion || c.measure || c.scaleBar;
}

LiveOverlay::Result LiveOverlay::result() const {
    const std::lock_guard g(mutex_);
    return result_;
}

void LiveOverlay::callback(void* painter, void* user) {
    // user must be the LiveOverlay passed with this callback, and painter must be a QPainter.
    static_cast<LiveOverlay*>(user)->draw(*static_cast<QPainter*>(painter));
}

double LiveOverlay::barLength(int width, double unitsPerPicturePixel) {
    if (width <= 0 || !(unitsPerPicturePixel > 0)) return 0;
    // Takes the largest of 1, 2, 5 or 10 times the power of ten that does not exceed the target.
    // For example, width 1000 at 0.5 units per pixel gives a target of 100 and a bar of 100; a
    // target of 37 gives 20.
    const double target = width / 5.0 * unitsPerPicturePixel;
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    double best = power;
    for (double m : {2.0, 5.0, 10.0})
        if (m * power <= target) best = m * power;
    return best;
}

void LiveOverlay::sampleLine(const QImage& picture, QPoint a, QPoint b, std::vector<Sample>& out) {
    const QRect inside = picture.rect();
    const int dx = b.x() - a.x();
    const int dy = b.y() - a.y();
    // Each step is rounded to the nearest pixel: from (0,0) to (4,2) gives (0,0), (1,1), (2,1),
    // (3,2), (4,2). Equal ends give a single sample.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i <= steps; ++i) {
        const double t = steps == 0 ? 0.0 : double(i) / steps;
        const int x = int(std::lround(a.x() + t * dx));
        const int y = int(std::lround(a.y() + t * dy));
        if (!inside.contains(x, y)) continue;
        const uint8_t* p = picture.constScanLine(y) + size_t(x) * 3;
        out.push_back({x, y, p[0], p[1], p[2]});
    }
}

int LiveOverlay::drawScaleBar(QPainter& painter, QSize picture, double unitsPerPicturePixel, const QString& unit,
                              double* length) {
    const double bar = barLength(picture.width(), unitsPerPicturePixel);
    if (length) *length = bar;
    // For example, a bar of 100 units at 0.5 units per pixel is 200 pixels long. At 1000 rows the
    // margin is 25 pixels and the thickness 8.
    const int pixels = bar > 0 ? int(std::lround(bar / unitsPerPicturePixel)) : 0;
    if (pixels <= 0) return 0;
    const int margin = std::max(8, picture.height() / 40);
    const int thick = std::max(3, picture.height() / 120);
    const QRect r(picture.width() - margin - pixels, picture.height() - margin - thick, pixels, thick);
    QFont f = painter.font();
    f.setPixelSize(std::max(10, picture.height() / 30));
    painter.setFont(f);
    const QString text = QStringLiteral("%1 %2").arg(bar, 0, 'g', 6).arg(unit);
    const QRect label(r.left(), r.top() - f.pixelSize() - 4, r.width(), f.pixelSize() + 2);
    // White on a dark plate: readable on a white scene as on a black one.
    const int pad = std::max(3, thick);
    const QRect textBox = painter.fontMetrics().boundingRect(label, Qt::AlignCenter | Qt::TextDontClip, text);
    // The plate covers the bar and label with padding to spare, and is filled first so that both
    // lie on top of it.
    painter.fillRect(r.united(textBox).adjusted(-pad, -pad, pad, pad), QColor(0, 0, 0, 170));
    painter.fillRect(r, Qt::white);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter | Qt::TextDontClip, text);
    return pixels;
}

double LiveOverlay::focusScore(const QImage& picture, QRect region) {
    // Shrinking both rectangles by one pixel leaves every scored pixel all four of its neighbours.
    const QRect inner = region.adjusted(1, 1, -1, -1).intersected(picture.rect().adjusted(1, 1, -1, -1));
    if (inner.isEmpty()) return 0;
    uint64_t sum = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        // The +1 selects the green byte, and c = x*3 moves to pixel x. The score is the mean
        // square of four times the centre less its four neighbours, so a flat region scores 0.
        const uint8_t* up = picture.constScanLine(y - 1) + 1;
        const uint8_t* row = picture.constScanLine(y) + 1;
        const uint8_t* down = picture.constScanLine(y + 1) + 1;
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const int c = x * 3;
            const int64_t l = 4 * row[c] - row[c - 3] - row[c + 3] - up[c] - down[c];
            sum += uint64_t(l * l);
        }
    }
    return double(sum) / (double(inner.width()) * inner.height());
}

void LiveOverlay::draw(QPainter& painter) {
    auto* picture = dynamic_cast<QImage*>(painter.device());
    // Any other device or format is left undrawn, and result_ keeps its previous value.
    if (picture == nullptr || picture->format() != QImage::Format_BGR888) return;
    QN_FrameInfo info{};
    const bool known = probe_.frameInfo(info);
    // Without frame info, or with a decimation of 0, sub-sampling 1 is assumed.
    const int d = known && info.Decimation > 0 ? int(info.Decimation) : 1;
    const Choices c = choices();

    Result r;
    {
        // The samples' storage goes round between frames.
        const std::lock_guard g(mutex_);
        // The swap takes over the previous profile's storage, and clear() empties it without
        // freeing it.
        r.profile.swap(result_.profile);
    }
    r.profile.clear();
    r.valid = true;
    r.sequence = known ? info.Sequence : 0;
    r.picture = picture->size();
    r.decimation = d;

    // Read before anything is drawn over the picture.
    if (c.profile && !c.profileLine.isNull())
        sampleLine(*picture, toPicture(c.profileLine.p1(), d), toPicture(c.profileLine.p2(), d), r.profile);
    const QRect region(toPicture(c.region.topLeft(), d), toPicture(c.region.bottomRight(), d));
    if (c.focusRegion && c.region.isValid()) {
        r.hasRegionFocus = true;
        r.regionFocus = focusScore(*picture, region);
    }

    if (c.clipping) markClipping(*picture);

    painter.setRenderHint(QPainter::Antialiasing, false);
    if (c.profile && !c.profileLine.isNull()) {
        painter.setPen(QPen(Qt::yellow, 1));
        painter.drawLine(toPicture(c.profileLine.p1(), d), toPicture(c.profileLine.p2(), d));
    }
    if (c.focusRegion && c.region.isValid()) {
        painter.setPen(QPen(Qt::cyan, 1, Qt::DashLine));
        painter.drawRect(region);
    }
    // For example, 0.5 units per window pixel at sub-sampling 2 is 1 unit per picture pixel.
    const double unitsPerPicturePixel = c.unitsPerPixel * d;
    if (c.measure && !c.measureLine.isNull()) {
        const QLine l(toPicture(c.measureLine.p1(), d), toPicture(c.measureLine.p2(), d));
        painter.setPen(QPen(Qt::magenta, 1));
        painter.drawLine(l);
        // The length is measured in window pixels, so it does not change with sub-sampling; the
        // box sits 8 pixels right of and above the line's end.
        const double pixels = std::hypot(double(c.measureLine.dx()), double(c.measureLine.dy()));
        const QString text = c.unitsPerPixel > 0
                                 ? QStringLiteral("%1 %2").arg(pixels * c.unitsPerPixel, 0, 'g', 4).arg(c.unit)
                                 : atr(QT_TRANSLATE_NOOP("Analysis", "%1 px")).arg(pixels, 0, 'f', 1);
        // On a dark box, so the reading shows on any colour of the scene.
        QFont f = painter.font();
        f.setPixelSize(std::max(11, picture->height() / 40));
        painter.setFont(f);
        const QRect box =
            painter.fontMetrics().boundingRect(text).adjusted(-3, -2, 3, 2).translated(l.p2() + QPoint(8, -8));
        painter.fillRect(box, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    // On the thread that made the overlay, a capture is being drawn, and there the bar also needs
    // burnScaleBar.
    const bool capture = std::this_thread::get_id() == gui_;
    if (c.scaleBar && c.unitsPerPixel > 0 && (!capture || c.burnScaleBar))
        r.barPixels = drawScaleBar(painter, picture->size(), unitsPerPicturePixel, c.unit, &r.barLength);

    const std::lock_guard g(mutex_);
    result_ = std::move(r);
}

}  // namespace tarn::app
