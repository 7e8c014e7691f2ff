#include "engine/marks.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <new>

// Q_INIT_RESOURCE declares a function at global scope: the icons live in a
// static library, whose resource initialiser the linker would otherwise drop.
static void initMarksResource() { Q_INIT_RESOURCE(marks); }

namespace tarn::engine {

// The picture upright for the painter and the two icons, kept between frames
// so that the steady state reuses them.
struct Marks::Scratch {
    std::mutex mutex;  // two converting threads may each run a pass
    QImage picture;
    QImage cursorIcon;
    QImage crossIcon;
};

namespace {

QImage loadIcon(const char* path) {
    QImage icon(QString::fromLatin1(path));
    if (icon.isNull()) std::fprintf(stderr, "tarnapi: marks icon %s missing\n", path);
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

Marks::Marks() : scratch_(std::make_unique<Scratch>()) {
    initMarksResource();
    scratch_->cursorIcon = loadIcon(":/icons/cursor_mark.png");
    scratch_->crossIcon = loadIcon(":/icons/cross_mark.png");
}

Marks::~Marks() = default;

void Marks::setFlag(bool on) { flag_.store(on, std::memory_order_relaxed); }
bool Marks::flag() const { return flag_.load(std::memory_order_relaxed); }

void Marks::setCursorMode(bool on) { cursorMode_.store(on, std::memory_order_relaxed); }
bool Marks::cursorMode() const { return cursorMode_.load(std::memory_order_relaxed); }

void Marks::setCursor(MarkPoint p) {
    {
        const std::lock_guard g(mutex_);
        cursor_ = p;
    }
    setFlag(true);
}

MarkPoint Marks::cursor() const {
    const std::lock_guard g(mutex_);
    return cursor_;
}

void Marks::setCrossMode(bool on) {
    if (!on) {
        const std::lock_guard g(mutex_);
        pointCount_ = 0;
    }
    crossMode_.store(on, std::memory_order_relaxed);
}

bool Marks::crossMode() const { return crossMode_.load(std::memory_order_relaxed); }

bool Marks::addCrossPoint(MarkPoint p) {
    {
        const std::lock_guard g(mutex_);
        if (pointCount_ >= kMaxCrossPoints) return false;
        // Kept as the icon's corner so that the icon centres on the click.
        points_[size_t(pointCount_++)] = {p.x - kIconSize / 2, p.y - kIconSize / 2};
    }
    setFlag(true);
    return true;
}

int Marks::crossPointCount() const {
    const std::lock_guard g(mutex_);
    return pointCount_;
}

void Marks::pass(uint8_t* rgb, int width, int height, bool topDown) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;

    // Copied out so that the mask callback may change the settings.
    MarkPoint cursor;
    std::array<MarkPoint, kMaxCrossPoints> points;
    int count;
    {
        const std::lock_guard g(mutex_);
        cursor = cursor_;
        points = points_;
        count = pointCount_;
    }
    const bool drawCursor = cursorMode();
    const bool drawCrosses = crossMode();
    // The flag outlives what it was set for; then the frame stays as it is.
    if (!callback_.registered() && !drawCursor && !drawCrosses) return;

    Scratch& s = *scratch_;
    // A pass nested in the mask callback (it converted a frame itself), or on
    // a second converting thread, draws on a picture of its own.
    std::unique_lock g(s.mutex, std::try_to_lock);
    QImage own;
    QImage& picture = g.owns_lock() ? s.picture : own;
    if (picture.width() != width || picture.height() != height) {
        picture = QImage();  // give the old frame back before asking for the new one
        try {
            picture = QImage(width, height, QImage::Format_BGR888);
        } catch (const std::bad_alloc&) {}
        if (picture.isNull()) {
            std::fprintf(stderr, "tarnapi: Out of Memory! (marks of a %d x %d frame skipped)\n", width, height);
            return;
        }
    }

    const size_t rowBytes = size_t(width) * 3;
    auto bufferRow = [&](int pictureRow) {
        return rgb + size_t(topDown ? pictureRow : height - 1 - pictureRow) * rowBytes;
    };
    for (int r = 0; r < height; ++r) std::memcpy(picture.scanLine(r), bufferRow(r), rowBytes);

    {
        QPainter painter(&picture);
        painter.setBackgroundMode(Qt::TransparentMode);
        // Text needs Qt's font database, which exists only in a GUI
        // application; elsewhere Qt would end the process on the first text.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            callback_.call([&](MaskCallback callback, void* user) {
                painter.save();
                callback(&painter, user);
                painter.restore();
            });
        }
        if (drawCursor) painter.drawImage(cursor.x, cursor.y, s.cursorIcon);
        if (drawCrosses)
            for (int i = 0; i < count; ++i) painter.drawImage(points[size_t(i)].x, points[size_t(i)].y, s.crossIcon);
    }

    for (int r = 0; r < height; ++r) std::memcpy(bufferRow(r), picture.constScanLine(r), rowBytes);
}

void Marks::hook(void* context, uint8_t* rgb, int width, int height) {
    auto* marks = static_cast<Marks*>(context);
    if (marks == nullptr || !marks->flag()) return;
    // The window shows every buffer as a bottom-up bitmap, flipped or not,
    // and the marks' points are where the user clicked on it.
    marks->pass(rgb, width, height, false);
}

}  // namespace tarn::engine
