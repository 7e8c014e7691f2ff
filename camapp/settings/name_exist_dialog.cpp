/*
 * Builds a yes/no question: a translated message over OK and Cancel, wired to accept and reject so
 * exec() returns Accepted only for OK, while text() reads the message back.
 */
#include "settings/name_exist_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarn::app {

NameExistDialog::NameExistDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("NameExistDialog", "Name Exist"));
    label_ = new QLabel(
        QCoreApplication::translate("NameExistDialog", "The Name has Exist,\n Would u want to overwrite it?"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("NameExistDialog", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QCoreApplication::translate("NameExistDialog", "Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(buttons);
}

// The label's text as translated when the dialog was built.
QString NameExistDialog::text() const { return label_->text(); }

}  // namespace tarn::app
