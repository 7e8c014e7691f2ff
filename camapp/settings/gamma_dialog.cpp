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

GammaDialog::GammaDialog(FrameSettings& s, std::function<void(float)> sendGamma, std::function<void()> applyTable,
                         QWidget* parent)
    : QDialog(parent),
      s_(s),
      sendGamma_(std::move(sendGamma)),
      applyTable_(std::move(applyTable)),
      savedValueOn_(s.gammaValueOn != 0),
      savedTableOn_(s.gammaTableOn != 0),
      savedGamma_(s.gammaValue) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("GammaDialog", "Gamma")));
    auto* group = new QGroupBox(tx(QT_TRANSLATE_NOOP("GammaDialog", "Gamma Value")), this);
    auto* row = new QGridLayout(group);
    slider_ = new QSlider(Qt::Horizontal, group);
    slider_->setObjectName(QStringLiteral("GammaSlider"));
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setMinimumWidth(200);
    label_ = new QLabel(group);
    label_->setObjectName(QStringLiteral("GammaValue"));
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
        const QSignalBlocker quiet(slider_);
        slider_->setRange(GammaScale::kMin, GammaScale::kMax);
        slider_->setValue(GammaScale::position(s_.gammaValue));
    }
    label_->setText(gammaText(s_.gammaValue));
    sendGamma_(s_.gammaValue);
    s_.gammaTableOn = 0;

    connect(slider_, &QSlider::valueChanged, this, &GammaDialog::moved);
    connect(slider_, &QSlider::sliderReleased, this, [this] { moved(slider_->value()); });
    slider_->setFocus();
}

void GammaDialog::moved(int position) {
    savedValueOn_ = true;
    const float g = GammaScale::gamma(position);
    s_.gammaValue = g;
    sendGamma_(g);
    label_->setText(gammaText(g));
}

void GammaDialog::accept() {
    s_.gammaValueOn = 1;
    QDialog::accept();
}

void GammaDialog::reject() {
    if (savedValueOn_) {
        s_.gammaValue = savedGamma_;
        sendGamma_(savedGamma_);
    }
    if (savedTableOn_) {
        s_.gammaTableOn = 1;
        s_.gammaValueOn = 0;
        applyTable_();
    }
    QDialog::reject();
}

}  // namespace tarn::app
