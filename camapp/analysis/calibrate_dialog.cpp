/*
 * Builds a dialog that turns a line of known pixel length into a scale. It asks for the line's
 * real length, its unit and a name. OK accepts only when the name and the unit are not blank after
 * trimming. Cancel rejects. calibration() then returns the name, the length per pixel and the
 * unit.
 */
#include "analysis/calibrate_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "analysis/analysis_text.h"

namespace tarn::app {

CalibrateDialog::CalibrateDialog(double pixels, const QString& name, QWidget* parent)
    : QDialog(parent), pixels_(pixels), name_(new QLineEdit(name)), length_(new QDoubleSpinBox), unit_(new QComboBox) {
    setWindowTitle(atr(QT_TRANSLATE_NOOP("Analysis", "Calibrate")));
    // The lower bound keeps the known length above zero, so a calibration from a positive pixel
    // count is never zero.
    length_->setRange(0.001, 1e6);
    length_->setDecimals(3);
    length_->setValue(100);
    // Editable, so any unit can be typed besides the three listed; it is trimmed when checked and
    // when returned.
    unit_->setEditable(true);
    unit_->addItems({QStringLiteral("µm"), QStringLiteral("mm"), QStringLiteral("nm")});
    auto* form = new QFormLayout(this);
    form->addRow(
        new QLabel(atr(QT_TRANSLATE_NOOP("Analysis", "The line drawn is %1 pixels long.")).arg(pixels, 0, 'f', 1)));
    form->addRow(atr(QT_TRANSLATE_NOOP("Analysis", "&Known length:")), length_);
    form->addRow(atr(QT_TRANSLATE_NOOP("Analysis", "&Unit:")), unit_);
    form->addRow(atr(QT_TRANSLATE_NOOP("Analysis", "&Name (objective):")), name_);
    auto* ok = new QPushButton(atr(QT_TRANSLATE_NOOP("Analysis", "OK")));
    auto* cancel = new QPushButton(atr(QT_TRANSLATE_NOOP("Analysis", "Cancel")));
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        // A blank name or unit leaves the dialog open without a message.
        if (!name_->text().trimmed().isEmpty() && !unit_->currentText().trimmed().isEmpty()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

Calibration CalibrateDialog::calibration() const {
    // Units per pixel: 100 µm over a 250-pixel line gives 0.4. A pixel count of zero or less gives
    // 0 instead of dividing by it.
    return {name_->text().trimmed(), pixels_ > 0 ? length_->value() / pixels_ : 0, unit_->currentText().trimmed()};
}

}  // namespace tarn::app
