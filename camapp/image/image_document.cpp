/*
 * Holds one image window's picture as a shared Picture and replaces it by swapping pointers rather
 * than editing it. Processing runs one ops function on a worker thread against the current picture
 * and queues the result back to the GUI thread, where finishOperation pushes the old picture onto
 * the undo array and installs the new one. The modified flag is derived by comparing the current
 * pointer with saved_, so undo, redo, saving and adopting a file only move pointers and call
 * updateModified. A camera frame is wrapped as an in-memory BMP and decoded through PictureCodec,
 * and toImage and fromImage convert between Picture rows and QImage. busy_ allows only one
 * operation at a time, from runOperation until finishOperation.
 */
#include "image/image_document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>

#include "image/codec/picture_codec.h"
#include "image/picture/picture_ops.h"

namespace tarn::app {
namespace {

// Maps each Operation to its ops call. light takes a brightness step and a contrast step, so
// Lighten and Darken move brightness by plus or minus 20 and the contrast pair move contrast by
// plus or minus 25. A value outside the switch returns false, which finishOperation handles like a
// stopped run.
bool apply(ImageDocument::Operation op, const Picture& src, Picture& dst) {
    using Op = ImageDocument::Operation;
    switch (op) {
        case Op::Gray:
            return ops::grayScale(src, dst);
        case Op::Flip:
            return ops::flip(src, dst);
        case Op::Mirror:
            return ops::mirror(src, dst);
        case Op::Negative:
            return ops::negative(src, dst);
        case Op::Lighten:
            return ops::light(src, dst, 20, 0);
        case Op::Darken:
            return ops::light(src, dst, -20, 0);
        case Op::LessContrast:
            return ops::light(src, dst, 0, -25);
        case Op::MoreContrast:
            return ops::light(src, dst, 0, 25);
        case Op::Edge:
            return ops::edge(src, dst);
    }
    return false;
}

// Converts nanoseconds to seconds, for example 1500000000 ns gives 1.5f.
float seconds(const QElapsedTimer& t) { return float(double(t.nsecsElapsed()) / 1e9); }

}  // namespace

// With kMaxPoints reserved, and addPoint plus the closing point in finishSelection staying below
// that count, the vector never reallocates while a polygon is drawn.
ImageDocument::ImageDocument(QObject* parent) : QObject(parent) { points_.reserve(kMaxPoints); }

ImageDocument::~ImageDocument() {
    // A running operation stops early; its result is dropped.
    if (worker_.joinable()) {
        // working_ is the source the worker reads. Raising its escape flag lets the operation
        // return early, and join then waits for the thread to end.
        if (working_) working_->setEscape(true);
        worker_.join();
    }
}

void ImageDocument::setPicture(Picture picture) {
    // The new picture is both current and saved, so the document reads as unmodified. The undo
    // array is left as it is.
    picture_ = std::make_shared<Picture>(std::move(picture));
    saved_ = picture_;
    updateModified();
    changed();
}

void ImageDocument::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    Q_EMIT titleChanged(title_);
}

void ImageDocument::setModified(bool on) {
    // true clears saved_, so any non-null picture compares unequal. false takes the current
    // pointer as the saved one.
    saved_ = on ? nullptr : picture_;
    updateModified();
}

void ImageDocument::updateModified() {
    // Modified is pointer identity, not a pixel comparison. An operation that leaves every pixel
    // the same still counts as a change, and undoing back to the saved pointer clears the flag.
    // The signal fires only when the value flips.
    const bool on = picture_ != saved_;
    if (modified_ == on) return;
    modified_ = on;
    Q_EMIT modifiedChanged(on);
}

void ImageDocument::changed() {
    Q_EMIT pictureChanged();
    Q_EMIT statusChanged();
}

void ImageDocument::adoptFile(const QString& path, Picture picture, float seconds) {
    // elapsed_ is set before setPicture, whose changed() emits statusChanged, so the status pane
    // shows the read time.
    elapsed_ = seconds;
    path_ = path;
    setTitle(QFileInfo(path).fileName());
    setPicture(std::move(picture));
}

void ImageDocument::renameTo(const QString& path) {
    path_ = path;
    setTitle(QFileInfo(path).fileName());
}

void ImageDocument::markSaved(float seconds, std::shared_ptr<const Picture> written) {
    elapsed_ = seconds;
    // written is the pointer writeTo captured before writing. If an operation replaced picture_ in
    // the meantime, picture_ and saved_ differ and the document stays modified.
    saved_ = std::move(written);
    updateModified();
    Q_EMIT statusChanged();
}

bool ImageDocument::setFromRgbBuffer(const unsigned char* rgb, int width, int height, int stride, int pixelsPerMetre,
                                     QString& error) {
    // stride must cover at least one row of 24-bit pixels, for example width 10 needs a stride of
    // 30 or more.
    if (!rgb || width <= 0 || height <= 0 || stride < width * 3) {
        error = QStringLiteral("improper image header");
        return false;
    }
    // A whole BMP file in memory, as the capture hands it over.
    const std::size_t row = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t body = row * std::size_t(height);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill leaves
    // compression, the palette counts and the row padding at 0.
    std::vector<std::uint8_t> bmp(54 + body, 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        bmp[at] = std::uint8_t(v);
        bmp[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, std::uint32_t(54 + std::size_t(width) * height * 3));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    // A positive height marks bottom-up rows, which is how the capture delivers them, so rows are
    // copied in order without flipping.
    put32(22, std::uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    // A negative resolution is written as 0.
    put32(38, std::uint32_t(std::max(0, pixelsPerMetre)));
    put32(42, std::uint32_t(std::max(0, pixelsPerMetre)));
    // Only width * 3 bytes are taken from each capture row. This drops the capture's stride
    // padding and leaves the BMP's own padding at zero.
    for (int y = 0; y < height; ++y)
        std::memcpy(bmp.data() + 54 + row * y, rgb + std::size_t(stride) * y, std::size_t(width) * 3);
    Picture p;
    std::string text;
    QElapsedTimer clock;
    clock.start();
    // The clock times only the decode, not the building of the header.
    if (!PictureCodec::decode(bmp.data(), bmp.size(), PictureCodec::Bmp, p, text)) {
        error = QString::fromStdString(text);
        return false;
    }
    elapsed_ = seconds(clock);
    setPicture(std::move(p));
    return true;
}

QImage ImageDocument::toImage() const {
    if (!hasPicture()) return {};
    const Picture& p = *picture_;
    QImage img;
    // Pictures with an alpha plane go pixel by pixel through pixelAt into ARGB32. 8-bit pictures
    // copy their index rows and the 256-entry palette. Every other picture has its rows copied as
    // BGR888 bytes.
    if (p.hasAlpha()) {
        img = QImage(p.width(), p.height(), QImage::Format_ARGB32);
        for (int y = 0; y < p.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < p.width(); ++x) {
                const Rgba c = p.pixelAt(x, y);
                d[x] = qRgba(c.red, c.green, c.blue, c.alpha);
            }
        }
    } else if (p.bitsPerPixel() == 8) {
        img = QImage(p.width(), p.height(), QImage::Format_Indexed8);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry& e = p.palette()[i];
            table[i] = qRgb(e.red, e.green, e.blue);
        }
        img.setColorTable(table);
        for (int y = 0; y < p.height(); ++y) std::memcpy(img.scanLine(y), p.row(y), p.stride());
    } else {
        img = QImage(p.width(), p.height(), QImage::Format_BGR888);
        for (int y = 0; y < p.height(); ++y) std::memcpy(img.scanLine(y), p.row(y), p.stride());
    }
    // Picture stores dots per inch and QImage stores dots per metre. One inch is 0.0254 m, so 300
    // dpi becomes 11811.
    if (p.xDpi() > 0) img.setDotsPerMeterX(int(p.xDpi() / 0.0254 + 0.5));
    if (p.yDpi() > 0) img.setDotsPerMeterY(int(p.yDpi() / 0.0254 + 0.5));
    return img;
}

// The result is always 24-bit. An image with alpha keeps its alpha in the Picture's separate alpha
// plane, and any other image is converted to BGR888 and copied row by row. Returns false for a
// null image or when the reshaped picture is not valid.
bool ImageDocument::fromImage(const QImage& image, Picture& out) {
    if (image.isNull()) return false;
    const int w = image.width(), h = image.height();
    if (image.hasAlphaChannel()) {
        const QImage src = image.convertToFormat(QImage::Format_ARGB32);
        out.reshape(w, h, 24);
        out.setAlphaEnabled(true);
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x, d += 3) {
                d[0] = std::uint8_t(qBlue(s[x]));
                d[1] = std::uint8_t(qGreen(s[x]));
                d[2] = std::uint8_t(qRed(s[x]));
                out.alphaRow(y)[x] = std::uint8_t(qAlpha(s[x]));
            }
        }
    } else {
        const QImage src = image.convertToFormat(QImage::Format_BGR888);
        out.reshape(w, h, 24);
        for (int y = 0; y < h; ++y) std::memcpy(out.row(y), src.constScanLine(y), out.stride());
    }
    // Dots per metre back to dots per inch, with rounding: 11811 * 0.0254 + 0.5 gives 300.
    out.setResolution(int(image.dotsPerMeterX() * 0.0254 + 0.5), int(image.dotsPerMeterY() * 0.0254 + 0.5));
    return out.isValid();
}

bool ImageDocument::runOperation(Operation op) {
    // busy_ is set before the previous thread is joined, so a second call during the hand-off is
    // refused.
    if (busy_ || !hasPicture()) return false;
    busy_ = true;
    // A finished worker stays joinable until finishOperation or this join reclaims it. Assigning
    // to a joinable std::thread calls std::terminate.
    if (worker_.joinable()) worker_.join();
    // The worker captures src by value, so its source stays alive even if the GUI thread replaces
    // picture_ while it runs.
    std::shared_ptr<const Picture> src = picture_;
    working_ = src;
    // Escape and progress live on the picture itself, so flags left over from an earlier escaped
    // run are cleared first.
    src->setEscape(false);
    src->setProgress(0);
    Q_EMIT busyChanged(true);
    worker_ = std::thread([this, op, src] {
        QElapsedTimer clock;
        clock.start();
        auto result = std::make_shared<Picture>();
        const bool ok = apply(op, *src, *result);
        const float took = seconds(clock);
        src->setProgress(100);
        // The call is queued, so finishOperation runs on the thread that owns this object.
        // waitIdle can deliver it early with sendPostedEvents.
        QMetaObject::invokeMethod(
            this, [this, ok, result, took] { finishOperation(ok, result, took); }, Qt::QueuedConnection);
    });
    return true;
}

void ImageDocument::finishOperation(bool ok, std::shared_ptr<Picture> result, float took) {
    // Returns at once when no run is pending.
    if (!busy_) return;
    if (worker_.joinable()) worker_.join();
    working_.reset();
    busy_ = false;
    if (ok) {
        // snapshot stores the old picture_ before it is replaced, so undo returns to it.
        snapshot();
        picture_ = std::move(result);
        elapsed_ = took;
        updateModified();
    } else if (picture_) {
        picture_->setEscape(false);
    }
    Q_EMIT busyChanged(false);
    if (ok)
        changed();
    else
        Q_EMIT operationStopped();
}

// Reports 100 when idle, so a bar polled after the run ends shows full.
int ImageDocument::progress() const {
    if (!busy_ || !working_) return 100;
    return working_->progress();
}

void ImageDocument::escape() {
    if (busy_ && working_) working_->setEscape(true);
}

void ImageDocument::waitIdle() {
    if (!busy_) return;
    if (worker_.joinable()) worker_.join();
    // The worker has queued its result; take it now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ImageDocument::snapshot() {
    // undo_[0, undoLevel_) holds the pictures to undo back to, and undo_[undoLevel_, ...) holds
    // the redo chain. When all eight slots are used, the oldest is shifted out, level 8 becomes 7,
    // and the current picture lands in slot 7. Any redo entries are then dropped.
    if (undoLevel_ == kUndoSteps) {
        for (int i = 0; i < kUndoSteps - 1; ++i) undo_[i] = std::move(undo_[i + 1]);
        undo_[kUndoSteps - 1].reset();
        undoLevel_ = kUndoSteps - 1;
    }
    for (int i = undoLevel_; i < kUndoSteps; ++i) undo_[i].reset();
    if (hasPicture()) undo_[undoLevel_++] = picture_;
}

void ImageDocument::undo() {
    if (!canUndo()) return;
    --undoLevel_;
    // Swapping rather than copying leaves the current picture in undo_[undoLevel_], which is
    // exactly the slot redo swaps back.
    std::swap(picture_, undo_[undoLevel_]);
    updateModified();
    changed();
}

void ImageDocument::redo() {
    if (!canRedo()) return;
    std::swap(picture_, undo_[undoLevel_]);
    ++undoLevel_;
    updateModified();
    changed();
}

void ImageDocument::crop() {
    if (!canCrop()) return;
    QElapsedTimer clock;
    clock.start();
    auto result = std::make_shared<Picture>();
    // The timing covers only ops::crop. A failed crop leaves the picture, the points and the undo
    // history untouched.
    if (!ops::crop(*picture_, *result)) return;
    elapsed_ = seconds(clock);
    snapshot();
    picture_ = std::move(result);
    points_.clear();
    updateModified();
    changed();
}

void ImageDocument::zoomIn() {
    // Zoom moves in powers of two between 1/8 and 16, so from 1.0 the limits are three steps down
    // or four steps up, and the float stays exact.
    if (zoom_ >= kMaxZoom) return;
    zoom_ *= 2;
    changed();
}

void ImageDocument::zoomOut() {
    if (zoom_ <= kMinZoom) return;
    zoom_ /= 2;
    changed();
}

void ImageDocument::addPoint(PixelPoint p) {
    // Past 7998 points further ones are dropped (two slots stay for closing).
    if (points_.size() < std::size_t(kMaxPoints - 2)) points_.push_back(p);
}

Picture& ImageDocument::writablePicture() {
    // The picture is copied only while an operation runs. Otherwise the current shared Picture is
    // changed in place.
    if (busy_) {
        // A selection is no change of the picture: the copy stays as saved.
        const bool saved = saved_ == picture_;
        picture_ = std::make_shared<Picture>(*picture_);
        if (saved) saved_ = picture_;
    }
    return *picture_;
}

bool ImageDocument::finishSelection() {
    if (!hasPicture()) return false;
    // Fewer than three points cannot enclose an area: the points are dropped and any existing
    // selection is removed.
    if (points_.size() < 3) {
        points_.clear();
        if (picture_->hasSelection()) writablePicture().clearSelection();
        return false;
    }
    // The first point is appended to close the ring, so A,B,C becomes A,B,C,A. The points stay
    // stored afterwards.
    points_.push_back(points_.front());
    QElapsedTimer clock;
    clock.start();
    const bool ok = writablePicture().selectPolygon(points_);
    elapsed_ = seconds(clock);
    Q_EMIT statusChanged();
    return ok;
}

QString ImageDocument::sizeText() const {
    if (!hasPicture()) return {};
    // For example, a 640 x 480 24-bit picture gives (640x480x24).
    return QStringLiteral("(%1x%2x%3)").arg(picture_->width()).arg(picture_->height()).arg(picture_->bitsPerPixel());
}

QString ImageDocument::timeText() const {
    if (!hasPicture()) return {};
    // Three decimals, so 0.0421 s shows as Time (s): 0.042.
    return QCoreApplication::translate("ImageDocument", "Time (s): %1").arg(double(elapsed_), 0, 'f', 3);
}

}  // namespace tarn::app
