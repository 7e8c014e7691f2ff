/*
 * A modal prompt for how many frames to average (1 to 10) and whether to also keep a 16-bit TIFF.
 * count() and keep16() change only when accept() takes valid input, so after a cancel they still
 * hold the constructor's values.
 */
#include "video/filter_frame_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/message_sink.h"
#include "shell/string_table.h"

namespace tarn::app {

namespace {
// Looks the text up under this dialog's translation context; the QT_TRANSLATE_NOOP calls only mark
// the strings for extraction.
QString tx(const char* s) { return QCoreApplication::translate("FilterFrameDialog", s); }
}  // namespace

FilterFrameDialog::FilterFrameDialog(int count, QWidget* parent, bool keep16)
    : QDialog(parent), count_(count), keep16_(keep16) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("FilterFrameDialog", "Filter")));
    edit_ = new QLineEdit(QString::number(count_), this);
    auto* form = new QFormLayout;
    form->addRow(tx(QT_TRANSLATE_NOOP("FilterFrameDialog", "Input the Filter Number of Frames :")), edit_);
    keep16Box_ = new QCheckBox(
        tx(QT_TRANSLATE_NOOP("FilterFrameDialog", "Also keep the average at 16 bits per channel (TIFF file)")), this);
    keep16Box_->setChecked(keep16_);
    form->addRow(keep16Box_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tx(QT_TRANSLATE_NOOP("FilterFrameDialog", "OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(tx(QT_TRANSLATE_NOOP("FilterFrameDialog", "Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterFrameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void FilterFrameDialog::accept() {
    bool ok = false;
    const int count = edit_->text().trimmed().toInt(&ok);
    // Text that is not a whole number, such as "4.5" or an empty field, fails toInt just like an
    // out-of-range count. The dialog stays open with the field selected for retyping.
    if (!ok || count < kMinCount || count > kMaxCount) {
        MessageSink::current().inform(this, StringTable::text(StringTable::IntegerRange).arg(kMinCount).arg(kMaxCount));
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    // Both values are stored only here, so a refused entry never changes them.
    count_ = count;
    keep16_ = keep16Box_->isChecked();
    QDialog::accept();
}

}  // namespace tarn::app
