/*
 * Builds the settings dialog: a tab widget holding a gain page and a position page that act on the
 * same camera session, above a row with the save button at the left and OK at the right. Qt
 * parenting gives the dialog ownership of every widget. Its fixed size constraint holds it at the
 * layout's size hint.
 */
#include "settings/control_panel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/gain_page.h"
#include "settings/position_page.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "ControlPanel";

QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

}  // namespace

ControlPanel::ControlPanel(CameraSession& camera, std::function<void(QWidget*)> saveParam, QWidget* parent)
    : QDialog(parent),
      tabs_(new QTabWidget(this)),
      gain_(new GainPage(camera, tabs_)),
      position_(new PositionPage(camera, tabs_)) {
    setWindowTitle(tx(QT_TRANSLATE_NOOP("ControlPanel", "ControlPanel")));
    tabs_->addTab(gain_, gain_->windowTitle());
    tabs_->addTab(position_, position_->windowTitle());

    save_ = new QPushButton(tx(QT_TRANSLATE_NOOP("ControlPanel", "&Save Param")), this);
    save_->setObjectName(QStringLiteral("SaveParam"));
    // Not auto-default, so Enter triggers OK rather than the save button.
    save_->setAutoDefault(false);
    ok_ = new QPushButton(tx(QT_TRANSLATE_NOOP("ControlPanel", "OK")), this);
    ok_->setObjectName(QStringLiteral("OK"));
    ok_->setDefault(true);
    // Both the size of a standard button, at the two bottom corners.
    const QSize button = save_->sizeHint().expandedTo(ok_->sizeHint()).expandedTo(QSize(80, 0));
    save_->setFixedSize(button);
    ok_->setFixedSize(button);
    // The callback moves into the lambda and is passed the dialog as its parent. An empty callback
    // makes the button do nothing.
    connect(save_, &QPushButton::clicked, this, [this, saveParam = std::move(saveParam)] {
        if (saveParam) saveParam(this);
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tarn::app
