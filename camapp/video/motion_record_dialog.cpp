/*
 * Builds the "Record on Motion" form and checks it before it may close. The constructor fills the
 * fields from the given Values and wires Browse to a replaceable file chooser. It also wires the
 * pre-motion field to showMemory, which recomputes the memory estimate from width, height and rate
 * on every edit. accept() checks the fields in order (pre, post, file name, then memory) and
 * copies them into v_ only when all pass. values() therefore holds either the original set or a
 * fully checked one.
 */
#include "video/motion_record_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

#include "motion_recorder.h"
#include "shell/message_sink.h"
#include "video_format.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("MotionRecordDialog", s); }

// Parses with the C locale, so the decimal point is "." whatever the user's locale. NaN, infinity,
// negatives and anything above kMaxSeconds are refused, and out is left untouched on failure.
bool readSeconds(const QLineEdit* field, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > MotionRecordDialog::kMaxSeconds) return false;
    out = v;
    return true;
}

}  // namespace

MotionRecordDialog::MotionRecordDialog(const Values& values, uint32_t width, uint32_t height, uint32_t rate,
                                       QWidget* parent)
    : QDialog(parent), v_(values), width_(width), height_(height), rate_(rate) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Record on Motion")));
    // Object names let each field be found among the dialog's children with findChild.
    auto field = [this](const QString& text, const char* name) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    pre_ = field(QString::number(v_.pre), "pre");
    post_ = field(QString::number(v_.post), "post");
    file_ = field(v_.path, "file");
    eachEvent_ =
        new QRadioButton(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Each event its own numbered file")), this);
    eachEvent_->setObjectName(QStringLiteral("eachEvent"));
    appendToOne_ =
        new QRadioButton(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Append every event to one file")), this);
    appendToOne_->setObjectName(QStringLiteral("appendToOne"));
    (v_.appendToOne ? appendToOne_ : eachEvent_)->setChecked(true);
    memory_ = new QLabel(this);
    memory_->setObjectName(QStringLiteral("memory"));
    memory_->setWordWrap(true);
    auto* browse = new QPushButton(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Browse...")), this);
    // Keeps Browse from becoming the default button when it has focus, so pressing Enter arms
    // rather than opening the chooser.
    browse->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);

    auto* form = new QFormLayout;
    form->addRow(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Seconds kept before motion:")), pre_);
    form->addRow(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Seconds recorded after motion:")), post_);
    form->addRow(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "File (.avi, .mkv or .mp4):")), fileRow);
    form->addRow(eachEvent_);
    form->addRow(appendToOne_);
    form->addRow(memory_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Arm")));
    buttons->button(QDialogButtonBox::Cancel)->setText(tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &MotionRecordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The default chooser proposes "Motion.mkv" and offers the three formats as filters.
    // setFileChooser may replace or clear it; an empty chooser or an empty answer leaves the field
    // as it was.
    choose_ = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(
            parent, QString(), QStringLiteral("Motion.mkv"),
            tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Lossless FFV1 Matroska(*.mkv)")) + QStringLiteral(";;") +
                tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Compressed H.264 MP4(*.mp4)")) + QStringLiteral(";;") +
                tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Avi File(*.avi)")));
    };
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = choose_ ? choose_(this) : QString();
        if (!path.isEmpty()) file_->setText(path);
    });
    // Only the time before motion affects the memory needed, so only that field triggers a
    // refresh. The call below fills the label once before any typing.
    connect(pre_, &QLineEdit::textChanged, this, &MotionRecordDialog::showMemory);
    showMemory();
}

bool MotionRecordDialog::showMemory() {
    // Only preSeconds and rate are set; every other option keeps its default for the estimate.
    media::MotionRecorder::Options o;
    o.rate = rate_;
    if (!readSeconds(pre_, o.preSeconds)) {
        memory_->setText(
            tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Memory needed: (enter the seconds before motion)")));
        return false;
    }
    // Sizes are formatted with the default locale, while the seconds are always parsed with the C
    // locale.
    const QLocale locale;
    memory_->setText(tx(QT_TRANSLATE_NOOP("MotionRecordDialog",
                                          "Memory needed at %1 x %2, %3 frames/s: %4 (at most %5, a quarter of "
                                          "this machine's memory)"))
                         .arg(width_)
                         .arg(height_)
                         .arg(rate_)
                         .arg(locale.formattedDataSize(qint64(media::MotionRecorder::memoryNeeded(width_, height_, o))))
                         .arg(locale.formattedDataSize(qint64(media::MotionRecorder::memoryLimit()))));
    return true;
}

void MotionRecordDialog::accept() {
    // Works on a copy, so a refusal part-way through leaves v_ as it was.
    Values v = v_;
    const QString range =
        tx(QT_TRANSLATE_NOOP("MotionRecordDialog", "Enter a number of seconds from 0 to %1.")).arg(kMaxSeconds);
    // void(...) calls refuseEntry and returns from this void function in one statement. Each
    // refusal names the field it concerns.
    if (!readSeconds(pre_, v.pre)) return void(MessageSink::current().refuseEntry(this, pre_, range));
    if (!readSeconds(post_, v.post)) return void(MessageSink::current().refuseEntry(this, post_, range));
    v.path = file_->text().trimmed();
    // The name is converted to the file-system encoding before the format check, the same
    // conversion MotionRecording applies before starting the recorder.
    if (!media::videoFormatOf(QFile::encodeName(v.path).toStdString()))
        return void(MessageSink::current().refuseEntry(
            this, file_,
            tx(QT_TRANSLATE_NOOP("MotionRecordDialog",
                                 " File Name Error! The file name must end in \".avi\", "
                                 "\".mkv\" or \".mp4\"."))));
    media::MotionRecorder::Options o;
    o.preSeconds = v.pre;
    o.rate = rate_;
    // Repeats showMemory's estimate with the parsed value; the label only informs. A pre time
    // whose estimate exceeds memoryLimit() keeps the dialog open, with the pre field refused.
    const uint64_t needed = media::MotionRecorder::memoryNeeded(width_, height_, o);
    const uint64_t limit = media::MotionRecorder::memoryLimit();
    if (needed > limit) {
        const QLocale locale;
        return void(MessageSink::current().refuseEntry(
            this, pre_,
            tx(QT_TRANSLATE_NOOP("MotionRecordDialog",
                                 "Keeping %1 s of frames needs %2, more than a quarter of "
                                 "this machine's memory (%3). Keep fewer seconds before motion."))
                .arg(v.pre)
                .arg(locale.formattedDataSize(qint64(needed)), locale.formattedDataSize(qint64(limit)))));
    }
    // The radio choice is read only after every check has passed.
    v.appendToOne = appendToOne_->isChecked();
    v_ = v;
    QDialog::accept();
}

}  // namespace tarn::app
