/*
 * Builds the gain tab: three gain sliders and an exposure slider, each a SliderRow with a value
 * label, and every move is sent to the camera session at once. Gain moves go through a GainLink
 * seeded from the camera's gains. With Global checked, the link also moves the other two sliders,
 * with their signals blocked. When the session reports changed settings, follow puts any slider
 * that disagrees back on the value in force. The exposure row sits outside the group box, so its
 * caption column and indent are matched to the gain rows by hand.
 */
#include "settings/gain_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "camera/camera_session.h"
#include "settings/slider_row.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "GainPage";
constexpr int kExposureMin = int(FrameSettings::kExposureMin);
constexpr int kExposureMax = int(FrameSettings::kExposureMax);

QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

// Exposure is unsigned; values above INT_MAX become INT_MAX so the conversion to int cannot wrap.
int clampedPosition(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, std::numeric_limits<int>::max())); }

}  // namespace

GainPage::GainPage(CameraSession& camera, QWidget* parent)
    : QWidget(parent), camera_(camera), link_(camera.capInfo().Gain) {
    const CapInfo& cap = camera_.capInfo();
    setWindowTitle(tx(QT_TRANSLATE_NOOP("GainPage", "Gain")));
    auto* group = new QGroupBox(tx(QT_TRANSLATE_NOOP("GainPage", "Gain")), this);
    auto* grid = new QGridLayout(group);
    global_ = new QCheckBox(tx(QT_TRANSLATE_NOOP("GainPage", "G&lobal")), group);
    global_->setObjectName(QStringLiteral("Global"));
    // Unchecked on every opening: the page is built anew each time.
    global_->setChecked(false);
    grid->addWidget(global_, 0, 0, 1, 3);
    // Toggling changes only the link; no slider moves until the next gain move.
    connect(global_, &QCheckBox::toggled, this, [this](bool on) { link_.setLinked(on); });

    static constexpr struct {
        const char* caption;
        const char* name;
    } kRows[3] = {{QT_TRANSLATE_NOOP("GainPage", "&Red Gain:"), "RedGain"},
                  {QT_TRANSLATE_NOOP("GainPage", "&Green Gain:"), "GreenGain"},
                  {QT_TRANSLATE_NOOP("GainPage", "&Blue Gain:"), "BlueGain"}};
    std::array<SliderRow, 3> rows{SliderRow(grid, 1, tx(kRows[0].caption), QLatin1String(kRows[0].name), group),
                                  SliderRow(grid, 2, tx(kRows[1].caption), QLatin1String(kRows[1].name), group),
                                  SliderRow(grid, 3, tx(kRows[2].caption), QLatin1String(kRows[2].name), group)};
    for (int i = 0; i < 3; ++i) {
        const auto c = static_cast<GainLink::Colour>(i);
        gain_[i] = rows[i].slider();
        gainLabel_[i] = rows[i].label();
        // A stored 0 sits at the slider's minimum; the label says where.
        rows[i].init(GainLink::kMin, GainLink::kMax, cap.Gain[i]);
        rows[i].onMove([this, c](int p) { gainMoved(c, p); });
    }

    auto* exposureGrid = new QGridLayout;
    SliderRow exposure(exposureGrid, 0, tx(QT_TRANSLATE_NOOP("GainPage", "&Exposure:")), QStringLiteral("Exposure"),
                       this);
    exposure_ = exposure.slider();
    exposureLabel_ = exposure.label();
    exposure.init(kExposureMin, kExposureMax, clampedPosition(cap.Exposure));
    exposure.onMove([this](int p) { exposureMoved(p); });
    // PageUp, PageDown and clicks on the track move exposure by 100.
    exposure_->setPageStep(100);

    // The exposure row lines up with the gain rows inside the group.
    int caption = 0;
    // Labels with a buddy are taken as the captions; the widest one sets column 0 of both grids.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->buddy()) caption = std::max(caption, l->sizeHint().width());
    grid->setColumnMinimumWidth(0, caption);
    exposureGrid->setColumnMinimumWidth(0, caption);
    exposureGrid_ = exposureGrid;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(exposureGrid);
    layout->addStretch(1);
    connect(&camera_, &CameraSession::settingsChanged, this, &GainPage::follow);
}

void GainPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The group's frame indents the gain rows; indent the exposure row alike
    // once the frame's size is known.
    const int indent = gain_[0]->mapTo(this, QPoint()).x() - exposure_->mapTo(this, QPoint()).x();
    // After one adjustment the two x positions match, so later shows measure 0 and change nothing.
    if (indent != 0) {
        QMargins m = exposureGrid_->contentsMargins();
        exposureGrid_->setContentsMargins(m.left() + indent, m.top(), m.right() + indent, m.bottom());
    }
}

void GainPage::gainMoved(GainLink::Colour c, int position) {
    const CapInfo& cap = camera_.capInfo();
    // A local copy of the session's gains: GainLink writes into it and all three go to the camera
    // together.
    uint8_t gains[3] = {cap.Gain[0], cap.Gain[1], cap.Gain[2]};
    link_.move(gains, c, position);
    gainLabel_[c]->setText(QString::number(position));
    if (link_.linked()) {
        for (GainLink::Colour o : GainLink::followers(c)) {
            const int v = link_.working(o);
            {
                // Blocked so setting a follower does not report a move back into gainMoved.
                const QSignalBlocker quiet(gain_[o]);
                gain_[o]->setValue(v);
            }
            // The label tells a clamped 0 the slider cannot show.
            gainLabel_[o]->setText(QString::number(v));
        }
    }
    camera_.setGains(gains[0], gains[1], gains[2]);
}

void GainPage::exposureMoved(int position) {
    exposureLabel_->setText(QString::number(position));
    camera_.setExposure(static_cast<uint32_t>(position));
}

void GainPage::follow() {
    // Only a slider away from the value in force moves: a label that tells
    // a clamped gain stays as the move left it.
    auto place = [](QSlider* slider, QLabel* label, int value) {
        // Clamped to the slider's range: a stored gain of 0 places the slider at 1 while the label
        // shows 0.
        const int position = std::clamp(value, slider->minimum(), slider->maximum());
        if (slider->value() == position) return;
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
        label->setText(QString::number(value));
    };
    const CapInfo& cap = camera_.capInfo();
    for (int i = 0; i < 3; ++i) place(gain_[i], gainLabel_[i], cap.Gain[i]);
    // Exposure goes through the same clamp to int as in the constructor.
    place(exposure_, exposureLabel_, clampedPosition(cap.Exposure));
}

}  // namespace tarn::app
