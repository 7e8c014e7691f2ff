#pragma once
#include <QLine>
#include <QObject>
#include <QPoint>

#include <memory>

#include "analysis/live_overlay.h"

class QDockWidget;
class QMainWindow;
class QMenu;
class QTimer;
class QWidget;

namespace tarn::app {

class CameraSession;
class CommandTable;
class FocusDock;
class FrameProbe;
class HistogramDock;
class ProfileDock;

// The live window's "&Analysis" menu: its commands, docks and overlays,
// and the drags on the live picture that place lines and regions. The
// commands are the window's, translated in its context. Lives on the GUI
// thread; the overlay it hands to the library is drawn on the converting
// thread.
class LiveAnalysis : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 200;
    // What a left drag on the picture does: the tool switched on last.
    enum class Drag { None, Profile, Region, Calibrate, Measure };

    // pictureParent: where the library puts the live picture.
    LiveAnalysis(CameraSession& camera, QMainWindow& window, CommandTable& commands, QWidget* pictureParent);
    ~LiveAnalysis() override;

    // The menu's items, in order.
    void fillMenu(QMenu& menu);

    HistogramDock* histogram() const { return histogram_; }
    ProfileDock* profile() const { return profile_; }
    FocusDock* focus() const { return focus_; }
    Drag drag() const { return drag_; }
    // "Calibration &in Use": the stored calibrations to choose from.
    QMenu* calibrationMenu() const { return calibrations_; }
    LiveOverlay::Result overlayResult() const { return overlay_->result(); }
    // The last measured distance, in the calibration's unit (or pixels).
    QString measurement() const { return measurement_; }
    // The resolution of a capture at sub-sampling `decimation` from the
    // calibration in use; 0 without one.
    int pixelsPerMetre(int decimation) const;
    // The timer's work, also run directly by tests: the docks show the last frame.
    void refresh();
    // The docks' options as the user left them (Logarithmic), and the tools
    // of the docks the window's restored layout shows.
    void saveOptions() const;
    void restoreOptions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCommands();
    void toggleDock(QDockWidget* dock, Drag tool);
    void setDrag(Drag tool);
    void watchPicture();
    // A point of the picture widget in pixels of the sensor window.
    QPoint toWindow(const QWidget* picture, QPoint p) const;
    void dragged(QLine line, bool finished);
    void calibrate(QLine line);
    void useCalibration(const QString& name);
    void fillCalibrations(QMenu* menu);
    // The overlay's choices to the library; statistics and the timer follow
    // what is shown.
    void apply();

    CameraSession& camera_;
    QMainWindow& window_;
    CommandTable& commands_;
    QWidget* pictureParent_;
    FrameProbe* probe_;
    std::unique_ptr<LiveOverlay> overlay_;
    LiveOverlay::Choices choices_;
    HistogramDock* histogram_;
    ProfileDock* profile_;
    FocusDock* focus_;
    QMenu* calibrations_ = nullptr;
    QTimer* timer_;
    Drag drag_ = Drag::None;
    bool dragging_ = false;
    QPoint dragStart_;
    QString measurement_;
};

}  // namespace tarn::app
