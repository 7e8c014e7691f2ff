/*
 * Builds the Position tab: X and Y slider rows that move the session's capture window, plus
 * disabled size sliders and a hidden size text. The constructor only lays out and wires. Ranges
 * and values come from the session's capture info on the first show, through initialise() and
 * PositionRanges. settingsChanged then reaches follow(), which quietly moves the offset sliders to
 * the offsets in force, and only after initialisation.
 */
#include "settings/position_page.h"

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
#include "settings/position_ranges.h"
#include "settings/slider_row.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "PositionPage";

QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

// Offsets above INT_MAX become INT_MAX instead of wrapping negative, and the slider's range then
// caps them.
int clampedPosition(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, std::numeric_limits<int>::max())); }

// An empty caption leaves column 0 of that row blank, as for the size index slider.
QSlider* disabledSlider(QGridLayout* grid, int row, const QString& caption, const QString& name, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setEnabled(false);
    if (!caption.isEmpty()) grid->addWidget(new QLabel(caption, parent), row, 0);
    grid->addWidget(slider, row, 1);
    return slider;
}

}  // namespace

PositionPage::PositionPage(CameraSession& camera, QWidget* parent) : QWidget(parent), camera_(camera) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("PositionPage", "Position")));
    auto* offset = new QGroupBox(tx(QT_TRANSLATE_NOOP("PositionPage", "Offset")), this);
    auto* offsetGrid = new QGridLayout(offset);
    SliderRow x(offsetGrid, 0, tx(QT_TRANSLATE_NOOP("PositionPage", "&X Offset:")), QStringLiteral("XOffset"), offset);
    SliderRow y(offsetGrid, 1, tx(QT_TRANSLATE_NOOP("PositionPage", "&Y Offset:")), QStringLiteral("YOffset"), offset);
    x_ = x.slider();
    y_ = y.slider();
    xLabel_ = x.label();
    yLabel_ = y.label();
    x.onMove([this](int p) {
        xLabel_->setText(QString::number(p));
        // Only the moved axis comes from the slider; the other is read back from the session so it
        // is not reset.
        camera_.setOffsets(static_cast<uint32_t>(p), camera_.capInfo().VerticalOffset);
    });
    y.onMove([this](int p) {
        yLabel_->setText(QString::number(p));
        camera_.setOffsets(camera_.capInfo().HorizontalOffset, static_cast<uint32_t>(p));
    });
    // Page Up/Down and clicks beside the handle move 64 at a time.
    x_->setPageStep(64);
    y_->setPageStep(64);

    auto* size = new QGroupBox(tx(QT_TRANSLATE_NOOP("PositionPage", "Size")), this);
    auto* sizeGrid = new QGridLayout(size);
    width_ =
        disabledSlider(sizeGrid, 0, tx(QT_TRANSLATE_NOOP("PositionPage", "Width:")), QStringLiteral("Width"), size);
    height_ =
        disabledSlider(sizeGrid, 1, tx(QT_TRANSLATE_NOOP("PositionPage", "Height:")), QStringLiteral("Height"), size);
    size_ = disabledSlider(sizeGrid, 2, {}, QStringLiteral("SizeIndex"), size);
    sizeLabel_ = new QLabel(size);
    sizeLabel_->setObjectName(QStringLiteral("SizeText"));
    sizeLabel_->hide();
    // Keeps the columns of both groups alike.
    int caption = 0;
    // Every QLabel child counts except the two value labels and the size text, giving the widest
    // caption of both groups.
    for (QLabel* l : findChildren<QLabel*>())
        if (l != sizeLabel_ && l != xLabel_ && l != yLabel_) caption = std::max(caption, l->sizeHint().width());
    offsetGrid->setColumnMinimumWidth(0, caption);
    sizeGrid->setColumnMinimumWidth(0, caption);
    // Reserves the value-label width in the Size group's empty column 2, matching the Offset
    // group's value column.
    sizeGrid->setColumnMinimumWidth(2, xLabel_->minimumWidth());
    offsetGrid_ = offsetGrid;
    sizeGrid_ = sizeGrid;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(offset);
    layout->addWidget(size);
    layout->addStretch(1);
    connect(&camera_, &CameraSession::settingsChanged, this, &PositionPage::follow);
}

void PositionPage::showEvent(QShowEvent* event) {
    // Ranges are read only on the first show, so the session's capture info must be in place by
    // then.
    if (!initialised_) initialise();
    QWidget::showEvent(event);
    // Both groups' sliders start at one x once the captions are measured.
    const int indent = x_->mapTo(this, QPoint()).x() - width_->mapTo(this, QPoint()).x();
    if (indent > 0) sizeGrid_->setColumnMinimumWidth(0, sizeGrid_->columnMinimumWidth(0) + indent);
    if (indent < 0) offsetGrid_->setColumnMinimumWidth(0, offsetGrid_->columnMinimumWidth(0) - indent);
}

void PositionPage::initialise() {
    initialised_ = true;
    const CapInfo& cap = camera_.capInfo();
    const PositionRanges r = PositionRanges::of(cap.Width, cap.Height);
    // sizeIndex is 0 for a size outside the table, so row is always valid and the text then shows
    // the first table size.
    const auto& row = PositionRanges::sizes()[static_cast<size_t>(r.sizeIndex)];
    auto quietly = [](QSlider* s, int min, int max, int position) {
        const QSignalBlocker quiet(s);
        s->setRange(min, max);
        s->setValue(position);
    };
    quietly(size_, 0, static_cast<int>(PositionRanges::sizes().size()) - 1, r.sizeIndex);
    sizeLabel_->setText(QString::asprintf("%d*%d", row.width, row.height));
    quietly(width_, PositionRanges::kStepMin, PositionRanges::kStepMax, r.widthStep);
    quietly(height_, PositionRanges::kStepMin, PositionRanges::kStepMax, r.heightStep);
    // Example: a 640 by 480 window allows X 0..1408 and Y 0..1056 on the 2048 by 1536 sensor.
    quietly(x_, 0, r.xMax, clampedPosition(cap.HorizontalOffset));
    xLabel_->setText(QString::number(x_->value()));
    quietly(y_, 0, r.yMax, clampedPosition(cap.VerticalOffset));
    yLabel_->setText(QString::number(y_->value()));
}

void PositionPage::follow() {
    if (!initialised_) return;
    const CapInfo& cap = camera_.capInfo();
    auto place = [](QSlider* slider, QLabel* label, uint32_t value) {
        // Out-of-range values are clamped to the range set at first show; an unchanged position
        // returns before the label is rewritten.
        const int position = std::clamp(clampedPosition(value), slider->minimum(), slider->maximum());
        if (slider->value() == position) return;
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
        label->setText(QString::number(slider->value()));
    };
    place(x_, xLabel_, cap.HorizontalOffset);
    place(y_, yLabel_, cap.VerticalOffset);
}

}  // namespace tarn::app
