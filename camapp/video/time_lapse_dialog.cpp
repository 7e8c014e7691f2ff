/*
 * Builds the time-lapse settings dialog from a Values record and checks the controls only when
 * Start is pressed. The checked record is handed back through values(). accept() runs
 * takeValues(), which reads every control into a copy and lets the dialog close only when all of
 * them pass, so v_ stays unchanged after a refused entry. The static shots() and path() turn a
 * record into the number of shots and the output path. The capture uses them whether or not a
 * dialog ran.
 */
#include "video/time_lapse_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

#include "shell/message_sink.h"

namespace tarn::app {

namespace {

// Uses the "TimeLapseDialog" context, matching the QT_TRANSLATE_NOOP markers.
QString tx(const char* s) { return QCoreApplication::translate("TimeLapseDialog", s); }

// A number of seconds in [lo, hi]; none for anything else.
bool readSeconds(const QLineEdit* field, double lo, double hi, double& out) {
    bool ok = false;
    // The C locale reads a dot as the decimal point in every locale, matching QString::number,
    // which fills the fields.
    const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
    // NaN and infinity are refused, and both bounds are inclusive: 0.01 passes as an interval,
    // 0.009 does not.
    if (!ok || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

TimeLapseDialog::TimeLapseDialog(const Values& values, QWidget* parent) : QDialog(parent), v_(values) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Time-Lapse")));
    auto field = [this](const QString& text, const char* name) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // QString::number writes at most six significant digits, so a stored 0.123456789 is shown, and
    // read back, as 0.123457.
    interval_ = field(QString::number(v_.interval), "interval");
    count_ = field(QString::number(v_.count), "count");
    duration_ = field(QString::number(v_.duration), "duration");
    folder_ = field(QDir::toNativeSeparators(v_.folder), "folder");
    name_ = field(v_.name, "name");
    byCount_ = new QRadioButton(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Number of shots:")), this);
    byCount_->setObjectName(QStringLiteral("byCount"));
    byDuration_ = new QRadioButton(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Duration (seconds):")), this);
    byDuration_->setObjectName(QStringLiteral("byDuration"));
    (v_.byDuration ? byDuration_ : byCount_)->setChecked(true);
    count_->setEnabled(!v_.byDuration);
    duration_->setEnabled(v_.byDuration);
    // toggled fires on both check and uncheck, so this one connection also covers choosing
    // byCount_.
    connect(byDuration_, &QRadioButton::toggled, this, [this](bool on) {
        count_->setEnabled(!on);
        duration_->setEnabled(on);
    });
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("format"));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "BMP pictures (*.bmp)")));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "PNG pictures (*.png)")));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "TIFF pictures (*.tif)")));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "One AVI video (*.avi)")));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "One lossless FFV1 Matroska video (*.mkv)")));
    format_->addItem(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "One compressed H.264 MP4 video (*.mp4)")));
    // A stored index outside the list falls back to 1, the same default path() uses.
    format_->setCurrentIndex(v_.format >= 0 && v_.format < format_->count() ? v_.format : 1);
    auto* browse = new QPushButton(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Browse...")), this);
    // Keeps Browse from becoming the default button, so Enter in a field presses Start.
    browse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse);

    auto* form = new QFormLayout;
    form->addRow(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Interval (seconds):")), interval_);
    form->addRow(byCount_, count_);
    form->addRow(byDuration_, duration_);
    form->addRow(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Folder:")), folderRow);
    form->addRow(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Name:")), name_);
    form->addRow(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Format:")), format_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Start")));
    buttons->button(QDialogButtonBox::Cancel)->setText(tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Cancel")));
    // Routed to the override, so Start runs the checks; Cancel closes without them.
    connect(buttons, &QDialogButtonBox::accepted, this, &TimeLapseDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    pickFolder_ = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Select folder")),
                                                 QString(), QFileDialog::ShowDirsOnly);
    };
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = pickFolder_ ? pickFolder_(this) : QString();
        // A cancelled picker returns an empty string, which leaves the field as it was.
        if (!folder.isEmpty()) folder_->setText(QDir::toNativeSeparators(folder));
    });
}

int64_t TimeLapseDialog::shots(const Values& v) {
    if (!v.byDuration) return v.count;
    // Duration 600 with interval 10 gives 60 + 1 = 61 shots. The 1e-9 keeps 0.3 / 0.1 =
    // 2.9999999999999996 from flooring to 2, giving 3 + 1 = 4; a duration of 0 gives 1 shot.
    return int64_t(std::floor(v.duration / v.interval + 1e-9)) + 1;
}

QString TimeLapseDialog::path(const Values& v) {
    // Same fallback as the format list: an unknown index means .png.
    const int format = v.format >= 0 && v.format < int(std::size(kExtensions)) ? v.format : 1;
    return QDir(v.folder).filePath(v.name + QString::fromLatin1(kExtensions[format]));
}

bool TimeLapseDialog::takeValues() {
    Values v = v_;
    // Works on a copy; each refusal returns before v_ is touched.
    if (!readSeconds(interval_, kMinInterval, kMaxInterval, v.interval))
        return MessageSink::current().refuseEntry(
            this, interval_,
            tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "The interval must be a number of seconds from %1 to %2."))
                .arg(kMinInterval)
                .arg(kMaxInterval));
    v.byDuration = byDuration_->isChecked();
    if (v.byDuration) {
        // The first bound caps the number itself; shots() then checks it against the chosen
        // interval. Interval 1 with duration 1 000 000 gives 1 000 001 shots, which is refused.
        if (!readSeconds(duration_, 0, kMaxInterval * double(kMaxShots), v.duration) || shots(v) > kMaxShots)
            return MessageSink::current().refuseEntry(
                this, duration_,
                tx(QT_TRANSLATE_NOOP("TimeLapseDialog",
                                     "The duration must be a number of seconds from 0 up to "
                                     "%1 intervals."))
                    .arg(kMaxShots - 1));
    } else {
        bool ok = false;
        // A non-number or an out-of-range number leaves ok false.
        v.count = count_->text().trimmed().toLongLong(&ok);
        if (!ok || v.count < 1 || v.count > kMaxShots)
            return MessageSink::current().refuseEntry(
                this, count_,
                tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "The number of shots must be a whole number from 1 to %1."))
                    .arg(kMaxShots));
    }
    // Stored with forward slashes, and it must already exist as a folder.
    v.folder = QDir::fromNativeSeparators(folder_->text().trimmed());
    if (v.folder.isEmpty() || !QFileInfo(v.folder).isDir())
        return MessageSink::current().refuseEntry(
            this, folder_, tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "Choose an existing folder for the shots.")));
    v.name = name_->text().trimmed();
    if (v.name.isEmpty() || v.name.contains(QLatin1Char('/')) || v.name == QStringLiteral(".") ||
        v.name == QStringLiteral(".."))
        return MessageSink::current().refuseEntry(
            this, name_,
            tx(QT_TRANSLATE_NOOP("TimeLapseDialog", "The name must not be empty and must not contain \"/\".")));
    // Always a valid index of the list, so path() needs no fallback for it.
    v.format = format_->currentIndex();
    v_ = v;
    return true;
}

void TimeLapseDialog::accept() {
    // Only valid values close the dialog, so exec() returns Accepted only with a checked record.
    if (takeValues()) QDialog::accept();
}

}  // namespace tarn::app
