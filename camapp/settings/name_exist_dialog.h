#pragma once
#include <QDialog>

class QLabel;

namespace tarn::app {

// Asks whether a named set of the same name is to be overwritten.
class NameExistDialog : public QDialog {
    Q_OBJECT
public:
    explicit NameExistDialog(QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* label_;
};

}  // namespace tarn::app
