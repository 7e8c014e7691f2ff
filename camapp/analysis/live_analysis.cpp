/*
 * Runs the live window's analysis tools: commands open docks and switch overlay choices, and mouse
 * drags on the live picture set lines and regions. The user's state is kept in choices_. apply()
 * copies that state to the LiveOverlay, switches the probe's overlay callback and statistics on or
 * off, and starts or stops the timer. On each tick, refresh() moves the probe's statistics and the
 * overlay's last result into the docks. Drags reach eventFilter() from the picture widgets.
 * toWindow() scales them to sensor window pixels, and dragged() routes them to the tool in drag_.
 * A finished calibration drag opens a dialog and stores its result.
 */
#include "analysis/live_analysis.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

#include "analysis/analysis_command_ids.h"
#include "analysis/analysis_text.h"
#include "analysis/calibrate_dialog.h"
#include "analysis/focus_dock.h"
#include "analysis/histogram_dock.h"
#include "analysis/profile_dock.h"
#include "camera/camera_session.h"
#include "camera/frame_probe.h"
#include "shell/command_table.h"
#include "store/calibration_store.h"

namespace tarn::app {

// The window parents this object, so it is destroyed with the window. probe_ must exist before
// overlay_, which keeps a reference to it, and the member order in the header makes that happen.
LiveAnalysis::LiveAnalysis(CameraSession& camera, QMainWindow& window, CommandTable& commands, QWidget* pictureParent)
    : QObject(&window),
      camera_(camera),
      window_(window),
      commands_(commands),
      pictureParent_(pictureParent),
      probe_(new FrameProbe(camera, this)),
      overlay_(std::make_unique<LiveOverlay>(*probe_)),
      histogram_(new HistogramDock(&window)),
      profile_(new ProfileDock(&window)),
      focus_(new FocusDock(&window)),
      timer_(new QTimer(this)) {
    // All three docks start hidden; restoreOptions() later reads whatever visibility the restored
    // layout gives them.
    for (QDockWidget* d : {static_cast<QDockWidget*>(histogram_), static_cast<QDockWidget*>(profile_),
                           static_cast<QDockWidget*>(focus_)}) {
        window_.addDockWidget(Qt::RightDockWidgetArea, d);
        d->hide();
        // Closed by its own button: what it needed stops with it.
        connect(d, &QDockWidget::visibilityChanged, this, [this] { apply(); });
    }
    // Starts with the scale of the calibration in use, if the store finds it. Otherwise
    // unitsPerPixel stays 0, so there is no scale bar and no reading in units.
    if (const auto c = CalibrationStore().find(CalibrationStore().inUse())) {
        choices_.unitsPerPixel = c->unitsPerPixel;
        choices_.unit = c->unit;
    }
    choices_.burnScaleBar = CalibrationStore().burnScaleBar();
    // Esc reaches the view that holds the picture, or the window around it.
    if (QWidget* view = pictureParent_->parentWidget()) view->installEventFilter(this);
    // The picture widgets themselves are only watched once a drag tool is chosen.
    window_.installEventFilter(this);
    addCommands();
    connect(timer_, &QTimer::timeout, this, &LiveAnalysis::refresh);
}

LiveAnalysis::~LiveAnalysis() {
    // The library lets go of the overlay before it goes.
    probe_->setOverlay(nullptr, nullptr);
}

void LiveAnalysis::addCommands() {
    auto& t = commands_;
    auto shown = [](QDockWidget* d) { return [d] { return !d->isHidden(); }; };
    // Histogram passes Drag::None: it shows a dock but claims no drag on the picture.
    t.add(
        cmd::Histogram, QT_TRANSLATE_NOOP("VideoFrame", "&Histogram"), [this] { toggleDock(histogram_, Drag::None); },
        {}, shown(histogram_));
    t.add(
        cmd::ClippingWarning, QT_TRANSLATE_NOOP("VideoFrame", "&Clipping Warning"),
        [this] {
            choices_.clipping = !choices_.clipping;
            apply();
        },
        {}, [this] { return choices_.clipping; });
    t.add(
        cmd::LineProfile, QT_TRANSLATE_NOOP("VideoFrame", "&Line Profile"),
        [this] { toggleDock(profile_, Drag::Profile); }, {}, shown(profile_));
    t.add(
        cmd::Focus, QT_TRANSLATE_NOOP("VideoFrame", "&Focus"), [this] { toggleDock(focus_, Drag::Region); }, {},
        shown(focus_));
    // The fourth callable tests for a calibration in force (unitsPerPixel above 0);
    // useCalibration() calls commands_.update() after changing it.
    t.add(
        cmd::ScaleBar, QT_TRANSLATE_NOOP("VideoFrame", "&Scale Bar"),
        [this] {
            choices_.scaleBar = !choices_.scaleBar;
            apply();
        },
        [this] { return choices_.unitsPerPixel > 0; }, [this] { return choices_.scaleBar; });
    t.add(
        cmd::BurnScaleBar, QT_TRANSLATE_NOOP("VideoFrame", "&Burn Scale Bar into Captures"),
        [this] {
            choices_.burnScaleBar = !choices_.burnScaleBar;
            // The choice is also written to the store, which the constructor reads it back from.
            CalibrationStore().setBurnScaleBar(choices_.burnScaleBar);
            apply();
        },
        {}, [this] { return choices_.burnScaleBar; });
    t.add(cmd::Calibrate, QT_TRANSLATE_NOOP("VideoFrame", "C&alibrate..."), [this] {
        setDrag(Drag::Calibrate);
        // Nothing else shows that the next drag is the calibration's.
        window_.statusBar()->showMessage(atr(
            QT_TRANSLATE_NOOP("Analysis", "Calibrate: drag a line over a known length on the picture. Esc cancels.")));
    });
    t.add(
        cmd::Measure, QT_TRANSLATE_NOOP("VideoFrame", "&Measure"),
        [this] {
            choices_.measure = !choices_.measure;
            // Switching Measure off drops its line, so the overlay stops drawing it.
            if (!choices_.measure) choices_.measureLine = {};
            setDrag(choices_.measure ? Drag::Measure : Drag::None);
        },
        {}, [this] { return choices_.measure; });
}

void LiveAnalysis::fillMenu(QMenu& menu) {
    for (int id : {cmd::Histogram, cmd::ClippingWarning, cmd::LineProfile, cmd::Focus})
        menu.addAction(commands_.action(id));
    menu.addSeparator();
    for (int id : {cmd::ScaleBar, cmd::BurnScaleBar, cmd::Calibrate, cmd::Measure})
        menu.addAction(commands_.action(id));
    // calibrations_ stays null until this runs, so calibrationMenu() returns null before
    // fillMenu().
    calibrations_ = menu.addMenu(atr(QT_TRANSLATE_NOOP("Analysis", "Calibration &in Use")));
    // Refilled each time it opens, so calibrations stored since then appear; the first fill gives
    // it items before it is ever shown.
    connect(calibrations_, &QMenu::aboutToShow, this, [this] { fillCalibrations(calibrations_); });
    fillCalibrations(calibrations_);
}

void LiveAnalysis::fillCalibrations(QMenu* menu) {
    menu->clear();
    // The exclusive group lets only one calibration be checked, and the store's inUse() one starts
    // checked.
    auto* group = new QActionGroup(menu);
    const QString inUse = CalibrationStore().inUse();
    for (const Calibration& c : CalibrationStore().all()) {
        QAction* a = menu->addAction(c.name);
        a->setCheckable(true);
        a->setChecked(c.name == inUse);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name = c.name] { useCalibration(name); });
    }
    if (menu->isEmpty())
        menu->addAction(atr(QT_TRANSLATE_NOOP("Analysis", "(none yet: use Calibrate)")))->setEnabled(false);
}

void LiveAnalysis::useCalibration(const QString& name) {
    const auto c = CalibrationStore().find(name);
    // An unknown name changes nothing, neither the store nor the scale in force.
    if (!c) return;
    CalibrationStore().setInUse(name);
    choices_.unitsPerPixel = c->unitsPerPixel;
    choices_.unit = c->unit;
    apply();
    commands_.update();
}

int LiveAnalysis::pixelsPerMetre(int decimation) const {
    // A nameless Calibration is built from the scale in force only to reuse its conversion.
    return Calibration{{}, choices_.unitsPerPixel, choices_.unit}.pixelsPerMetre(decimation);
}

void LiveAnalysis::saveOptions() const {
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    s.setValue(QStringLiteral("Layout/HistogramLogarithmic"), histogram_->logBox()->isChecked());
}

// Run after the layout is restored, so dock visibility decides the tools. When both docks show,
// Profile's drag wins over Region.
void LiveAnalysis::restoreOptions() {
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    histogram_->logBox()->setChecked(s.value(QStringLiteral("Layout/HistogramLogarithmic"), false).toBool());
    choices_.profile = !profile_->isHidden();
    if (!profile_->isHidden())
        setDrag(Drag::Profile);
    else if (!focus_->isHidden())
        setDrag(Drag::Region);
    apply();
    commands_.update();
}

void LiveAnalysis::toggleDock(QDockWidget* dock, Drag tool) {
    // The visibility flips first, and the checks below read the new state. Closing a dock resets
    // the drag only if it was that dock's tool. For example, closing Line Profile while Measure
    // holds the drag leaves Measure in place.
    dock->setHidden(!dock->isHidden());
    if (tool == Drag::Profile) choices_.profile = !dock->isHidden();
    if (tool == Drag::Region && dock->isHidden()) choices_.focusRegion = false;
    if (!dock->isHidden() && tool != Drag::None)
        setDrag(tool);
    else if (dock->isHidden() && drag_ == tool)
        setDrag(Drag::None);
    apply();
}

void LiveAnalysis::setDrag(Drag tool) {
    // dragging_ is reset so that a press made under the old tool cannot finish under the new one.
    if (drag_ == Drag::Calibrate && tool != Drag::Calibrate) window_.statusBar()->clearMessage();
    drag_ = tool;
    dragging_ = false;
    // The picture widgets are watched again, since a widget may have been made after the last
    // call.
    if (tool != Drag::None) watchPicture();
    apply();
}

void LiveAnalysis::watchPicture() {
    // The library makes its picture widget when the preview starts.
    for (QWidget* w : pictureParent_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->installEventFilter(this);
}

QPoint LiveAnalysis::toWindow(const QWidget* picture, QPoint p) const {
    const CapInfo& cap = camera_.capInfo();
    // max(1, ...) keeps a zero-sized widget from causing a division by zero. For example, a
    // 640×480 widget over a 1280×960 window maps (320, 240) to (640, 480), and clamps (700, 500)
    // to (639, 479), which maps to (1278, 958). The 64-bit product avoids overflow on large
    // windows.
    const int w = std::max(1, picture->width());
    const int h = std::max(1, picture->height());
    const int x = std::clamp(p.x(), 0, w - 1);
    const int y = std::clamp(p.y(), 0, h - 1);
    return {int(int64_t(x) * cap.Width / w), int(int64_t(y) * cap.Height / h)};
}

bool LiveAnalysis::eventFilter(QObject* watched, QEvent* event) {
    // Esc drops a calibration not yet drawn (before it leaves full screen).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        drag_ == Drag::Calibrate) {
        dragging_ = false;
        if (!choices_.measure) choices_.measureLine = {};
        setDrag(choices_.measure ? Drag::Measure : Drag::None);
        return true;
    }
    auto* picture = qobject_cast<QWidget*>(watched);
    // Only direct children of pictureParent_ count as the picture, matching watchPicture().
    if (drag_ == Drag::None || picture == nullptr || picture->parentWidget() != pictureParent_)
        return QObject::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    auto* m = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        // Only a left press starts a drag; presses of other buttons go on to the picture.
        if (m->button() != Qt::LeftButton) return false;
        dragging_ = true;
        dragStart_ = toWindow(picture, m->position().toPoint());
        return true;
    }
    // Every move after the press yields a line from the press point, so the overlay follows the
    // drag live.
    if (!dragging_) return false;
    const QLine line(dragStart_, toWindow(picture, m->position().toPoint()));
    if (type == QEvent::MouseButtonRelease) {
        // While a left drag is in progress, a release of another button is swallowed and the drag
        // continues.
        if (m->button() != Qt::LeftButton) return true;
        dragging_ = false;
    }
    dragged(line, type == QEvent::MouseButtonRelease);
    return true;
}

void LiveAnalysis::dragged(QLine line, bool finished) {
    switch (drag_) {
        case Drag::Profile:
            choices_.profileLine = line;
            break;
        case Drag::Region: {
            // A click without a drag goes back to the whole picture.
            const bool region = std::abs(line.dx()) > 2 && std::abs(line.dy()) > 2;
            choices_.focusRegion = region;
            choices_.region = region ? QRect(line.p1(), line.p2()).normalized() : QRect();
            break;
        }
        case Drag::Measure:
        case Drag::Calibrate: {
            choices_.measureLine = line;
            // For example, a line from (0,0) to (30,40) is 50 pixels long; at 0.2 units per pixel
            // it reads 10 in the calibration's unit, to four significant digits.
            const double pixels = std::hypot(double(line.dx()), double(line.dy()));
            measurement_ =
                choices_.unitsPerPixel > 0
                    ? QStringLiteral("%1 %2").arg(pixels * choices_.unitsPerPixel, 0, 'g', 4).arg(choices_.unit)
                    : atr(QT_TRANSLATE_NOOP("Analysis", "%1 px")).arg(pixels, 0, 'f', 1);
            break;
        }
        case Drag::None:
            break;
    }
    apply();
    // Calibration starts only on release, after the final line has been shown.
    if (finished && drag_ == Drag::Calibrate) calibrate(line);
}

void LiveAnalysis::calibrate(QLine line) {
    const double pixels = std::hypot(double(line.dx()), double(line.dy()));
    const QString name = CalibrationStore().inUse().isEmpty() ? atr(QT_TRANSLATE_NOOP("Analysis", "Objective 1"))
                                                              : CalibrationStore().inUse();
    // A click shorter than one pixel skips the dialog, and cancelling the dialog stores nothing.
    if (pixels >= 1) {
        CalibrateDialog dialog(pixels, name, &window_);
        if (dialog.exec() == QDialog::Accepted) {
            const Calibration c = dialog.calibration();
            CalibrationStore().put(c);
            useCalibration(c.name);
        }
    }
    if (!choices_.measure) choices_.measureLine = {};
    setDrag(choices_.measure ? Drag::Measure : Drag::None);
}

void LiveAnalysis::apply() {
    LiveOverlay::Choices c = choices_;
    // The calibration line shows while it is drawn.
    c.measure = choices_.measure || drag_ == Drag::Calibrate;
    // A profile line stays in choices_ while its dock is hidden, but it is drawn and sampled only
    // while the dock shows.
    c.profile = choices_.profile && !profile_->isHidden();
    overlay_->setChoices(c);
    const bool overlay = c.clipping || c.profile || c.focusRegion || c.measure || c.scaleBar;
    probe_->setOverlay(overlay ? &LiveOverlay::callback : nullptr, overlay ? overlay_.get() : nullptr);
    probe_->setStatistics(!histogram_->isHidden() || !focus_->isHidden());
    if (overlay || probe_->statistics()) {
        // The timer is started only when idle, so repeated apply() calls do not keep restarting
        // its interval.
        if (!timer_->isActive()) timer_->start(kRefreshMs);
    } else {
        timer_->stop();
    }
}

void LiveAnalysis::refresh() {
    QN_FrameStats stats{};
    if (probe_->statistics() && probe_->stats(stats)) {
        if (!histogram_->isHidden()) histogram_->showStats(stats);
        // The whole-picture focus score from the statistics is shown only when no region is
        // chosen.
        if (!focus_->isHidden() && !choices_.focusRegion) focus_->showScore(stats.FocusScore, false);
    }
    const LiveOverlay::Result r = overlay_->result();
    // There is no result until the overlay has drawn once.
    if (!r.valid) return;
    if (!profile_->isHidden()) profile_->showProfile(r.profile);
    if (!focus_->isHidden() && choices_.focusRegion && r.hasRegionFocus) focus_->showScore(r.regionFocus, true);
}

}  // namespace tarn::app
