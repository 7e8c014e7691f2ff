/*
 * Pairs a window kind's id and line-break-separated template string with a factory that builds its
 * window. openDocument() hands the built widget to MainFrame::addChild(). The other members walk
 * the frame's MDI sub-windows and act only on those whose widget is a ChildWindow reporting this
 * kind's id, skipping all others.
 */
#include "shell/document_template.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "shell/child_window.h"
#include "shell/main_frame.h"

namespace tarn::app {

DocumentTemplate::DocumentTemplate(int id, QString templateString) : id_(id), text_(std::move(templateString)) {}

// Fields count from 0 between line breaks; for "x\nVideo\n..." field(1) is "Video", and a field
// past the last is an empty string.
QString DocumentTemplate::field(int n) const { return text_.section(QLatin1Char('\n'), n, n); }

QWidget* DocumentTemplate::openDocument(MainFrame& frame, const QString& path) {
    if (!factory_) return nullptr;
    QWidget* w = factory_(frame, path);
    if (w) frame.addChild(w);
    return w;
}

void DocumentTemplate::closeAllDocuments(MainFrame& frame) {
    for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList()) {
        auto* child = dynamic_cast<ChildWindow*>(sub->widget());
        if (child && child->templateId() == id_) {
            // Changes are dropped first so that closing does not ask to save.
            child->forgetChanges();
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->close();
        }
    }
}

bool DocumentTemplate::saveAllModified(MainFrame& frame) {
    for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList()) {
        auto* child = dynamic_cast<ChildWindow*>(sub->widget());
        // Stops at the first window that declines; windows after it are not asked.
        if (child && child->templateId() == id_ && !child->saveModified()) return false;
    }
    return true;
}

QStringList DocumentTemplate::unsavedDocuments(MainFrame& frame) const {
    QStringList names;
    for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList()) {
        auto* child = dynamic_cast<ChildWindow*>(sub->widget());
        if (child && child->templateId() == id_ && !child->unsavedChanges().isEmpty()) names << child->unsavedChanges();
    }
    return names;
}

}  // namespace tarn::app
