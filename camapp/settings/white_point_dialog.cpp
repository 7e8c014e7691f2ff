/*
 * Builds the white-point dialog by hand at fixed pixel positions: two group boxes, two swatch
 * strips placed under the group titles, and an OK and a Cancel button lined up under the lower
 * group. Each strip starts on the index stored in the start value and works on its own copy of a
 * ColorStrip. Nothing is written until accept: it copies the two chosen indices and their colours
 * into chosen_ and then closes the dialog. Cancel leaves chosen_ as it was.
 */
#include "settings/white_point_dialog.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

#include "settings/color_strip.h"
#include "settings/swatch_strip_widget.h"
#include "store/frame_settings.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "WhitePointDialog";

// The tx context must match the one given to QT_TRANSLATE_NOOP, or the extracted strings would not
// be found.
QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

// Sizes the groups for nine cells of kCellWidth. The strips take their cells from the colour lists
// passed to them.
constexpr int kCells = 9;

}  // namespace

WhitePointDialog::WhitePointDialog(const WhitePoint& start, QWidget* parent) : QDialog(parent), chosen_(start) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("WhitePointDialog", "Select White Point")));

    // The swatches sit at fixed pixels of the dialog, so the dialog is laid
    // out around them rather than by a layout.
    constexpr int stripRight = kLeft + kCells * kCellWidth;
    // Worked numbers: the strip ends at 10 + 9 × 31 = 289, so the group is 299 wide. Its height is
    // 20 + 36 = 56.
    constexpr int groupWidth = stripRight + kLeft;
    constexpr int groupHeight = kCellHeight + 36;
    auto* temperatureGroup = new QGroupBox(tx(QT_TRANSLATE_NOOP("WhitePointDialog", "Color Temperature")), this);
    temperatureGroup->setGeometry(0, 0, groupWidth, groupHeight);
    auto* exposureGroup = new QGroupBox(tx(QT_TRANSLATE_NOOP("WhitePointDialog", "Exposure")), this);
    // The exposure group starts 70 pixels down, the same distance the exposure strip lies below
    // the temperature strip. Each strip therefore sits 20 pixels below its group's top edge, under
    // the title.
    exposureGroup->setGeometry(0, kExposureTop - kTemperatureTop, groupWidth, groupHeight);

    temperature_ = new SwatchStripWidget(ColorStrip(kLeft, kTemperatureTop, kTemperatureTop + kCellHeight, kCellWidth,
                                                    chosen_.colorIndex, ColorStrip::temperatureColours()),
                                         this);
    temperature_->setObjectName(QStringLiteral("ColorTemperature"));
    temperature_->setAccessibleName(temperatureGroup->title());
    exposure_ = new SwatchStripWidget(ColorStrip(kLeft, kExposureTop, kExposureTop + kCellHeight, kCellWidth,
                                                 chosen_.grayIndex, ColorStrip::exposureColours()),
                                      this);
    exposure_->setObjectName(QStringLiteral("ExposureTarget"));
    exposure_->setAccessibleName(exposureGroup->title());

    auto* ok = new QPushButton(tx(QT_TRANSLATE_NOOP("WhitePointDialog", "OK")), this);
    auto* cancel = new QPushButton(tx(QT_TRANSLATE_NOOP("WhitePointDialog", "Cancel")), this);
    ok->setObjectName(QStringLiteral("OK"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    ok->setDefault(true);
    // Both buttons share one size: the larger of the two size hints, and at least 80 pixels wide.
    const QSize button = ok->sizeHint().expandedTo(cancel->sizeHint()).expandedTo(QSize(80, 0));
    // geometry().bottom() is 70 + 56 − 1 = 125, so the buttons start at 133.
    const int buttonTop = exposureGroup->geometry().bottom() + 8;
    // Cancel is aligned to the right edge of the groups. OK sits 8 pixels to its left.
    cancel->setGeometry(groupWidth - button.width(), buttonTop, button.width(), button.height());
    ok->setGeometry(cancel->x() - 8 - button.width(), buttonTop, button.width(), button.height());
    connect(ok, &QPushButton::clicked, this, &WhitePointDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(temperature_, exposure_);
    setTabOrder(exposure_, ok);
    setTabOrder(ok, cancel);
    // The strips are kept above the group boxes that overlap them, so clicks and painting reach
    // the strips.
    temperature_->raise();
    exposure_->raise();
    // The dialog's size is 303 wide and 141 plus the button height tall, built from the numbers
    // above.
    setFixedSize(groupWidth + 4, buttonTop + button.height() + 8);
    temperature_->setFocus();
}

void WhitePointDialog::accept() {
    const uint32_t c = temperature_->colour();
    chosen_.colorIndex = temperature_->selected();
    chosen_.red = static_cast<uint8_t>(ColorStrip::red(c));
    chosen_.green = static_cast<uint8_t>(ColorStrip::green(c));
    chosen_.blue = static_cast<uint8_t>(ColorStrip::blue(c));
    const uint32_t e = exposure_->colour();
    chosen_.grayIndex = exposure_->selected();
    // Only the red channel of the exposure swatch is stored as the exposure target.
    chosen_.exposure = static_cast<uint8_t>(ColorStrip::red(e));
    QDialog::accept();
}

}  // namespace tarn::app
