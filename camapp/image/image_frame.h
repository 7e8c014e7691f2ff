#pragma once
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include "shell/child_window.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;

namespace tarn::app {

class CameraSession;
class CommandTable;
class ImageAnalysis;
class ImageDocument;
class ImageView;
class MainFrame;

// An image window: menu 133, toolbar 133, the four status panes with a
// progress bar, and the commands of its document and view.
class ImageFrame : public QMainWindow, public ChildWindow {
    Q_OBJECT
public:
    // The progress bar shows once an operation has run this long.
    static constexpr int kProgressDelayMs = 300;

    // Titled `title`, or "WorkSheet%d" without one.
    explicit ImageFrame(MainFrame& frame, const QString& title = {}, QWidget* parent = nullptr);
    ~ImageFrame() override;

    // The window kind's factory: an untitled window, or the file's first
    // image in the format its content announces (nullptr after a warning
    // naming the file when it cannot be read). A file that ends early opens
    // with a warning that part of the picture is missing. A file with
    // more images asks whether to open the others in their own windows.
    // The file is read on a worker while the windows stay live: the main
    // window's status bar shows the progress, Esc there stops the read (no
    // window, and a message says so).
    static ImageFrame* open(MainFrame& frame, const QString& path);
    // The same, telling a file that could not be read (`failed`) from a read
    // that was stopped or a name that was not tried.
    static ImageFrame* open(MainFrame& frame, const QString& path, bool& failed);
    // A new window with a captured frame: 24-bit rows bottom-up in bitmap
    // order, `stride` bytes apart, with `pixelsPerMetre` as its resolution.
    // Modified, titled `title`. nullptr when the window could not be made.
    static ImageFrame* openFromRgbBuffer(MainFrame& frame, const unsigned char* rgb, int width, int height, int stride,
                                         const QString& title, int pixelsPerMetre);
    // "&Paste": a new window with the clipboard's picture, "Clipboard Image %d".
    static ImageFrame* openFromClipboard(MainFrame& frame);

    // ChildWindow
    int templateId() const override;
    QList<QMenu*> menus() const override { return menus_; }
    CommandTable* commands() override { return commands_; }
    bool saveModified() override;
    QString unsavedChanges() const override;
    void forgetChanges() override { discard_ = true; }

    ImageDocument& document() const { return *document_; }
    ImageView& view() const { return *view_; }
    ImageAnalysis& analysis() const { return *analysis_; }
    // Pane 0 prompts, 1 the readout, 2 the time, 3 the size.
    QString paneText(int pane) const;
    QProgressBar* progressBar() const { return progress_; }

    // Both write on a worker while the windows stay live (progress in this
    // window's status bar, Esc stops it) and return when the write ended. A
    // failed or stopped write leaves the file as it was and the document
    // modified.
    bool save();
    bool saveAs();
    bool isSaving() const { return saving_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildCommands();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void updateStatus();
    void updateTitle();
    void updateUndoText();
    void busyChanged(bool busy);
    void fitTo(QSize content);
    void copy();
    void print(bool preview);
    void showVideoWindow();
    void fillRecentMenu();
    // Asks about further images of a multi-image file and opens them.
    void offerFurtherImages(const QString& path, int count);
    bool writeTo(const QString& path);
    void informStillSaving();

    MainFrame& frame_;
    QPointer<CameraSession> source_;  // the camera a capture came from
    ImageDocument* document_;
    ImageView* view_;
    CommandTable* commands_;
    ImageAnalysis* analysis_ = nullptr;
    QList<QMenu*> menus_;
    QMenu* recentMenu_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* readoutPane_ = nullptr;
    QLabel* timePane_ = nullptr;
    QLabel* sizePane_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* progressTimer_;
    int busyMs_ = 0;
    bool discard_ = false;
    bool saving_ = false;
};

}  // namespace tarn::app
