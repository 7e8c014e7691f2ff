/*
 * A modal form for capturing frames that edits a Values copy held in v_: frame count, whether to
 * save to disk, folder and file name. takeValues() checks the count range and the name length and
 * copies the fields into v_; on failure it shows a message and focuses the bad field. accept()
 * runs it and, when saving to disk, also requires a folder and a file name before closing. The
 * folder comes only from the picker function, which choosePath() calls.
 */
#include "video/capture_frame_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/message_sink.h"
#include "shell/string_table.h"

namespace tarn::app {

namespace {
QString tx(const char* s) { return QCoreApplication::translate("CaptureFrameDialog", s); }
}  // namespace

CaptureFrameDialog::CaptureFrameDialog(const Values& values, QWidget* parent) : QDialog(parent), v_(values) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Capture Frame ")));
    count_ = new QLineEdit(QString::number(v_.count), this);
    save_ = new QCheckBox(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Save to disk directly")), this);
    save_->setChecked(v_.saveToDisk);
    choose_ = new QPushButton(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Choose Path")), this);
    choose_->setAutoDefault(false);
    // The picker is enabled only while saving to disk, matching the box's initial state.
    choose_->setEnabled(v_.saveToDisk);
    folder_ = new QLabel(QDir::toNativeSeparators(v_.folder), this);
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_ = new QLineEdit(v_.fileName, this);
    // The field limits typed text to kMaxName; takeValues() still checks the length before taking
    // it.
    name_->setMaxLength(kMaxName);

    auto* form = new QFormLayout;
    form->addRow(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Input the Capture Number of Frames:")), count_);
    form->addRow(save_, choose_);
    form->addRow(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Folder:")), folder_);
    form->addRow(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "File name to Save:")), name_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &CaptureFrameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Ticking the box takes the values and enables the picker to match.
    connect(save_, &QCheckBox::toggled, this, [this](bool on) {
        // The result of takeValues() is not checked here, so saveToDisk and the picker follow the
        // box even when a message about the count or name was shown.
        takeValues();
        v_.saveToDisk = on;
        choose_->setEnabled(on);
    });
    connect(choose_, &QPushButton::clicked, this, &CaptureFrameDialog::choosePath);
    pickFolder_ = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Select folder")),
                                                 QString(), QFileDialog::ShowDirsOnly);
    };
}

bool CaptureFrameDialog::takeValues() {
    bool ok = false;
    const int count = count_->text().trimmed().toInt(&ok);
    // Trimmed text that is not an integer, or lies outside kMinCount..kMaxCount inclusive, is
    // rejected and selected for retyping.
    if (!ok || count < kMinCount || count > kMaxCount) {
        MessageSink::current().inform(this, StringTable::text(StringTable::IntegerRange).arg(kMinCount).arg(kMaxCount));
        count_->setFocus();
        count_->selectAll();
        return false;
    }
    if (name_->text().size() > kMaxName) {
        MessageSink::current().inform(this, StringTable::text(StringTable::TooManyChars).arg(kMaxName));
        name_->setFocus();
        return false;
    }
    v_.count = count;
    v_.saveToDisk = save_->isChecked();
    v_.fileName = name_->text();
    return true;
}

void CaptureFrameDialog::choosePath() {
    const QString folder = pickFolder_ ? pickFolder_(this) : QString();
    // An empty answer, as from a cancelled picker, leaves the earlier folder in place.
    if (folder.isEmpty()) return;
    v_.folder = folder;
    folder_->setText(QDir::toNativeSeparators(folder));
}

void CaptureFrameDialog::accept() {
    if (!takeValues()) return;
    // A folder and a name are required only when saving to disk; otherwise an empty folder or name
    // is still accepted.
    if (v_.saveToDisk) {
        if (v_.folder.isEmpty()) {
            MessageSink::current().inform(this,
                                          tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Please select path to save")));
            return;
        }
        if (v_.fileName.isEmpty()) {
            MessageSink::current().inform(
                this, tx(QT_TRANSLATE_NOOP("CaptureFrameDialog", "Please input file name to save")));
            return;
        }
    }
    QDialog::accept();
}

}  // namespace tarn::app
