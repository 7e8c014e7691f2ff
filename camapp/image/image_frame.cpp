/*
 * Builds one image child window around an ImageDocument and an ImageView. The constructor wires
 * document signals to the title, the status panes and a delayed progress bar, and every menu and
 * toolbar entry is a CommandTable command whose enable check reads the document. Files are read
 * and written through FileJob, which runs a PictureCodec call with progress reporting and can be
 * stopped. The static open functions create windows for MainFrame. Saving writes the current
 * shared picture and then marks that same picture saved, while saving_ blocks closing and a second
 * save.
 */
#include "image/image_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <memory>
#include <vector>

#include "camera/camera_session.h"
#include "image/codec/picture_codec.h"
#include "image/file_job.h"
#include "image/image_analysis.h"
#include "image/image_command_ids.h"
#include "image/image_document.h"
#include "image/image_icons.h"
#include "image/image_printer.h"
#include "image/image_view.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/main_frame.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/recent_files.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "ImageFrame";
// QT_TRANSLATE_NOOP only marks a literal for extraction under this context. Passing the result
// through tx is what gives the translated text at run time.
QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

// Id of the video window kind. showVideoWindow also checks that kind's name before using it.
constexpr int kVideoTemplate = 132;
// Shared by every ImageFrame in the process for WorkSheet numbering. It only grows.
int gUntitled = 0;

// A new image window with its title from the start (a window shown under
// a passing name would flash it in the title bars).
ImageFrame* newWindow(MainFrame& frame, const QString& title) {
    auto* w = new ImageFrame(frame, title);
    frame.addChild(w);
    return w;
}

// Why `path` could not be opened, in plain words (the library's text goes
// with it as the detail).
QString openFailure(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Causes are checked from the most specific: a missing file, then one without read permission.
    // Anything else is put down to the content.
    if (!info.exists())
        return tx(QT_TRANSLATE_NOOP("ImageFrame", "%1 cannot be opened: there is no such file.")).arg(name);
    if (!info.isReadable())
        return tx(QT_TRANSLATE_NOOP("ImageFrame", "%1 cannot be opened: you may not read this file.")).arg(name);
    return tx(QT_TRANSLATE_NOOP("ImageFrame",
                                "%1 cannot be opened: the file is damaged, or it is not a picture in a format "
                                "this program reads."))
        .arg(name);
}

// Why `path` could not be written, in plain words.
QString saveFailure(const QString& path) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    const QString name = info.fileName();
    // A missing folder is reported first.
    if (!folder.isDir())
        return tx(QT_TRANSLATE_NOOP("ImageFrame", "%1 cannot be saved: the folder %2 does not exist."))
            .arg(name, QDir::toNativeSeparators(folder.filePath()));
    // A folder without write permission only counts when the file cannot be overwritten where it
    // is.
    if (!folder.isWritable() && !(info.exists() && info.isWritable()))
        return tx(QT_TRANSLATE_NOOP("ImageFrame", "%1 cannot be saved: you may not write in the folder %2."))
            .arg(name, QDir::toNativeSeparators(folder.filePath()));
    return tx(QT_TRANSLATE_NOOP("ImageFrame", "%1 cannot be saved: writing the picture failed (the disk may be full)."))
        .arg(name);
}

// The extension a Save As filter writes ("Bmp File(*.BMP) (*.bmp)": "bmp"),
// empty for one that names none.
QString filterExtension(const QString& filter) {
    // The last "(*." picks the second pattern, so "Bmp File(*.BMP) (*.bmp)" gives "bmp". For "All
    // files (*.*) (*)" the match is "(*.*)", whose remaining "*" makes the result empty.
    const qsizetype at = filter.lastIndexOf(QStringLiteral("(*."));
    if (at < 0) return {};
    // mid drops "(*." and chopped drops the closing ")".
    const QString ext = filter.mid(at + 3).chopped(1);
    return ext.contains(QLatin1Char('*')) ? QString() : ext.toLower();
}

}  // namespace

ImageFrame::ImageFrame(MainFrame& frame, const QString& title, QWidget* parent)
    : QMainWindow(parent),
      frame_(frame),
      document_(new ImageDocument(this)),
      view_(new ImageView(*document_, this)),
      commands_(new CommandTable(kCtx, this)),
      progressTimer_(new QTimer(this)) {
    // Closing does not delete this widget.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // An empty title numbers the window: WorkSheet1, WorkSheet2 and so on.
    document_->setTitle(title.isEmpty() ? QStringLiteral("WorkSheet%1").arg(++gUntitled) : title);
    updateTitle();
    setCentralWidget(view_);
    // The commands must exist before ImageAnalysis, the menus and the toolbar, which all look up
    // actions in commands_. ImageAnalysis must come before buildMenus, which asks it to fill the
    // Analysis menu.
    buildCommands();
    analysis_ = new ImageAnalysis(*this, *document_, *view_, *commands_);
    buildMenus();
    buildToolBar();
    buildStatusBar();

    connect(document_, &ImageDocument::titleChanged, this, &ImageFrame::updateTitle);
    connect(document_, &ImageDocument::modifiedChanged, this, &ImageFrame::updateTitle);
    connect(document_, &ImageDocument::statusChanged, this, &ImageFrame::updateStatus);
    connect(document_, &ImageDocument::busyChanged, this, &ImageFrame::busyChanged);
    connect(document_, &ImageDocument::operationStopped, this,
            [this] { statusBar()->showMessage(tx(QT_TRANSLATE_NOOP("ImageFrame", "Stopped")), 3000); });
    connect(view_, &ImageView::readoutChanged, readoutPane_, &QLabel::setText);
    connect(view_, &ImageView::fitRequested, this, &ImageFrame::fitTo);
    // Each 100 ms tick adds to busyMs_. The bar appears only after kProgressDelayMs, so short
    // operations never flash it, and its value is polled from the document.
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        busyMs_ += progressTimer_->interval();
        if (busyMs_ >= kProgressDelayMs) progress_->show();
        progress_->setValue(document_->progress());
    });
    progressTimer_->setInterval(100);
    // The sub-window exists once the window kind has added this window.
    QMetaObject::invokeMethod(
        this, [this] { fitTo(view_->totalSize()); }, Qt::QueuedConnection);
}

ImageFrame::~ImageFrame() = default;

int ImageFrame::templateId() const { return imgcmd::ImageTemplate; }

ImageFrame* ImageFrame::open(MainFrame& frame, const QString& path) {
    bool failed = false;
    return open(frame, path, failed);
}

ImageFrame* ImageFrame::open(MainFrame& frame, const QString& path, bool& failed) {
    failed = false;
    // An empty path gives an empty window, and failed stays false.
    if (path.isEmpty()) return new ImageFrame(frame);
    const std::string file = path.toStdString();
    // The extension counts only where the content does not tell.
    const int format = PictureCodec::formatFromPath(file);
    const QString name = QFileInfo(path).fileName();
    Picture picture;
    std::string error;
    // load fills count with the number of images in the file and sets incomplete when the file
    // ends before the picture does.
    int count = 0;
    float took = 0;
    bool incomplete = false;
    FileJob job(frame, frame, tx(QT_TRANSLATE_NOOP("ImageFrame", "Opening %1")).arg(name));
    const bool ok = job.run([&](CodecProgress& progress) {
        QElapsedTimer clock;
        clock.start();
        const bool read = PictureCodec::load(file, format, picture, error, 0, &progress, &count, &incomplete);
        // took covers only the load call, not the job's own setup.
        took = float(double(clock.nsecsElapsed()) / 1e9);
        return read;
    });
    if (!ok) {
        // failed is true only for a real read failure, not a stop by the user. The recent-file
        // command relies on this to decide whether to drop the entry.
        failed = !job.stopped();
        if (job.stopped())
            MessageSink::current().inform(&frame, tx(QT_TRANSLATE_NOOP("ImageFrame", "Opening %1 stopped.")).arg(name));
        else
            MessageSink::current().warn(&frame, openFailure(path), QString::fromStdString(error));
        return nullptr;
    }
    // The window is titled by the file name from the start. adoptFile then sets the path, the
    // title again and the picture.
    auto* w = new ImageFrame(frame, name);
    w->document_->adoptFile(path, std::move(picture), took);
    RecentFiles::add(path);
    // Queued like the offer below, with the new window as the parent of the message.
    if (incomplete)
        QMetaObject::invokeMethod(
            w,
            [w, name] {
                MessageSink::current().warn(w, tx(QT_TRANSLATE_NOOP("ImageFrame",
                                                                    "%1 ends before its picture does: part of the "
                                                                    "picture is missing."))
                                                   .arg(name));
            },
            Qt::QueuedConnection);
    // After this window is shown, as the question belongs to the open file.
    if (count > 1)
        QMetaObject::invokeMethod(
            w, [w, path, count] { w->offerFurtherImages(path, count); }, Qt::QueuedConnection);
    return w;
}

void ImageFrame::offerFurtherImages(const QString& path, int count) {
    if (!MessageSink::current().askOkCancel(
            this, tx(QT_TRANSLATE_NOOP("ImageFrame", "File with %1 images. Read all?")).arg(count)))
        return;
    const std::string file = path.toStdString();
    const int format = PictureCodec::formatFromPath(file);
    const QString name = QFileInfo(path).fileName();
    // All further images in one job; an image that cannot be read gives a
    // window without a picture.
    std::vector<Picture> pictures(std::size_t(count - 1));
    FileJob job(frame_, frame_, tx(QT_TRANSLATE_NOOP("ImageFrame", "Opening %1")).arg(name));
    job.run([&](CodecProgress& progress) {
        // Image 0 is already in this window, so images 1 to count-1 go into pictures[j-1]. Each
        // read gets its own CodecProgress, and the outer job counts whole images: with count 5,
        // the second further image reports 2 of 4.
        for (int j = 1; j < count && !progress.stopped(); ++j) {
            CodecProgress one;
            std::string error;
            PictureCodec::load(file, format, pictures[std::size_t(j - 1)], error, j, &one);
            progress.setSpan(0, 100);
            // report returning false is a stop request. The loop also checks stopped() before each
            // image.
            if (!progress.report(std::uint64_t(j), std::uint64_t(count - 1))) return false;
        }
        return true;
    });
    // A stopped job opens none of the further images, even those already read.
    if (job.stopped()) {
        MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("ImageFrame", "Opening %1 stopped.")).arg(name));
        return;
    }
    for (int j = 1; j < count; ++j) {
        // Titles number from 2, since the first image is this window: name (2), name (3).
        ImageFrame* w = newWindow(frame_, QStringLiteral("%1 (%2)").arg(name).arg(j + 1));
        Picture& p = pictures[std::size_t(j - 1)];
        // An image that failed to read stays invalid, and its window is left empty.
        if (p.isValid()) w->document_->setPicture(std::move(p));
    }
}

ImageFrame* ImageFrame::openFromRgbBuffer(MainFrame& frame, const unsigned char* rgb, int width, int height, int stride,
                                          const QString& title, int pixelsPerMetre) {
    ImageFrame* w = newWindow(frame, title);
    // A capture belongs to the camera whose window took it.
    if (frame.camera().connected()) w->source_ = &frame.camera();
    QString error;
    // A failed conversion still leaves the window open and empty, with the reason shown.
    if (!w->document_->setFromRgbBuffer(rgb, width, height, stride, pixelsPerMetre, error))
        MessageSink::current().inform(w, error);
    // Never saved anywhere: closing asks.
    w->document_->setModified(true);
    return w;
}

ImageFrame* ImageFrame::openFromClipboard(MainFrame& frame) {
    // The counter lives in MainFrame and is taken by reference, so each paste gets the next
    // number.
    int32_t& counter = frame.pasteCounter();
    ImageFrame* w = newWindow(frame, tx(QT_TRANSLATE_NOOP("ImageFrame", "Clipboard Image %1")).arg(counter++));
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // No image on the clipboard, or one that fromImage rejects, leaves an empty window.
    if (mime && mime->hasImage()) {
        Picture p;
        if (ImageDocument::fromImage(qvariant_cast<QImage>(mime->imageData()), p))
            w->document_->setPicture(std::move(p));
    }
    return w;
}

void ImageFrame::buildCommands() {
    auto& t = *commands_;
    ImageDocument* d = document_;
    using Op = ImageDocument::Operation;
    // op builds one callback per operation. runOperation itself refuses while busy or without a
    // picture, so these commands get no enable check.
    auto op = [d](Op o) { return [d, o] { d->runOperation(o); }; };
    t.add(imgcmd::Gray, QT_TRANSLATE_NOOP("ImageFrame", "Gray"), op(Op::Gray));
    t.add(imgcmd::Flip, QT_TRANSLATE_NOOP("ImageFrame", "Flip"), op(Op::Flip));
    t.add(imgcmd::Mirror, QT_TRANSLATE_NOOP("ImageFrame", "Mirror"), op(Op::Mirror));
    t.add(imgcmd::Negative, QT_TRANSLATE_NOOP("ImageFrame", "Negative"), op(Op::Negative));
    t.add(
        imgcmd::Crop, QT_TRANSLATE_NOOP("ImageFrame", "Crop"), [d] { d->crop(); }, [d] { return d->canCrop(); });
    t.add(imgcmd::Lighten, QT_TRANSLATE_NOOP("ImageFrame", "Lighten"), op(Op::Lighten));
    t.add(imgcmd::Darken, QT_TRANSLATE_NOOP("ImageFrame", "Darken"), op(Op::Darken));
    t.add(imgcmd::LessContrast, QT_TRANSLATE_NOOP("ImageFrame", "Less Contrast"), op(Op::LessContrast));
    t.add(imgcmd::MoreContrast, QT_TRANSLATE_NOOP("ImageFrame", "More Contrast"), op(Op::MoreContrast));
    t.add(imgcmd::Edge, QT_TRANSLATE_NOOP("ImageFrame", "Edge"), op(Op::Edge));
    // Tool 1 is the area selection and tool 0 the normal one. The last callback reports whether
    // tool 1 is active.
    t.add(
        imgcmd::SelectArea, QT_TRANSLATE_NOOP("ImageFrame", "Select an area"), [d] { d->setTool(1); }, {},
        [d] { return d->tool() == 1; });
    t.add(imgcmd::NormalSelect, QT_TRANSLATE_NOOP("ImageFrame", "normal select"), [d] { d->setTool(0); });
    t.add(
        imgcmd::ZoomIn, QT_TRANSLATE_NOOP("ImageFrame", "Zoom in"), [d] { d->zoomIn(); },
        [d] { return d->canZoomIn(); });
    t.add(
        imgcmd::ZoomOut, QT_TRANSLATE_NOOP("ImageFrame", "Zoom out"), [d] { d->zoomOut(); },
        [d] { return d->canZoomOut(); });
    t.add(
        imgcmd::Undo, QT_TRANSLATE_NOOP("ImageFrame", "&Undo\tCtrl+Z"), [d] { d->undo(); },
        [d] { return d->canUndo(); });
    t.add(
        imgcmd::Redo, QT_TRANSLATE_NOOP("ImageFrame", "&Redo\tCtrl+Y"), [d] { d->redo(); },
        [d] { return d->canRedo(); });
    t.add(
        imgcmd::Copy, QT_TRANSLATE_NOOP("ImageFrame", "&Copy\tCtrl+C"), [this] { copy(); },
        [d] { return d->hasPicture(); });
    // Paste opens a new window instead of changing this picture. It is enabled only while the
    // clipboard holds an image.
    t.add(
        imgcmd::Paste, QT_TRANSLATE_NOOP("ImageFrame", "&Paste\tCtrl+V"), [this] { openFromClipboard(frame_); },
        [] {
            const QMimeData* m = QApplication::clipboard()->mimeData();
            return m && m->hasImage();
        });
    // Save and Save As are disabled while a save runs, matching writeTo's refusal of a second
    // save.
    t.add(
        imgcmd::Save, QT_TRANSLATE_NOOP("ImageFrame", "&Save\tCtrl+S"), [this] { save(); },
        [this, d] { return d->hasPicture() && !saving_; });
    t.add(
        imgcmd::SaveAs, QT_TRANSLATE_NOOP("ImageFrame", "Save &As...\tCtrl+A"), [this] { saveAs(); },
        [this, d] { return d->hasPicture() && !saving_; });
    t.add(imgcmd::Close, QT_TRANSLATE_NOOP("ImageFrame", "&Close"), [this] {
        // Inside an MDI sub-window the sub-window is closed, so the close handling runs for the
        // whole child.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });
    t.add(
        imgcmd::Print, QT_TRANSLATE_NOOP("ImageFrame", "&Print...\tCtrl+P"), [this] { print(false); },
        [d] { return d->hasPicture(); });
    t.add(
        imgcmd::PrintDirect, QT_TRANSLATE_NOOP("ImageFrame", "&Print"),
        [this] { view_->print(ImagePrinter::shared()); }, [d] { return d->hasPicture(); });
    t.add(
        imgcmd::PrintPreview, QT_TRANSLATE_NOOP("ImageFrame", "Print Pre&view"), [this] { print(true); },
        [d] { return d->hasPicture(); });
    t.add(imgcmd::ShowVideoWindow, QT_TRANSLATE_NOOP("ImageFrame", "Show &Vedio Window"),
          [this] { showVideoWindow(); });
    t.add(imgcmd::PrintSetup, QT_TRANSLATE_NOOP("ImageFrame", "P&rint Setup..."),
          [this] { ImagePrinter::setup(this); });
    t.add(imgcmd::Exit, QT_TRANSLATE_NOOP("ImageFrame", "E&xit"), [this] { frame_.close(); });
    t.add(imgcmd::Cascade, QT_TRANSLATE_NOOP("ImageFrame", "&Cascade"), [this] { frame_.arrangeWindows(false); });
    t.add(imgcmd::Tile, QT_TRANSLATE_NOOP("ImageFrame", "&Tile"), [this] { frame_.arrangeWindows(true); });
    t.add(
        imgcmd::ShowToolBar, QT_TRANSLATE_NOOP("ImageFrame", "Show T&oolBar"),
        [this] { toolBar_->setVisible(toolBar_->isHidden()); }, {},
        [this] { return toolBar_ && !toolBar_->isHidden(); });
    t.add(
        imgcmd::ShowStatusBar, QT_TRANSLATE_NOOP("ImageFrame", "Show Stat&us Bar"),
        [this] { statusBar()->setVisible(statusBar()->isHidden()); }, {}, [this] { return !statusBar()->isHidden(); });
    // Each recent slot reads the list when triggered, not when built, so it opens whatever file is
    // at that index now. An index past the end does nothing.
    for (int id = imgcmd::RecentFirst; id <= imgcmd::RecentLast; ++id)
        t.add(id, QT_TRANSLATE_NOOP("ImageFrame", "Recent File"), [this, id] {
            const QStringList files = RecentFiles::list();
            const int i = id - imgcmd::RecentFirst;
            if (i >= files.size()) return;
            // Only a file that could not be read leaves the list, not a stopped read.
            bool failed = false;
            if (ImageFrame* w = open(frame_, files[i], failed))
                frame_.addChild(w);
            else if (failed)
                RecentFiles::remove(files[i]);
        });

    // Prompts and tooltips.
    struct Help {
        int id;
        const char* prompt;
        const char* tip;
    };
    // The prompt becomes the status tip and the tip becomes the tooltip. Only the ids listed here
    // get them, and each must already be in the table.
    static const Help help[] = {
        {imgcmd::ShowVideoWindow, QT_TRANSLATE_NOOP("ImageFrame", "Back to vedio window."),
         QT_TRANSLATE_NOOP("ImageFrame", "Back to Vedio window")},
        {imgcmd::Crop, QT_TRANSLATE_NOOP("ImageFrame", "Cut the select area"),
         QT_TRANSLATE_NOOP("ImageFrame", "Cut the selected area")},
        {imgcmd::SelectArea, QT_TRANSLATE_NOOP("ImageFrame", "Select an erea"),
         QT_TRANSLATE_NOOP("ImageFrame", "Select an area")},
        {imgcmd::NormalSelect, QT_TRANSLATE_NOOP("ImageFrame", "normal select"),
         QT_TRANSLATE_NOOP("ImageFrame", "normal select")},
        {imgcmd::ZoomIn, QT_TRANSLATE_NOOP("ImageFrame", "Zoom in"), QT_TRANSLATE_NOOP("ImageFrame", "Zoom in")},
        {imgcmd::ZoomOut, QT_TRANSLATE_NOOP("ImageFrame", "Zoom out"), QT_TRANSLATE_NOOP("ImageFrame", "Zoom out")},
        {imgcmd::Copy, QT_TRANSLATE_NOOP("ImageFrame", "Copy the selection and put it on the Clipboard"),
         QT_TRANSLATE_NOOP("ImageFrame", "Copy")},
        {imgcmd::Paste, QT_TRANSLATE_NOOP("ImageFrame", "Insert Clipboard contents"),
         QT_TRANSLATE_NOOP("ImageFrame", "Paste")},
        {imgcmd::Undo, QT_TRANSLATE_NOOP("ImageFrame", "Undo the last action"),
         QT_TRANSLATE_NOOP("ImageFrame", "Undo")},
        {imgcmd::Redo, QT_TRANSLATE_NOOP("ImageFrame", "Redo the previously undone action"),
         QT_TRANSLATE_NOOP("ImageFrame", "Redo")},
    };
    for (const Help& h : help) {
        QAction* a = t.action(h.id);
        a->setStatusTip(tx(h.prompt));
        a->setToolTip(tx(h.tip));
    }
    // Any command may change the undo level, so the Undo text is refreshed after each one.
    connect(&t, &CommandTable::commandRan, this, [this] { updateUndoText(); });
}

void ImageFrame::buildMenus() {
    CommandTable& main = frame_.commands();
    CommandTable* app = frame_.appCommands();
    // Every menu is attached to this window's table, the main frame's table and, when present, the
    // application's table. menus_ keeps the menus in building order.
    auto menu = [this, &main, app](const char* title) {
        auto* m = new QMenu(tx(title), this);
        commands_->attach(m);
        main.attach(m);
        if (app) app->attach(m);
        menus_ << m;
        return m;
    };
    auto own = [this](QMenu* m, std::initializer_list<int> ids) {
        for (int id : ids) m->addAction(commands_->action(id));
    };
    // Shared entries come from the application table. An entry is skipped when that table or the
    // id is missing.
    auto shared = [app](QMenu* m, std::initializer_list<int> ids) {
        if (!app) return;
        for (int id : ids)
            if (QAction* a = app->action(id)) m->addAction(a);
    };

    QMenu* file = menu(QT_TRANSLATE_NOOP("ImageFrame", "&File"));
    shared(file, {imgcmd::Open});
    own(file, {imgcmd::Save, imgcmd::SaveAs, imgcmd::Close});
    file->addSeparator();
    own(file, {imgcmd::Print, imgcmd::PrintPreview, imgcmd::PrintSetup});
    file->addSeparator();
    recentMenu_ = file;
    // Every action from RecentFirst to RecentLast is added once. fillRecentMenu relabels, shows or
    // hides them each time the File menu opens.
    for (int id = imgcmd::RecentFirst; id <= imgcmd::RecentLast; ++id) file->addAction(commands_->action(id));
    file->addSeparator();
    own(file, {imgcmd::Exit});
    connect(file, &QMenu::aboutToShow, this, &ImageFrame::fillRecentMenu);

    QMenu* edit = menu(QT_TRANSLATE_NOOP("ImageFrame", "&Edit"));
    own(edit, {imgcmd::Undo, imgcmd::Redo});
    edit->addSeparator();
    own(edit, {imgcmd::Copy, imgcmd::Paste});
    connect(edit, &QMenu::aboutToShow, this, &ImageFrame::updateUndoText);

    QMenu* process = menu(QT_TRANSLATE_NOOP("ImageFrame", "&Process"));
    own(process, {imgcmd::Gray, imgcmd::Flip, imgcmd::Mirror, imgcmd::Negative});
    process->addSeparator();
    own(process, {imgcmd::Crop});

    QMenu* filter = menu(QT_TRANSLATE_NOOP("ImageFrame", "Fil&ter"));
    own(filter, {imgcmd::Lighten, imgcmd::Darken, imgcmd::LessContrast, imgcmd::MoreContrast});
    filter->addSeparator();
    own(filter, {imgcmd::Edge});

    analysis_->fillMenu(*menu(QT_TRANSLATE_NOOP("ImageFrame", "&Analysis")));

    QMenu* window = menu(QT_TRANSLATE_NOOP("ImageFrame", "&Window"));
    own(window, {imgcmd::ShowVideoWindow});
    window->addSeparator();
    own(window, {imgcmd::Cascade, imgcmd::Tile});
    window->addSeparator();
    shared(window, {imgcmd::CloseAllNoSave, imgcmd::SaveAllAndClose});
    window->addSeparator();
    own(window, {imgcmd::ShowToolBar, imgcmd::ShowStatusBar});
    // The window list is rebuilt each time the menu opens, so it always shows the current windows.
    connect(window, &QMenu::aboutToShow, this, [this, window] { frame_.fillWindowList(window); });
}

// A listed file gets an accelerator number and its file name, for example "&1 photo.png". An empty
// slot shows the placeholder disabled, and only slot 0 stays visible, so an empty list shows a
// single greyed "Recent File".
void ImageFrame::fillRecentMenu() {
    const QStringList files = RecentFiles::list();
    for (int i = 0; i < RecentFiles::kSize; ++i) {
        QAction* a = commands_->action(imgcmd::RecentFirst + i);
        if (i < files.size()) {
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
            a->setVisible(true);
        } else {
            a->setText(tx(QT_TRANSLATE_NOOP("ImageFrame", "Recent File")));
            a->setEnabled(false);
            a->setVisible(i == 0);
        }
    }
}

void ImageFrame::buildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolbar133"));
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    CommandTable* app = frame_.appCommands();
    auto add = [this, app](int id) {
        // This window's own commands are preferred, then the application table. An id found in
        // neither is left off the toolbar.
        QAction* a = commands_->contains(id) ? commands_->action(id) : (app ? app->action(id) : nullptr);
        if (!a) return;
        a->setIcon(ImageIcons::forCommand(id));
        toolBar_->addAction(a);
    };
    add(imgcmd::Open);
    toolBar_->addSeparator();
    add(imgcmd::Save);
    toolBar_->addSeparator();
    add(imgcmd::Undo);
    add(imgcmd::Redo);
    toolBar_->addSeparator();
    add(imgcmd::SelectArea);
    add(imgcmd::NormalSelect);
    add(imgcmd::Crop);
    toolBar_->addSeparator();
    add(imgcmd::ZoomIn);
    add(imgcmd::ZoomOut);
    toolBar_->addSeparator();
    add(imgcmd::ShowVideoWindow);
}

void ImageFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    // The initial texts stay until the view's readout or updateStatus replaces them.
    readoutPane_ = new QLabel(tx(QT_TRANSLATE_NOOP("ImageFrame", "Sample Pixel")), bar);
    readoutPane_->setMinimumWidth(64);
    timePane_ = new QLabel(tx(QT_TRANSLATE_NOOP("ImageFrame", "Image Size")), bar);
    sizePane_ = new QLabel(bar);
    progress_ = new QProgressBar(bar);
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(160);
    progress_->hide();
    // Stretch 1 lets the readout and time panes share the spare width. The size pane and the
    // progress bar keep their natural widths.
    bar->addPermanentWidget(readoutPane_, 1);
    bar->addPermanentWidget(timePane_, 1);
    bar->addPermanentWidget(sizePane_);
    bar->addPermanentWidget(progress_);
}

QString ImageFrame::paneText(int pane) const {
    // Pane 0 is the passing message and panes 1 to 3 are the permanent panes in the order they
    // were added. Any other number gives an empty string.
    switch (pane) {
        case 0:
            return statusBar()->currentMessage();
        case 1:
            return readoutPane_->text();
        case 2:
            return timePane_->text();
        case 3:
            return sizePane_->text();
        default:
            return {};
    }
}

void ImageFrame::updateStatus() {
    // Without a picture the panes keep their previous text.
    if (!document_->hasPicture()) return;
    sizePane_->setText(document_->sizeText());
    timePane_->setText(document_->timeText());
    updateUndoText();
    commands_->update();
}

void ImageFrame::updateUndoText() {
    commands_->action(imgcmd::Undo)
        ->setText(tx(QT_TRANSLATE_NOOP("ImageFrame", "Undo (%1)\tCtrl+Z")).arg(document_->undoLevel()));
}

void ImageFrame::busyChanged(bool busy) {
    // busyMs_ restarts at every change, so the delay counts from the start of each operation.
    // commands_->update refreshes the enable states, since undo, redo and crop are refused while
    // busy.
    busyMs_ = 0;
    if (busy) {
        progress_->setValue(0);
        progressTimer_->start();
    } else {
        progressTimer_->stop();
        progress_->hide();
    }
    commands_->update();
}

void ImageFrame::fitTo(QSize content) {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // Nothing is resized outside a sub-window, for an empty size, or while the sub-window is
    // minimized or maximized.
    if (!sub || content.isEmpty() || sub->isMinimized() || sub->isMaximized()) return;
    QWidget* area = frame_.mdiArea()->viewport();
    if (layout()) layout()->activate();  // the bars' sizes, before the first show
    // The picture gets its own size plus 4 (the bars come on top of it), the
    // window stays wide enough for its toolbar, and within the main window's
    // room less 12.
    const int fw = 2 * view_->frameWidth();
    // around is what the sub-window adds beyond the view's inside: bars, title and borders. With
    // content 640 x 480 and around 20 x 90, want is 664 x 574.
    const QSize around = sub->size() - view_->size() + QSize(fw, fw);
    QSize want = content + QSize(4, 4) + around;
    // The width never falls below the toolbar's hint plus the sub-window's own border width.
    want.setWidth(std::max(want.width(), toolBar_->sizeHint().width() + (sub->width() - width())));
    // The size is then capped to the viewport room right of and below the sub-window, less 12.
    want = want.boundedTo(QSize(area->width() - sub->x() - 12, area->height() - sub->y() - 12));
    sub->resize(want);
}

bool ImageFrame::save() {
    // Without a path, or when the path's format comes out as 0, Save goes to Save As.
    if (document_->path().isEmpty() || PictureCodec::formatFromPath(document_->path().toStdString()) == 0)
        return saveAs();
    return writeTo(document_->path());
}

bool ImageFrame::writeTo(const QString& path) {
    const std::string file = path.toStdString();
    const int format = PictureCodec::formatFromPath(file);
    // The picture as it is now; later operations make new pictures.
    const std::shared_ptr<const Picture> picture = document_->picture();
    // saving_ makes a second save return false while the first runs.
    if (saving_ || !picture) return false;
    const QString name = QFileInfo(path).fileName();
    // An unknown extension is explained by listing every writable extension, for example ".bmp,
    // .png".
    if (format == PictureCodec::None) {
        QStringList formats;
        for (const std::string& ext : PictureCodec::writableExtensions())
            formats << QLatin1Char('.') + QString::fromStdString(ext);
        MessageSink::current().warn(
            this, tx(QT_TRANSLATE_NOOP("ImageFrame",
                                       "%1 cannot be saved: its name does not end in the extension of a format "
                                       "this program writes. Use one of: %2."))
                      .arg(name, formats.join(QStringLiteral(", "))));
        return false;
    }
    // ICO is checked before writing so the size limit is explained instead of surfacing as a codec
    // error.
    if (format == PictureCodec::Ico && (picture->width() > 256 || picture->height() > 256)) {
        MessageSink::current().warn(this, tx(QT_TRANSLATE_NOOP("ImageFrame",
                                                               "%1 cannot be saved as ICO: an ICO file holds at "
                                                               "most 256 x 256 pixels, and this picture has %2 x %3. "
                                                               "Choose another format, or crop the picture."))
                                              .arg(name)
                                              .arg(picture->width())
                                              .arg(picture->height()));
        return false;
    }
    // Set before the job and cleared after, with commands_->update each time, so the Save entries
    // grey out and closeEvent refuses to close while writing.
    saving_ = true;
    commands_->update();
    std::string error;
    float took = 0;
    // The job is scoped to the sub-window when there is one, else to this window.
    QWidget& scope = parentWidget() ? *parentWidget() : *this;
    FileJob job(*this, scope, tx(QT_TRANSLATE_NOOP("ImageFrame", "Saving %1")).arg(name));
    const bool ok = job.run([&](CodecProgress& progress) {
        QElapsedTimer clock;
        clock.start();
        const bool written = PictureCodec::save(*picture, file, format, error, &progress);
        took = float(double(clock.nsecsElapsed()) / 1e9);
        return written;
    });
    saving_ = false;
    commands_->update();
    if (ok) {
        // The same shared picture that was written becomes the saved one.
        document_->markSaved(took, picture);
        RecentFiles::add(path);
        return true;
    }
    if (job.stopped())
        MessageSink::current().inform(
            this, tx(QT_TRANSLATE_NOOP("ImageFrame", "Saving %1 stopped; the file was not changed.")).arg(name));
    else
        MessageSink::current().warn(this, saveFailure(path), QString::fromStdString(error));
    return false;
}

bool ImageFrame::saveAs() {
    const QString filter = QStringLiteral(
        "Bmp File(*.BMP) (*.bmp);;Jpg File(*.JPG) (*.jpg);;Tif File(*.TIF) (*.tif);;Ico File(*.ICO) (*.ico);;"
        "Png File(*.PNG) (*.png);;Tga File(*.TGA) (*.tga);;Pcx File(*.PCX) (*.pcx);;All files (*.*) (*)");
    // The dialog starts at the picture's own file and format, when it has one.
    const QString current = document_->path();
    QString chosen;
    // The filter chosen is the one whose extension maps to the current file's format. If several
    // match, the last one wins, and with no path or an unknown format none is preselected.
    if (!current.isEmpty()) {
        const int format = PictureCodec::formatFromPath(current.toStdString());
        for (const QString& f : filter.split(QStringLiteral(";;")))
            if (const QString ext = filterExtension(f);
                format != PictureCodec::None && !ext.isEmpty() &&
                PictureCodec::formatFromPath(("x." + ext).toStdString()) == format)
                chosen = f;
    }
    // The proposed name is the title, placed in the current file's folder when there is one.
    const QString proposed =
        current.isEmpty() ? document_->title() : QFileInfo(current).dir().filePath(document_->title());
    MessageSink& sink = MessageSink::current();
    const QString named = sink.saveFileName(this, proposed, filter, &chosen);
    if (named.isEmpty()) return false;
    // A name without an extension gets the chosen filter's.
    QString path = named;
    // Only a name without a recognised extension is extended: "photo" with the Png filter becomes
    // "photo.png", and "photo." also becomes "photo.png".
    if (const QString ext = filterExtension(chosen);
        !ext.isEmpty() && PictureCodec::extension(QFileInfo(path).fileName().toStdString()).empty())
        path += (path.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + ext;
    // Both the dialog's name and the completed one are passed on. An empty result cancels.
    path = sink.confirmCompletedName(this, named, path);
    if (path.isEmpty() || !writeTo(path)) return false;
    // The window takes the new path only after the write succeeded.
    document_->renameTo(path);
    return true;
}

void ImageFrame::updateTitle() {
    // The usual unsaved marker after the name.
    setWindowTitle(document_->title() + (document_->isModified() ? QStringLiteral("*") : QString()));
}

// Empty when there is nothing to save, otherwise the title to name in a prompt.
QString ImageFrame::unsavedChanges() const { return document_->isModified() ? document_->title() : QString(); }

bool ImageFrame::saveModified() {
    if (saving_) {
        informStillSaving();
        return false;
    }
    if (!document_->isModified()) return true;
    // Yes returns the result of save, so a failed write or a cancelled Save As dialog keeps the
    // window open.
    switch (MessageSink::current().askYesNoCancel(
        this, tx(QT_TRANSLATE_NOOP("ImageFrame", "Save changes to %1?")).arg(document_->title()))) {
        case MessageSink::Answer::Yes:
            return save();
        case MessageSink::Answer::No:
            return true;
        case MessageSink::Answer::Cancel:
            return false;
    }
    return false;
}

void ImageFrame::informStillSaving() {
    MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("ImageFrame",
                                                             "%1 is being saved. Wait for the save to end, or press "
                                                             "Esc to stop it."))
                                            .arg(document_->title()));
}

void ImageFrame::closeEvent(QCloseEvent* event) {
    // The picture is still being written: the window stays until it is.
    if (saving_) {
        informStillSaving();
        event->ignore();
        return;
    }
    // When discard_ is set, the save question is skipped.
    if (!discard_ && !saveModified()) {
        event->ignore();
        return;
    }
    // A running operation is asked to stop before the window closes.
    document_->escape();
    QMainWindow::closeEvent(event);
}

void ImageFrame::keyPressEvent(QKeyEvent* event) {
    // Esc stops a running operation; the picture stays as it was.
    if (event->key() == Qt::Key_Escape && document_->isBusy()) {
        document_->escape();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ImageFrame::copy() {
    // The clipboard gets its own copy of the picture. The check afterwards reports a clipboard
    // that did not take the image.
    const QImage img = document_->toImage();
    if (img.isNull()) return;
    QApplication::clipboard()->setImage(img);
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m || !m->hasImage())
        MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("ImageFrame", "Unable to set Clipboard data")));
}

void ImageFrame::print(bool preview) {
    QPrinter& printer = ImagePrinter::shared();
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { view_->print(*p); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    // The page range offered is 1 to 1.
    dialog.setMinMax(1, 1);
    if (dialog.exec() == QDialog::Accepted) view_->print(printer);
}

void ImageFrame::showVideoWindow() {
    // The window kind whose new-document name is "Video".
    DocumentTemplate* video = frame_.findTemplate(kVideoTemplate);
    if (!video || video->field(2) != QLatin1String("Video")) return;
    // The window of the camera this picture came from, else the first live one.
    QMdiSubWindow* first = nullptr;
    QMdiSubWindow* own = nullptr;
    for (QMdiSubWindow* sub : frame_.mdiArea()->subWindowList()) {
        // Only child windows of the video kind count. The first one found is the fallback, and one
        // whose camera session is source_ is preferred.
        auto* child = dynamic_cast<ChildWindow*>(sub->widget());
        if (!child || child->templateId() != video->id()) continue;
        if (!first) first = sub;
        if (source_ && child->cameraSession() == source_) own = sub;
    }
    // own is tried before first. With neither, a new video window is opened.
    for (QMdiSubWindow* sub : {own, first}) {
        if (sub) {
            frame_.mdiArea()->setActiveSubWindow(sub);
            sub->showMaximized();
            return;
        }
    }
    video->openDocument(frame_);
}

}  // namespace tarn::app
