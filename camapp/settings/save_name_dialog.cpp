/*
 * Builds the Save a Name dialog: a name edit over ten disabled edits showing the given values,
 * labelled and bounded by kLimits in Value enum order. valuesFrom() turns capture info and preview
 * size into that array. accept() checks the name length and each range, and asks before
 * overwriting. It then adds the set to the shared model and selects it in the box without signals.
 * It closes only if the add reports no error.
 */
#include "settings/save_name_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/name_exist_dialog.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/param_set_list.h"
#include "store/param_set_model.h"

namespace tarn::app {

namespace {

constexpr int kMaxName = 20;

struct Limit {
    const char* label;
    long long min;
    long long max;
};

// One row per Value enum entry, in the same order; the bounds are inclusive.
constexpr Limit kLimits[10] = {
    {QT_TRANSLATE_NOOP("SaveNameDialog", "RG:"), 0, 64},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "GG:"), 0, 64},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "BG:"), 0, 64},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "EX:"), 1, 10000},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "XOffset:"), 0, 2048},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "YOffset:"), 0, 1536},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "Width:"), 0, 2048},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "Height:"), 0, 1536},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "PreviewW:"), 1, 2048},
    {QT_TRANSLATE_NOOP("SaveNameDialog", "PreviewH:"), 1, 1536},
};

QString sn(const char* s) { return QCoreApplication::translate("SaveNameDialog", s); }

QByteArray dec(long long v) { return QByteArray::number(v); }

}  // namespace

SaveNameDialog::Values SaveNameDialog::valuesFrom(const CapInfo& cap, int32_t previewW, int32_t previewH) {
    // Gains are signed bytes in the set texts ("%d" of a char).
    auto gain = [](uint8_t g) { return static_cast<long long>(static_cast<int8_t>(g)); };
    return {gain(cap.Gain[0]),
            gain(cap.Gain[1]),
            gain(cap.Gain[2]),
            cap.Exposure,
            cap.HorizontalOffset,
            cap.VerticalOffset,
            cap.Width,
            cap.Height,
            static_cast<uint32_t>(previewW),
            static_cast<uint32_t>(previewH)};
}

SaveNameDialog::SaveNameDialog(const Values& values, ParamSetModel& sets, QComboBox* userSetBox, QWidget* parent)
    : QDialog(parent), values_(values), sets_(sets), box_(userSetBox) {
    setWindowTitle(sn(QT_TRANSLATE_NOOP("SaveNameDialog", "Save a Name")));
    auto* top = new QFormLayout;
    name_ = new QLineEdit(this);
    top->addRow(sn(QT_TRANSLATE_NOOP("SaveNameDialog", "Input a Name:")), name_);

    auto* group = new QGroupBox(sn(QT_TRANSLATE_NOOP("SaveNameDialog", "Param for Save")), this);
    auto* form = new QFormLayout(group);
    for (int i = 0; i < 10; ++i) {
        edits_[i] = new QLineEdit(QString::number(values_[i]), group);
        edits_[i]->setEnabled(false);
        form->addRow(sn(kLimits[i].label), edits_[i]);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(sn(QT_TRANSLATE_NOOP("SaveNameDialog", "OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(sn(QT_TRANSLATE_NOOP("SaveNameDialog", "Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveNameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // The default asks with a Name Exist dialog over this one; setOverwriteQuestion replaces it.
    askOverwrite_ = [this] { return NameExistDialog(this).exec() == QDialog::Accepted; };
}

bool SaveNameDialog::checkRanges() {
    // Length counts UTF-16 code units; the first failure informs, moves focus to that field and
    // stops.
    if (name_->text().size() > kMaxName) {
        MessageSink::current().inform(this, StringTable::text(StringTable::TooManyChars).arg(kMaxName));
        name_->setFocus();
        return false;
    }
    for (int i = 0; i < 10; ++i) {
        if (values_[i] < kLimits[i].min || values_[i] > kLimits[i].max) {
            MessageSink::current().inform(
                this, StringTable::text(StringTable::IntegerRange).arg(kLimits[i].min).arg(kLimits[i].max));
            edits_[i]->setFocus();
            return false;
        }
    }
    return true;
}

void SaveNameDialog::accept() {
    if (!checkRanges()) return;
    const QString name = name_->text();
    // Empty names are refused only after the range checks, so a bad value is reported first.
    if (name.isEmpty()) {
        MessageSink::current().inform(this, StringTable::text(StringTable::GiveName));
        return;
    }
    const bool exists = sets_.rowOf(name) >= 0;
    // Declining the overwrite leaves the dialog open with nothing saved.
    if (exists && !askOverwrite_()) return;

    SettingParam::Texts t;
    t[SettingParam::Name] = name.toUtf8();
    t[SettingParam::Height] = dec(values_[Height]);
    t[SettingParam::Width] = dec(values_[Width]);
    t[SettingParam::XOffset] = dec(values_[XOffset]);
    t[SettingParam::YOffset] = dec(values_[YOffset]);
    t[SettingParam::Exposure] = dec(values_[Exposure]);
    t[SettingParam::RedGain] = dec(values_[RedGain]);
    t[SettingParam::GreenGain] = dec(values_[GreenGain]);
    t[SettingParam::BlueGain] = dec(values_[BlueGain]);
    t[SettingParam::PreviewW] = dec(values_[PreviewW]);
    t[SettingParam::PreviewH] = dec(values_[PreviewH]);
    t[SettingParam::Reserved] = "1";
    // The model gets exists with the set; a nonzero result is a write-error cause.
    const int cause = sets_.add(SettingParam(std::move(t)), exists);
    if (box_) {
        // Selecting here is no user choice: nothing is applied.
        const QSignalBlocker quiet(box_);
        // Looked up after the add, since a new name has no row before it; this runs even when the
        // write failed.
        box_->setCurrentIndex(sets_.rowOf(name));
    }
    if (cause != 0) {
        MessageSink::current().inform(this, ParamSetList::writeErrorText(cause),
                                      QCoreApplication::translate("ParamSetList", "Error"));
        // On a write error the dialog stays open, so the user can retry or cancel.
        return;
    }
    QDialog::accept();
}

}  // namespace tarn::app
