/*
 * Builds a labelled slider row in three grid columns: caption with the slider as buddy, slider,
 * and a right-aligned value label. onMove() sends value changes and drag releases to one handler.
 * init() and setQuietly() position the slider with signals blocked, so they never reach it.
 */
#include "settings/slider_row.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

namespace tarn::app {

SliderRow::SliderRow(QGridLayout* grid, int row, const QString& caption, const QString& name, QWidget* parent)
    : slider_(new QSlider(Qt::Horizontal, parent)), label_(new QLabel(parent)) {
    auto* text = new QLabel(caption, parent);
    text->setBuddy(slider_);
    slider_->setObjectName(name);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setMinimumWidth(160);
    label_->setObjectName(name + QStringLiteral("Value"));
    // Room for the widest value, so the slider does not shift as it moves.
    label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(text, row, 0);
    grid->addWidget(slider_, row, 1);
    grid->addWidget(label_, row, 2);
}

void SliderRow::onMove(std::function<void(int)> handler) {
    // The slider is the context object, so the connection ends when the slider is destroyed.
    QObject::connect(slider_, &QSlider::valueChanged, slider_, handler);
    // The end of a drag is a notification of its own.
    QObject::connect(slider_, &QSlider::sliderReleased, slider_,
                     [s = slider_, handler = std::move(handler)] { handler(s->value()); });
}

void SliderRow::init(int min, int max, int position) {
    const QSignalBlocker quiet(slider_);
    slider_->setRange(min, max);
    slider_->setValue(position);
    // Shows the value after the slider's clamping: 300 on a 0..255 range shows 255.
    show(slider_->value());
}

void SliderRow::setQuietly(int position) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(position);
}

void SliderRow::show(int value) { label_->setText(QString::number(value)); }

}  // namespace tarn::app
