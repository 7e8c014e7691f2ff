#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "image/picture/picture.h"

class QImage;

namespace tarn::app {

// One image window's document: the picture, eight undo steps, the zoom
// factor, the selection tool and points, the stopwatch, and the processing
// operations, which run on a worker thread.
//
// Threads: everything here belongs to the GUI thread except what a running
// worker reads. A picture is never changed once it is the document's
// picture: an operation writes a new one and the GUI thread swaps it in, so
// drawing, saving and copying always read a whole, unchanging picture. The
// worker reads its source picture (shared, read-only) and sets its atomic
// progress; Esc sets the same picture's atomic escape flag.
class ImageDocument : public QObject {
    Q_OBJECT
public:
    static constexpr int kUndoSteps = 8;
    static constexpr int kMaxPoints = 8000;
    static constexpr float kMinZoom = 0.125f;
    static constexpr float kMaxZoom = 16.0f;

    explicit ImageDocument(QObject* parent = nullptr);
    ~ImageDocument() override;

    // ---- The picture ----
    bool hasPicture() const { return picture_ && picture_->isValid(); }
    // The current picture (null when none); shared read-only.
    std::shared_ptr<const Picture> picture() const { return picture_; }
    void setPicture(Picture picture);
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const QString& path() const { return path_; }
    // Modified when the picture differs from the one last read or written;
    // an undo back to that picture clears the flag again.
    bool isModified() const { return modified_; }
    // On: modified whatever the picture (a capture never saved). Off: the
    // current picture is the saved one.
    void setModified(bool on);

    // A picture read from `path` elsewhere (by a file job) becomes this
    // document's, titled by the file name; `seconds` is the time it took.
    void adoptFile(const QString& path, Picture picture, float seconds);
    // Save As wrote the picture to `path`: the window is that file from now
    // on (its title, and what Save writes).
    void renameTo(const QString& path);
    // `written` was written elsewhere in `seconds`: it becomes the saved
    // picture (the document stays modified when it changed since).
    void markSaved(float seconds, std::shared_ptr<const Picture> written);
    // The captured frame: bottom-up rows of 24-bit pixels in bitmap order,
    // `stride` bytes apart, wrapped in a bitmap block as a BMP file holds it
    // with `pixelsPerMetre` in both directions.
    bool setFromRgbBuffer(const unsigned char* rgb, int width, int height, int stride, int pixelsPerMetre,
                          QString& error);

    // The picture as Qt shows it (a deep copy).
    QImage toImage() const;
    static bool fromImage(const QImage& image, Picture& out);

    // ---- Processing ----
    enum class Operation { Gray, Flip, Mirror, Negative, Lighten, Darken, LessContrast, MoreContrast, Edge };
    // Starts the operation on the worker; ignored while another runs or when
    // there is no picture. False when ignored.
    bool runOperation(Operation op);
    bool isBusy() const { return busy_; }
    // Progress of the running operation, 0..100.
    int progress() const;
    // Stops the running operation; the picture stays as it was.
    void escape();
    // Waits for a running operation and takes its result (tests, shutdown).
    void waitIdle();

    bool canUndo() const { return hasPicture() && !busy_ && undoLevel_ > 0; }
    bool canRedo() const { return hasPicture() && !busy_ && undoLevel_ < kUndoSteps && undo_[undoLevel_]; }
    bool canCrop() const { return hasPicture() && !busy_ && picture_->hasSelection(); }
    int undoLevel() const { return undoLevel_; }
    void undo();
    void redo();
    void crop();

    // ---- Zoom and tools ----
    float zoom() const { return zoom_; }
    bool canZoomIn() const { return zoom_ < kMaxZoom; }
    bool canZoomOut() const { return zoom_ > kMinZoom; }
    void zoomIn();
    void zoomOut();
    int tool() const { return tool_; }
    void setTool(int tool) { tool_ = tool; }

    // ---- Selection points (picture coordinates, rows from the top) ----
    const std::vector<PixelPoint>& points() const { return points_; }
    void clearPoints() { points_.clear(); }
    // Adds a point while drawing; past 7998 points further ones are dropped.
    void addPoint(PixelPoint p);
    // Closes the polygon and makes it the picture's selection (three points
    // or more); fewer removes the selection. True when a selection results.
    bool finishSelection();

    // ---- Status ----
    // "(%dx%dx%d)" and "Time (s): %.3f"; empty without a picture.
    QString sizeText() const;
    QString timeText() const;
    float elapsed() const { return elapsed_; }

Q_SIGNALS:
    // The picture or the zoom changed (the new-image hint).
    void pictureChanged();
    void statusChanged();
    void busyChanged(bool busy);
    void titleChanged(const QString& title);
    void modifiedChanged(bool modified);
    // An operation was stopped by escape.
    void operationStopped();

private:
    void snapshot();
    void finishOperation(bool ok, std::shared_ptr<Picture> result, float seconds);
    void changed();
    void updateModified();
    // The picture to change in place: copied first if a worker still reads it.
    Picture& writablePicture();

    std::shared_ptr<Picture> picture_;
    std::array<std::shared_ptr<Picture>, kUndoSteps> undo_;
    int undoLevel_ = 0;
    float zoom_ = 1.0f;
    int tool_ = 0;
    std::vector<PixelPoint> points_;
    QString title_;
    QString path_;
    bool modified_ = false;
    std::shared_ptr<const Picture> saved_;  // the picture as last read or written
    float elapsed_ = 0.0f;
    bool busy_ = false;
    std::shared_ptr<const Picture> working_;  // the running operation's source
    std::thread worker_;
};

}  // namespace tarn::app
