#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tarn::app {

class MainFrame;

// A window kind: resource id, template string and the factory that builds
// its window. A kind whose window is not built yet has no factory and opens
// nothing.
class DocumentTemplate {
public:
    // path is empty for a new, untitled document. The widget must implement
    // ChildWindow; the main frame puts it in a sub-window.
    using Factory = std::function<QWidget*(MainFrame& frame, const QString& path)>;

    DocumentTemplate(int id, QString templateString);

    int id() const { return id_; }
    const QString& templateString() const { return text_; }
    // Field n of the template string (1: document name "Video", "Image").
    QString field(int n) const;
    QString documentName() const { return field(1); }

    void setFactory(Factory f) { factory_ = std::move(f); }
    bool canOpen() const { return static_cast<bool>(factory_); }

    // The new window, shown in the frame's MDI area, or nullptr.
    QWidget* openDocument(MainFrame& frame, const QString& path = {});
    // Every open window of this kind, closed without asking.
    void closeAllDocuments(MainFrame& frame);
    // Lets every open window of this kind save if modified; false as soon as
    // one answers "Cancel" (or its save fails).
    bool saveAllModified(MainFrame& frame);
    // Names of this kind's open documents with changes not saved.
    QStringList unsavedDocuments(MainFrame& frame) const;

private:
    int id_;
    QString text_;
    Factory factory_;
};

}  // namespace tarn::app
