#include "shell/message_sink.h"

#include <QMessageBox>

#include "shell/string_table.h"

namespace tarn::app {

namespace {
MessageSink gDefault;
MessageSink* gCurrent = &gDefault;

QString captionOr(const QString& caption) {
    return caption.isEmpty() ? StringTable::text(StringTable::AppTitle) : caption;
}
}  // namespace

void MessageSink::inform(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox::information(parent, captionOr(caption), text, QMessageBox::Ok);
}

bool MessageSink::askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, captionOr(caption), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

MessageSink& MessageSink::current() { return *gCurrent; }

void MessageSink::install(MessageSink* sink) { gCurrent = sink ? sink : &gDefault; }

}  // namespace tarn::app
