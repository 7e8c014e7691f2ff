/*
 * Builds the gamma dialog and drives the live picture only through the three Actions callbacks.
 * The constructor saves the starting gamma and both mode flags, and places the slider with its
 * signals blocked. It then calls preview once so the picture shows the start value at once. After
 * that, slider changes go through moved(). accept() hands the last gamma to keep, and reject()
 * hands the saved state to restore.
 */
#include "settings/gamma_dialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "settings/gamma_scale.h"
#include "store/frame_settings.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "GammaDialog";

QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

QString gammaText(float g) { return QString::asprintf(GammaScale::format(), static_cast<double>(g)); }

}  // namespace

GammaDialog::GammaDialog(const FrameSettings& start, Actions actions, QWidget* parent)
    : QDialog(parent),
      actions_(std::move(actions)),
      savedValueOn_(start.gammaValueOn != 0),
      savedTableOn_(start.gammaTableOn != 0),
      savedGamma_(start.gammaValue),
      gamma_(start.gammaValue) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("GammaDialog", "Gamma")));
    auto* group = new QGroupBox(tx(QT_TRANSLATE_NOOP("GammaDialog", "Gamma Value")), this);
    auto* row = new QGridLayout(group);
    slider_ = new QSlider(Qt::Horizontal, group);
    slider_->setObjectName(QStringLiteral("GammaSlider"));
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setMinimumWidth(200);
    label_ = new QLabel(group);
    label_->setObjectName(QStringLiteral("GammaValue"));
    // Wide enough for "0.000", more than "%3.2f" ever gives on this scale, so the group keeps one
    // width as the value changes.
    label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QStringLiteral("0.000")));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider_, 0, 0);
    row->addWidget(label_, 0, 1);
    row->setColumnStretch(0, 120);
    row->setColumnStretch(1, 25);

    // Cancel left of OK, whatever the platform's usual order.
    auto* cancel = new QPushButton(tx(QT_TRANSLATE_NOOP("GammaDialog", "Cancel")), this);
    auto* ok = new QPushButton(tx(QT_TRANSLATE_NOOP("GammaDialog", "OK")), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &GammaDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &GammaDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    {
        // Positioned before moved() is connected and with signals blocked, so the single preview
        // below is the only one at opening.
        const QSignalBlocker quiet(slider_);
        slider_->setRange(GammaScale::kMin, GammaScale::kMax);
        // Example: a start gamma of 1.2 gives position 40, and gamma(40) gives 1.2 back, so slider
        // and label agree.
        slider_->setValue(GammaScale::position(gamma_));
    }
    label_->setText(gammaText(gamma_));
    actions_.preview(gamma_);

    connect(slider_, &QSlider::valueChanged, this, &GammaDialog::moved);
    // A drag's end re-sends the position, giving one more preview and label update even when the
    // value did not change on release.
    connect(slider_, &QSlider::sliderReleased, this, [this] { moved(slider_->value()); });
    slider_->setFocus();
}

void GammaDialog::moved(int position) {
    gamma_ = GammaScale::gamma(position);
    actions_.preview(gamma_);
    label_->setText(gammaText(gamma_));
}

void GammaDialog::accept() {
    actions_.keep(gamma_);
    QDialog::accept();
}

void GammaDialog::reject() {
    // QDialog routes Esc and the close box here too, so every way of cancelling restores the state
    // saved at opening.
    actions_.restore(savedGamma_, savedValueOn_, savedTableOn_);
    QDialog::reject();
}

}  // namespace tarn::app
