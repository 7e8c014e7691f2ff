// Image windows through their commands, keys, mouse and files (offscreen).
#include <Magick++.h>
#include <qn_usb2.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "camera/camera_session.h"
#include "image/codec/picture_codec.h"
#include "image/image_command_ids.h"
#include "image/image_document.h"
#include "image/image_frame.h"
#include "image/image_printer.h"
#include "image/image_view.h"
#include "shell/cam_app.h"
#include "shell/child_window.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/main_frame.h"
#include "shell/message_sink.h"
#include "simulator.h"
#include "store/recent_files.h"
#include "support/temp_home.h"
#include "video/video_frame.h"

using namespace tarn::app;
namespace ic = tarn::app::imgcmd;

namespace {

// Records boxes and answers questions from queues.
class Sink : public MessageSink {
public:
    // Registers itself through install for as long as it lives; the destructor passes null, so the
    // registration never outlives the object.
    Sink() { install(this); }
    ~Sink() override { install(nullptr); }
    void inform(QWidget*, const QString& text, const QString&) override { texts << text; }
    // Text and detail are appended together, so warnings[i] and details[i] always belong to the
    // same box and tests can read details by index.
    void warn(QWidget*, const QString& text, const QString& detail) override {
        warnings << text;
        details << detail;
    }
    // Every yes/no question gets the same reply, yesAnswer, which is false until a test changes
    // it.
    bool askYesNo(QWidget*, const QString& text, const QString&) override {
        questions << text;
        return yesAnswer;
    }
    // Replies are taken from the front of answers in order; once the queue is empty, every further
    // question is answered Cancel, which keeps windows open.
    Answer askYesNoCancel(QWidget*, const QString& text, const QString&) override {
        questions << text;
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }
    // Every OK/Cancel question gets okAnswer, true by default.
    bool askOkCancel(QWidget*, const QString& text, const QString&) override {
        questions << text;
        return okAnswer;
    }
    // Records the proposed name and the filter the caller preselected (empty when chosen is null),
    // then returns savePath whatever was proposed.
    QString saveFileName(QWidget*, const QString& proposed, const QString& filter, QString* chosen) override {
        proposals << proposed;
        preselected << (chosen ? *chosen : QString());
        // The filter the user leaves selected: one of the dialog's.
        if (chosen) *chosen = filter.split(QStringLiteral(";;")).filter(chosenFilter).value(0);
        return savePath;
    }
    // Everything the program said or asked, in the order it happened; tests compare sizes and
    // indices of these lists to count boxes.
    QStringList texts, warnings, details, questions, proposals, preselected;
    QList<Answer> answers;
    bool okAnswer = true;
    bool yesAnswer = false;
    QString savePath;
    // Matched as a substring against the dialog's filters, so the default picks the first filter
    // containing "Bmp File"; when none contains it, value(0) leaves the choice empty.
    QString chosenFilter = QStringLiteral("Bmp File");
};

// 24-bit picture with a value per pixel, written as PNG.
Picture gradient(int w, int h) {
    // At 24 bits each pixel is three bytes: byte 0 holds x, byte 1 holds y and byte 2 holds x + y,
    // each cut to 8 bits. The tests read byte 0 back as blue, so at (5, 3) the pixel is blue 5,
    // green 3, red 8, and at x = 300 blue wraps to 44.
    Picture p(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* d = p.row(y) + x * 3;
            d[0] = std::uint8_t(x);
            d[1] = std::uint8_t(y);
            d[2] = std::uint8_t(x + y);
        }
    return p;
}

// The application as the program starts it (no camera), with its image
// window kind and a live window kind whose captures go nowhere.
struct Rig {
    // Builds the application with both window kinds registered by template id, records in ok
    // whether start-up succeeded, and gives the main frame a fixed geometry so the sizes that
    // tests compare are the same on every run.
    Rig() {
        CamApp::Options o;
        o.translationDirs = {dir.path()};
        o.windowKinds.add(cmd::ImageTemplate,
                          [](MainFrame& f, const QString& path) -> QWidget* { return ImageFrame::open(f, path); });
        // The live window kind ignores the path it is given.
        o.windowKinds.add(cmd::VideoTemplate,
                          [](MainFrame& f, const QString&) -> QWidget* { return new VideoFrame(f); });
        app = std::make_unique<CamApp>(std::move(o));
        // initInstance runs only when initApplication has succeeded; ok is false when either
        // fails.
        ok = app->initApplication() && app->initInstance();
        frame = app->mainFrame();
        frame->showNormal();
        frame->setGeometry(50, 50, 1000, 760);
    }
    // Drops the pending changes of every image window before exitInstance, so the modified state a
    // test leaves behind does not reach the shutdown.
    ~Rig() {
        if (frame)
            for (QMdiSubWindow* s : frame->mdiArea()->subWindowList())
                if (auto* w = qobject_cast<ImageFrame*>(s->widget())) w->forgetChanges();
        app->exitInstance(0);
        // The application is destroyed here, in the destructor's body, while the members declared
        // after it (sink, dir, home) still exist; they go afterwards, in reverse order of
        // declaration.
        app.reset();
    }
    // Opens through the image template as the File menu would; the result is null when
    // openDocument returns null or a widget that is not an ImageFrame.
    ImageFrame* open(const QString& path = {}) {
        return qobject_cast<ImageFrame*>(app->findTemplate(ic::ImageTemplate)->openDocument(*frame, path));
    }
    // Null when the active child is a live window or when there is none.
    ImageFrame* active() { return qobject_cast<ImageFrame*>(frame->activeChildWidget()); }
    // Counts sub-windows of every kind, live windows included.
    int windows() const { return int(frame->mdiArea()->subWindowList().size()); }
    // The codec picks the format from the file name's extension. The error text is dropped and the
    // path is returned either way, so a failed write shows up only when opening the file fails.
    QString write(const Picture& p, const QString& name) {
        const QString path = dir.filePath(name);
        std::string error;
        PictureCodec::save(p, path.toStdString(), PictureCodec::formatFromPath(path.toStdString()), error);
        return path;
    }

    // Declaration order fixes destruction order: the temporary home and directory are declared
    // first and so are destroyed after the sink and the application.
    TempHome home;
    QTemporaryDir dir;
    Sink sink;
    std::unique_ptr<CamApp> app;
    bool ok = false;
    // Belongs to the application; it is not deleted here.
    MainFrame* frame = nullptr;
};

// A mouse move with the given buttons held, as the window system sends it.
void moveTo(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
    // The changed button is NoButton and the held buttons are passed separately, as in a drag.
    // sendEvent delivers the event directly, so the widget's handlers have run by the time this
    // returns.
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, {});
    QApplication::sendEvent(w, &move);
}

int blue(const ImageDocument& d, int x, int y) { return d.picture()->pixelAt(x, y).blue; }

// Runs `action` once, as soon as a file job's progress bar shows in
// `window`: the job keeps the event loop running while it works.
struct OnFileProgress {
    // Checks every 10 ms for a visible child named fileProgress. Once it has been seen, the timer
    // stops and seen blocks any later tick, so the action runs at most once.
    OnFileProgress(QWidget* window, std::function<void()> action) {
        // The lambda captures this, so the object must stay where it was built while the timer
        // runs.
        QObject::connect(&poll, &QTimer::timeout, [this, window, action] {
            auto* bar = window->findChild<QProgressBar*>(QStringLiteral("fileProgress"));
            if (seen || !bar || !bar->isVisible()) return;
            seen = true;
            poll.stop();
            action();
        });
        poll.start(10);
    }
    QTimer poll;
    bool seen = false;
};

// A 6000 x 4000 TIFF: it takes a while to read and write.
QString bigTiff(Rig& rig) { return rig.write(gradient(6000, 4000), QStringLiteral("big.tif")); }

// Gives an empty array when the file cannot be opened, so comparing a missing file with real
// contents fails instead of crashing.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// runCommand can return while the operation still runs on another thread; waiting for the active
// image document to go idle makes the result visible to the checks. The return value says only
// whether the command ran.
bool run(Rig& rig, int id) {
    const bool ran = rig.frame->runCommand(id);
    if (ImageFrame* w = rig.active()) w->document().waitIdle();
    return ran;
}

}  // namespace

class ImageWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openProcessAndStatus();
    void undoAtTheEightStepEdgeAndRedoDiscarded();
    void secondOperationWhileBusyIsIgnored();
    void escapeStopsAndKeepsThePicture();
    void zoomStepsAndRefitKeepsTheFraction();
    void readoutAtZoomTwo();
    void polygonSelectionCropAndAnts();
    void clipboardRoundTrip();
    void multiPageTiffOpensOneWindowPerPage();
    void savingFailuresKeepTheModifiedFlag();
    void closeAndCloseAllHonourCancel();
    void capturedBufferBecomesAWindow();
    void editsMarkTheDocumentAndClosingAsks();
    void saveAsCompletesOrRefusesTheName();
    void saveAsThenSaveWritesTheNewFileOnly();
    void openingTakesTheFormatFromTheContent();
    void failuresNameTheFileInPlainWords();
    void tileAndCascadeKeepWindowsFramedAndTheFocus();
    void pastedWindowNeverShowsAnotherTitle();
    void openFilterStartsWithAllPictures();
    void helpAboutInEveryWindowKind();
    void escapeStopsALongOpenAndNoWindowOpens();
    void escapeStopsALongSaveAndTheOldFileStays();
    // Last: it runs PDF tools while printing threads live, and ThreadSanitizer
    // lets no thread start in a process after such a fork.
    void printsAtPhysicalSizeToPdf();
};

void ImageWindowTest::openProcessAndStatus() {
    Rig rig;
    QVERIFY(rig.ok);
    const QString path = rig.write(gradient(4, 2), QStringLiteral("g.png"));
    ImageFrame* w = rig.open(path);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("g.png"));
    // Pane 3 shows width x height x bits per pixel.
    QCOMPARE(w->paneText(3), QStringLiteral("(4x2x24)"));
    QVERIFY(w->paneText(2).startsWith(QStringLiteral("Time (s): ")));
    QCOMPARE(w->paneText(1), QStringLiteral("Sample Pixel"));
    QVERIFY(run(rig, ic::Negative));
    // Blue at (3, 0) starts as x = 3, so the negative gives 252.
    QCOMPARE(blue(w->document(), 3, 0), 255 - 3);
    QVERIFY(run(rig, ic::Gray));
    // Gray leaves 8 bits per pixel.
    QCOMPARE(w->paneText(3), QStringLiteral("(4x2x8)"));
    // The Undo item counts the steps that can be undone: Negative and Gray make two.
    QCOMPARE(w->commands()->action(ic::Undo)->text(), QStringLiteral("Undo (2)\tCtrl+Z"));
    QVERIFY(w->document().isModified());

    // A file that cannot be read names itself in a warning and leaves no window.
    const int before = rig.windows();
    // Only the file name appears in the warning, not the folder.
    QVERIFY(!rig.open(rig.dir.filePath(QStringLiteral("missing.bmp"))));
    QCOMPARE(rig.sink.warnings, QStringList{QStringLiteral("missing.bmp cannot be opened: there is no such file.")});
    QCOMPARE(rig.windows(), before);
}

void ImageWindowTest::undoAtTheEightStepEdgeAndRedoDiscarded() {
    Rig rig;
    // Nine Lighten steps of 20 each take it from 0 to 180, as the comment on the loop lists.
    ImageFrame* w = rig.open(rig.write(Picture(2, 2, 24), QStringLiteral("black.bmp")));
    QVERIFY(w);
    ImageDocument& d = w->document();
    for (int i = 0; i < 9; ++i) QVERIFY(run(rig, ic::Lighten));  // 20, 40, ... 180
    QCOMPARE(blue(d, 0, 0), 180);
    // Nine operations but eight undo steps: only the last eight are kept, so the first can never
    // be undone.
    QCOMPARE(d.undoLevel(), 8);
    for (int i = 0; i < 8; ++i) QVERIFY(run(rig, ic::Undo));
    // Back to the state after the first operation, not before it.
    QCOMPARE(blue(d, 0, 0), 20);
    QVERIFY(!w->commands()->isEnabled(ic::Undo));
    // Two redos from 20 give 40 and then 60.
    QVERIFY(run(rig, ic::Redo));
    QVERIFY(run(rig, ic::Redo));
    QCOMPARE(blue(d, 0, 0), 60);
    // After two undos a new operation drops both redo steps.
    QVERIFY(run(rig, ic::Undo));
    QVERIFY(run(rig, ic::Undo));
    QVERIFY(w->commands()->isEnabled(ic::Redo));
    // Darken from 20 reaches 0.
    QVERIFY(run(rig, ic::Darken));
    QCOMPARE(blue(d, 0, 0), 0);
    QVERIFY(!w->commands()->isEnabled(ic::Redo));
    // Only the Darken step is left to undo; the dropped redo steps are not counted.
    QCOMPARE(d.undoLevel(), 1);
}

void ImageWindowTest::secondOperationWhileBusyIsIgnored() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(64, 64), QStringLiteral("g.bmp")));
    ImageDocument& d = w->document();
    QVERIFY(run(rig, ic::Flip));  // one undo step
    // Called directly instead of through run, so there is no wait and the negative is still
    // pending.
    QVERIFY(rig.frame->runCommand(ic::Negative));
    // Until the result is taken on this thread the document is busy.
    QVERIFY(d.isBusy());
    QVERIFY(!w->commands()->isEnabled(ic::Undo));
    // runOperation refuses with false while another operation is pending, and no step is added.
    QVERIFY(!d.runOperation(ImageDocument::Operation::Flip));
    d.waitIdle();
    QVERIFY(!d.isBusy());
    // Flip and Negative make two steps; the refused Flip added none.
    QCOMPARE(d.undoLevel(), 2);
    // Flip then negative: row 0 holds the old row 63, inverted.
    QCOMPARE(d.picture()->pixelAt(5, 0).green, 255 - 63);
}

void ImageWindowTest::escapeStopsAndKeepsThePicture() {
    Rig rig;
    // Large enough that Edge is still running when the Escape key arrives.
    Picture big(4096, 4096, 24);
    ImageFrame* w = rig.open(rig.write(big, QStringLiteral("big.bmp")));
    QVERIFY(w);
    ImageDocument& d = w->document();
    auto before = d.picture();
    // The window is activated and the view focused so that keyClick reaches the view and its
    // Escape handling.
    w->activateWindow();
    w->view().setFocus();
    QVERIFY(rig.frame->runCommand(ic::Edge));
    QTest::keyClick(&w->view(), Qt::Key_Escape);
    d.waitIdle();
    // The document still holds the very same picture object, not a copy.
    QCOMPARE(d.picture(), before);
    // The stopped operation left no undo step.
    QCOMPARE(d.undoLevel(), 0);
    QVERIFY(!w->progressBar()->isVisible());
}

void ImageWindowTest::zoomStepsAndRefitKeepsTheFraction() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(2000, 1000), QStringLiteral("wide.png")));
    QVERIFY(w);
    QTest::qWait(20);  // the window takes its fitted size
    ImageDocument& d = w->document();
    ImageView& v = w->view();
    // The frame grows only to the main window's room.
    QVERIFY(w->parentWidget()->width() <= rig.frame->mdiArea()->viewport()->width());
    v.setScrollPosition({800, 0});  // 40 % of 2000
    // Zoom 2 doubles the scrollable size to 4000 x 2000, and the scroll position is scaled with
    // it: 800 becomes 1600.
    QVERIFY(run(rig, ic::ZoomIn));
    QCOMPARE(v.totalSize(), QSize(4000, 2000));
    QCOMPARE(v.scrollPosition().x(), 1600);  // still 40 %
    // Each Zoom In doubles the zoom, up to 16.
    for (float z : {4.f, 8.f, 16.f}) {
        QVERIFY(run(rig, ic::ZoomIn));
        QCOMPARE(d.zoom(), z);
    }
    // At 16 Zoom In is disabled, so 16 is the largest step.
    QVERIFY(!w->commands()->isEnabled(ic::ZoomIn));
    // Four halvings bring 16 back to 1.
    for (int i = 0; i < 4; ++i) QVERIFY(run(rig, ic::ZoomOut));
    QCOMPARE(d.zoom(), 1.0f);
    // Below 1 the zoom keeps halving down to 1/8, where Zoom Out is disabled.
    for (float z : {0.5f, 0.25f, 0.125f}) {
        QVERIFY(run(rig, ic::ZoomOut));
        QCOMPARE(d.zoom(), z);
    }
    QVERIFY(!w->commands()->isEnabled(ic::ZoomOut));
}

void ImageWindowTest::readoutAtZoomTwo() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(20, 10), QStringLiteral("g.bmp")));
    QVERIFY(run(rig, ic::ZoomIn));
    // At zoom 2 the viewport point (11, 7) falls on pixel (11 / 2, 7 / 2) = (5, 3). There the
    // gradient holds red 8, green 3 and blue 5, shown as RGBA (8, 3, 5, 0).
    moveTo(w->view().viewport(), QPoint(11, 7));
    QCOMPARE(w->paneText(1), QStringLiteral("x: 5 y: 3  idx: 0  RGBA: (8, 3, 5, 0)"));
    moveTo(w->view().viewport(), QPoint(45, 7));  // past the picture's 40 columns
    // Outside the picture the pane shows a single space.
    QCOMPARE(w->paneText(1), QStringLiteral(" "));
}

void ImageWindowTest::polygonSelectionCropAndAnts() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(40, 30), QStringLiteral("g.bmp")));
    QWidget* vp = w->view().viewport();
    // Crop stays disabled while there is no selection.
    QVERIFY(!w->commands()->isEnabled(ic::Crop));
    // Selecting an area is a checked mode, not a one-off command.
    QVERIFY(run(rig, ic::SelectArea));
    QVERIFY(w->commands()->isChecked(ic::SelectArea));
    // The press starts the polygon; each move with the button held adds a point.
    auto drag = [&](std::initializer_list<QPoint> pts) {
        QTest::mousePress(vp, Qt::LeftButton, {}, *pts.begin());
        // The first move repeats the press point, so the polygon starts exactly where the press
        // was.
        for (QPoint p : pts) moveTo(vp, p, Qt::LeftButton);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, *std::prev(pts.end()));
    };
    // At zoom 1 this rectangle covers columns 2 to 10 and rows 2 to 8: 8 x 6 pixels.
    drag({{2, 2}, {10, 2}, {10, 8}, {2, 8}});
    ImageDocument& d = w->document();
    QVERIFY(d.picture()->hasSelection());
    QVERIFY(w->view().antsRunning());
    // The ants move without drawing the picture again.
    QTest::qWait(50);
    // The repaint comes first so that the render count is read after any pending drawing of the
    // picture.
    vp->repaint();
    const int renders = w->view().renderCount();
    const int phase = w->view().antsPhase();
    // Waits more than two ant periods: the phase has to change while the count of picture renders
    // stays the same.
    QTest::qWait(2 * ImageView::kAntsMs + 100);
    QVERIFY(w->view().antsPhase() != phase);
    QCOMPARE(w->view().renderCount(), renders);
    QVERIFY(run(rig, ic::Crop));
    QCOMPARE(w->paneText(3), QStringLiteral("(8x6x24)"));
    // The crop's top-left is the old pixel (2, 2), whose blue is x = 2.
    QCOMPARE(d.picture()->pixelAt(0, 0).blue, 2);
    // The undo also brings back the selection that the crop used.
    QVERIFY(run(rig, ic::Undo));
    // Two points are no selection and remove the one before.
    QVERIFY(d.picture()->hasSelection());
    drag({{1, 1}, {5, 5}});
    QVERIFY(!d.picture()->hasSelection());
    QVERIFY(!w->commands()->isEnabled(ic::Crop));
}

void ImageWindowTest::clipboardRoundTrip() {
    Rig rig;
    Picture p = gradient(5, 3);
    ImageFrame* w = rig.open(rig.write(p, QStringLiteral("g.png")));
    QVERIFY(run(rig, ic::Copy));
    // Copying shows no message box.
    QVERIFY(rig.sink.texts.isEmpty());
    QVERIFY(run(rig, ic::Paste));
    ImageFrame* pasted = rig.active();
    // Paste opens a new window and makes it active, instead of writing into the source window.
    QVERIFY(pasted && pasted != w);
    // Pasted windows are numbered from 0 upwards.
    QCOMPARE(pasted->windowTitle(), QStringLiteral("Clipboard Image 0"));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(pasted->document().picture()->pixelAt(x, y), w->document().picture()->pixelAt(x, y));
    QVERIFY(run(rig, ic::Paste));
    // A second paste takes the next number.
    QCOMPARE(rig.active()->windowTitle(), QStringLiteral("Clipboard Image 1"));
}

void ImageWindowTest::multiPageTiffOpensOneWindowPerPage() {
    Rig rig;
    const QString file = rig.dir.filePath(QStringLiteral("photo.tif"));
    // Written by ImageMagick in this process: under ThreadSanitizer no thread
    // may start after a fork (its tool) while threads run.
    Magick::InitializeMagick(nullptr);
    std::vector<Magick::Image> pages{Magick::Image(Magick::Geometry(4, 3), Magick::Color("red")),
                                     Magick::Image(Magick::Geometry(4, 3), Magick::Color("lime")),
                                     Magick::Image(Magick::Geometry(4, 3), Magick::Color("blue"))};
    // With the adjoin argument true, all three images go into one file, one per page.
    Magick::writeImages(pages.begin(), pages.end(), "TIFF:" + file.toStdString(), true);
    QVERIFY(rig.open(file));
    // open returns once the first page's window exists; the other pages' windows come later, so
    // the count is polled.
    QTRY_COMPARE(rig.windows(), 3);
    QCOMPARE(rig.sink.questions.value(0), QStringLiteral("File with 3 images. Read all?"));
    QStringList titles;
    for (QMdiSubWindow* s : rig.frame->mdiArea()->subWindowList()) titles << s->widget()->windowTitle();
    // Pages after the first are named with (2), (3) after the file name.
    QCOMPARE(titles, (QStringList{"photo.tif", "photo.tif (2)", "photo.tif (3)"}));
    auto* third = qobject_cast<ImageFrame*>(rig.frame->mdiArea()->subWindowList()[2]->widget());
    // The third page was written blue, so its blue channel is full.
    QCOMPARE(third->document().picture()->pixelAt(0, 0).blue, 255);
}

void ImageWindowTest::savingFailuresKeepTheModifiedFlag() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(4, 4), QStringLiteral("g.bmp")));
    ImageDocument& d = w->document();
    // Marked by hand so that the failed save has a modified flag to keep or lose.
    d.setModified(true);
    // A place that cannot be written says why and stays modified.
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("no/such/x.bmp"));
    QVERIFY(!w->saveAs());
    QCOMPARE(rig.sink.warnings.size(), 1);
    QVERIFY2(rig.sink.warnings[0].startsWith(QStringLiteral("x.bmp cannot be saved: the folder ")),
             qPrintable(rig.sink.warnings[0]));
    // The detail carries the reason behind the plain-words warning.
    QVERIFY(!rig.sink.details[0].isEmpty());
    QVERIFY(d.isModified());
    // The dialog proposes the document's own path.
    QCOMPARE(rig.sink.proposals.value(0), rig.dir.filePath(QStringLiteral("g.bmp")));
}

void ImageWindowTest::saveAsThenSaveWritesTheNewFileOnly() {
    Rig rig;
    const QString original = rig.write(gradient(16, 12), QStringLiteral("test.png"));
    // Kept so the end of the test can prove that the first file was never written.
    const QByteArray originalBytes = bytesOf(original);
    ImageFrame* w = rig.open(original);
    QVERIFY(w);
    // Triggers the window's own action instead of going through the frame, then waits for the
    // document the same way run does.
    auto trigger = [&](int id) {
        w->commands()->action(id)->trigger();
        w->document().waitIdle();
    };
    trigger(ic::Negative);
    // The dialog starts at the picture's own file, with its format's filter.
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("negative"));
    // The path has no extension, and the sink leaves the Bmp filter selected, so ".bmp" is added.
    trigger(ic::SaveAs);
    QCOMPARE(rig.sink.proposals.value(0), original);
    QVERIFY2(rig.sink.preselected.value(0).startsWith(QStringLiteral("Png File")),
             qPrintable(rig.sink.preselected.value(0)));
    const QString saved = rig.dir.filePath(QStringLiteral("negative.bmp"));
    // BMP files begin with the bytes "BM", so this shows the format, not just the name.
    QVERIFY(bytesOf(saved).startsWith("BM"));
    // From now on the window is the new file.
    QCOMPARE(w->windowTitle(), QStringLiteral("negative.bmp"));
    QCOMPARE(w->document().path(), saved);
    trigger(ic::Flip);
    // A star after the title marks unsaved changes.
    QCOMPARE(w->windowTitle(), QStringLiteral("negative.bmp*"));
    trigger(ic::Save);
    QVERIFY(!w->document().isModified());
    // Save asked no name: the one proposal on record is still the one from Save As.
    QCOMPARE(rig.sink.proposals.size(), 1);
    QCOMPARE(bytesOf(original), originalBytes);
    // What Save wrote is the flipped negative, in the new file's format.
    Picture back;
    std::string error;
    QVERIFY(PictureCodec::load(saved.toStdString(), PictureCodec::Bmp, back, error));
    const Picture& now = *w->document().picture();
    // On the 16 x 12 picture, blue = x is unchanged by the flip, so at (3, 0) it is 255 - 3. Row 0
    // now holds old row 11, whose green is 11, so after the negative it is 255 - 11.
    QCOMPARE(back.pixelAt(3, 0), now.pixelAt(3, 0));
    QCOMPARE(back.pixelAt(3, 0).blue, 255 - 3);
    QCOMPARE(back.pixelAt(0, 0).green, 255 - 11);
    // The file just saved heads the recent list.
    QCOMPARE(RecentFiles::list().value(0), saved);
}

void ImageWindowTest::closeAndCloseAllHonourCancel() {
    Rig rig;
    ImageFrame* a = rig.open(rig.write(gradient(4, 4), QStringLiteral("a.bmp")));
    ImageFrame* b = rig.open(rig.write(gradient(4, 4), QStringLiteral("b.bmp")));
    a->document().setModified(true);
    b->document().setModified(true);
    // "&Close" asks; Cancel keeps the window.
    rig.frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    rig.sink.answers = {MessageSink::Answer::Cancel};
    QVERIFY(run(rig, ic::Close));
    QCOMPARE(rig.sink.questions.value(0), QStringLiteral("Save changes to a.bmp?"));
    // Cancel kept both windows and asked nothing else.
    QCOMPARE(rig.windows(), 2);
    // Save all: No for the first, Cancel for the second keeps both windows.
    rig.sink.answers = {MessageSink::Answer::No, MessageSink::Answer::Cancel};
    QVERIFY(rig.frame->runCommand(ic::SaveAllAndClose));
    // The short wait lets any close that was posted happen before the count is read.
    QTest::qWait(10);
    QCOMPARE(rig.windows(), 2);
    // One question from before and one for each window.
    QCOMPARE(rig.sink.questions.size(), 3);
    // Without saving: one question names what would be lost; No keeps all.
    QVERIFY(rig.frame->runCommand(ic::CloseAllNoSave));
    QCOMPARE(rig.sink.questions.size(), 4);
    // The question lists every modified window's name, separated by commas.
    QVERIFY(rig.sink.questions[3].contains(QStringLiteral("a.bmp, b.bmp")));
    QTest::qWait(10);
    QCOMPARE(rig.windows(), 2);
    // With yes both windows close, after a fifth question.
    rig.sink.yesAnswer = true;
    QVERIFY(rig.frame->runCommand(ic::CloseAllNoSave));
    QTRY_COMPARE(rig.windows(), 0);
    QCOMPARE(rig.sink.questions.size(), 5);
}

void ImageWindowTest::capturedBufferBecomesAWindow() {
    Rig rig;
    // 3 x 2, bottom-up rows padded to 12 bytes: the bottom row comes first.
    const unsigned char rgb[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0};
    // The stride of 12 is passed apart from the width, so the 3 bytes of padding after each row
    // are skipped.
    ImageFrame* w = ImageFrame::openFromRgbBuffer(*rig.frame, rgb, 3, 2, 12, QStringLiteral("Capture0"), 3780);
    QVERIFY(w);
    // A window made from a buffer starts modified, so its title carries the star.
    QCOMPARE(w->windowTitle(), QStringLiteral("Capture0*"));
    QVERIFY(w->document().isModified());
    const auto pic = w->document().picture();
    // The first three bytes, 1, 2, 3, land at the bottom-left pixel (0, 1), reversed: red 3, green
    // 2, blue 1.
    QCOMPARE(pic->pixelAt(0, 1), (Rgba{3, 2, 1, 0}));
    // The top row is the second 12 bytes; its third pixel's bytes, 70, 80, 90, are reversed in the
    // same way.
    QCOMPARE(pic->pixelAt(2, 0), (Rgba{90, 80, 70, 0}));
    // With a nonzero last argument the picture gets 96 dots per inch.
    QCOMPARE(pic->xDpi(), 96);
    QCOMPARE(w->paneText(3), QStringLiteral("(3x2x24)"));
    // The other captures carry no resolution.
    ImageFrame* other = ImageFrame::openFromRgbBuffer(*rig.frame, rgb, 3, 2, 12, QStringLiteral("Continuous0"), 0);
    QVERIFY(other);
    QCOMPARE(other->document().picture()->xDpi(), 0);
}

void ImageWindowTest::editsMarkTheDocumentAndClosingAsks() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(40, 30), QStringLiteral("g.png")));
    QVERIFY(w);
    ImageDocument& d = w->document();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    // The sub-window carries the same title as the image window inside it.
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png"));
    // Each edit marks it; an undo back to the picture as read clears it.
    QVERIFY(run(rig, ic::Negative));
    QVERIFY(d.isModified());
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png*"));
    QVERIFY(run(rig, ic::Undo));
    // Undoing back to the picture as read clears the mark, and the star goes away.
    QVERIFY(!d.isModified());
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png"));
    QVERIFY(run(rig, ic::Redo));
    // Redo marks the document again.
    QVERIFY(d.isModified());
    // The whole story: nine negatives, a polygon, a negative inside it, a crop.
    for (int i = 0; i < 9; ++i) QVERIFY(run(rig, ic::Negative));
    QVERIFY(run(rig, ic::SelectArea));
    QWidget* vp = w->view().viewport();
    // The same press-and-drag as a polygon selection: a 19 x 14 area from (2, 2).
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(2, 2));
    for (QPoint p : {QPoint(2, 2), QPoint(20, 2), QPoint(20, 15), QPoint(2, 15)}) moveTo(vp, p, Qt::LeftButton);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(2, 15));
    QVERIFY(run(rig, ic::Negative));
    QVERIFY(run(rig, ic::Crop));
    // After the whole sequence of edits the window is still marked.
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png*"));

    // Closing the window asks; Cancel keeps it, as does Cancel when quitting.
    QVERIFY(run(rig, ic::Close));
    // With the answer queue empty, the question is answered Cancel.
    QCOMPARE(rig.sink.questions, QStringList{QStringLiteral("Save changes to g.png?")});
    QCOMPARE(rig.windows(), 1);
    // Closing the main frame asks again, is cancelled, and close returns false.
    QVERIFY(!rig.frame->close());
    QCOMPARE(rig.sink.questions.size(), 2);
    QCOMPARE(rig.windows(), 1);
    // Saving clears the mark; the next edit sets it again.
    QVERIFY(run(rig, ic::Save));
    QVERIFY(!d.isModified());
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png"));
    QVERIFY(run(rig, ic::Mirror));
    QCOMPARE(sub->windowTitle(), QStringLiteral("g.png*"));
    // "No" drops the edits and the window.
    rig.sink.answers = {MessageSink::Answer::No};
    // No closes without saving; the window goes away later, so the count is polled.
    QVERIFY(run(rig, ic::Close));
    QTRY_COMPARE(rig.windows(), 0);
}

void ImageWindowTest::saveAsCompletesOrRefusesTheName() {
    Rig rig;
    ImageFrame* w = rig.open(rig.write(gradient(8, 6), QStringLiteral("g.png")));
    QVERIFY(w);
    // No extension: the chosen filter's is added.
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("cap1"));
    QVERIFY(w->saveAs());
    QVERIFY(QFile::exists(rig.dir.filePath(QStringLiteral("cap1.bmp"))));
    QVERIFY(bytesOf(rig.dir.filePath(QStringLiteral("cap1.bmp"))).startsWith("BM"));
    // A different filter adds a different extension: here .tif.
    rig.sink.chosenFilter = QStringLiteral("Tif File");
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("cap2"));
    QVERIFY(w->saveAs());
    QVERIFY(QFile::exists(rig.dir.filePath(QStringLiteral("cap2.tif"))));
    QVERIFY(rig.sink.warnings.isEmpty());
    // The completed name is a file the dialog did not ask about: asked here,
    // and kept on No.
    const QByteArray tif = bytesOf(rig.dir.filePath(QStringLiteral("cap2.tif")));
    // No question yet: cap2.tif did not exist when it was written.
    QVERIFY(rig.sink.questions.isEmpty());
    QVERIFY(run(rig, ic::Negative));
    // savePath still names cap2, which completes to a cap2.tif that now exists. yesAnswer is
    // false, so the overwrite is refused and Save As fails.
    QVERIFY(!w->saveAs());
    QCOMPARE(rig.sink.questions.size(), 1);
    QVERIFY2(rig.sink.questions[0].contains(QStringLiteral("cap2.tif already exists")),
             qPrintable(rig.sink.questions[0]));
    QCOMPARE(bytesOf(rig.dir.filePath(QStringLiteral("cap2.tif"))), tif);
    // With yes the existing file is replaced, so its bytes change.
    rig.sink.yesAnswer = true;
    QVERIFY(w->saveAs());
    QVERIFY(bytesOf(rig.dir.filePath(QStringLiteral("cap2.tif"))) != tif);
    rig.sink.yesAnswer = false;
    // An extension outside the table: a message that lists what can be written.
    QVERIFY(run(rig, ic::Negative));
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("x.xyz"));
    QVERIFY(!w->saveAs());
    QCOMPARE(rig.sink.warnings.size(), 1);
    // The warning names the file and lists each extension that can be written.
    for (const char* part : {"x.xyz cannot be saved", ".bmp", ".jpg", ".png", ".tif", ".pcx"})
        QVERIFY2(rig.sink.warnings[0].contains(QLatin1String(part)), qPrintable(rig.sink.warnings[0]));
    QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("x.xyz"))));
    // The refused save leaves the document modified.
    QVERIFY(w->document().isModified());
}

void ImageWindowTest::openingTakesTheFormatFromTheContent() {
    Rig rig;
    const QString png = rig.write(gradient(12, 10), QStringLiteral("real.png"));
    // A PNG named .jpg, and one without an extension, open.
    for (const char* name : {"named.jpg", "noext"}) {
        const QString path = rig.dir.filePath(QLatin1String(name));
        // The same PNG bytes under a misleading extension and under none.
        QVERIFY(QFile::copy(png, path));
        ImageFrame* w = rig.open(path);
        QVERIFY2(w, name);
        QCOMPARE(w->paneText(3), QStringLiteral("(12x10x24)"));
        // Blue at (5, 3) is x = 5, so the pixels were decoded, not just the header.
        QCOMPARE(w->document().picture()->pixelAt(5, 3).blue, 5);
    }
    QVERIFY(rig.sink.warnings.isEmpty());
    // A JPEG cut in half opens, with a warning that part of it is missing.
    const QString whole = rig.write(gradient(256, 256), QStringLiteral("whole.jpg"));
    const QString cut = rig.dir.filePath(QStringLiteral("cut.jpg"));
    {
        QFile f(cut);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = bytesOf(whole);
        // Only the first half of the bytes is kept, so the image data ends early.
        f.write(bytes.left(bytes.size() / 2));
    }
    ImageFrame* w = rig.open(cut);
    QVERIFY(w);
    // The size comes from the header, so the picture still opens at 256 x 256.
    QCOMPARE(w->paneText(3), QStringLiteral("(256x256x24)"));
    // The warning comes after the window opens, so the count is polled.
    QTRY_COMPARE(rig.sink.warnings.size(), 1);
    QVERIFY2(rig.sink.warnings[0].contains(QStringLiteral("cut.jpg")) &&
                 rig.sink.warnings[0].contains(QStringLiteral("part of the picture is missing")),
             qPrintable(rig.sink.warnings[0]));
    // The whole file opens without one.
    QVERIFY(rig.open(whole));
    QTest::qWait(10);
    // The warning count is still 1: the whole file added none.
    QCOMPARE(rig.sink.warnings.size(), 1);
}

void ImageWindowTest::failuresNameTheFileInPlainWords() {
    Rig rig;
    // A PNG whose header is damaged.
    const QString bad = rig.dir.filePath(QStringLiteral("bad.png"));
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A valid PNG signature followed by bytes that make no valid header.
        f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\x01'));
    }
    QVERIFY(!rig.open(bad));
    QCOMPARE(rig.sink.warnings.value(0), QStringLiteral("bad.png cannot be opened: the file is damaged, or it is not "
                                                        "a picture in a format this program reads."));
    QVERIFY(!rig.sink.details.value(0).isEmpty());
    // A failure to open gives a warning, never an information box.
    QVERIFY(rig.sink.texts.isEmpty());
    // A header that declares 60000 x 60000 pixels: refused from the header,
    // the size told in the details.
    const QString huge = rig.dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QByteArray::fromHex("89504e470d0a1a0a 0000000d 49484452 0000ea60 0000ea60 0802000000 0fb0e215"
                                "0000000b 49444154 78da6360c00700001e0001 65599e71 00000000 49454e44 ae426082"));
    }
    // The file is refused from its header alone.
    QVERIFY(!rig.open(huge));
    QCOMPARE(rig.sink.warnings.size(), 2);
    QVERIFY2(rig.sink.warnings[1].startsWith(QStringLiteral("huge.png cannot be opened")),
             qPrintable(rig.sink.warnings[1]));
    QVERIFY2(rig.sink.details.value(1).contains(QStringLiteral("60000 x 60000")),
             qPrintable(rig.sink.details.value(1)));
    // Removed so that the next warning is again at index 1.
    rig.sink.warnings.removeLast();
    rig.sink.details.removeLast();
    // 800 x 600 as ICO: what the format holds, and nothing written.
    ImageFrame* w = rig.open(rig.write(gradient(800, 600), QStringLiteral("big.png")));
    QVERIFY(w);
    rig.sink.savePath = rig.dir.filePath(QStringLiteral("icon.ico"));
    // ICO holds at most 256 x 256, so 800 x 600 is refused before anything is written.
    QVERIFY(!w->saveAs());
    QCOMPARE(rig.sink.warnings.size(), 2);
    QVERIFY2(rig.sink.warnings[1].startsWith(QStringLiteral("icon.ico cannot be saved as ICO")) &&
                 rig.sink.warnings[1].contains(QStringLiteral("at most 256 x 256 pixels")) &&
                 rig.sink.warnings[1].contains(QStringLiteral("800 x 600")),
             qPrintable(rig.sink.warnings[1]));
    QVERIFY(!QFile::exists(rig.sink.savePath));
    QVERIFY(rig.sink.texts.isEmpty());
}

void ImageWindowTest::tileAndCascadeKeepWindowsFramedAndTheFocus() {
    // A simulated camera in slot 0; the environment variable points the camera library at the
    // simulator's folder.
    tarn::sim::Simulator sim(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
    qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
    Rig rig;
    // Connect opens the live window, which becomes the active sub-window.
    QVERIFY(rig.frame->runCommand(tarn::app::cmd::Connect));
    QMdiArea* area = rig.frame->mdiArea();
    QMdiSubWindow* live = area->activeSubWindow();
    QVERIFY(live && dynamic_cast<ChildWindow*>(live->widget())->templateId() == tarn::app::cmd::VideoTemplate);
    ImageFrame* image = rig.open(rig.write(gradient(64, 48), QStringLiteral("a.png")));
    QVERIFY(image);
    QMdiSubWindow* picture = area->activeSubWindow();
    QCOMPARE(picture->widget(), image);
    // Opened while the live window was maximised: maximised, its name in the main title.
    QVERIFY(picture->isMaximized());
    const QString mainTitle = QStringLiteral("ORVEL ZAD Camera");
    // While a child is maximised, the main title differs from the bare program name.
    QVERIFY(rig.frame->windowTitle() != mainTitle);

    // Every window framed (its title bar above its contents), none maximised,
    // the focus and the menus where they were.
    auto arranged = [&](QMdiSubWindow* focus) {
        // Lets the rearranged geometry settle before it is checked.
        QTest::qWait(20);
        QCOMPARE(area->activeSubWindow(), focus);
        for (QMdiSubWindow* s : area->subWindowList()) {
            QVERIFY(!s->isMaximized());
            QVERIFY(!s->windowFlags().testFlag(Qt::FramelessWindowHint));
            // The contents sit at least 10 pixels down inside the sub-window, below its title bar.
            QVERIFY2(s->widget()->y() >= 10, qPrintable(s->windowTitle()));
            QVERIFY(s->isVisible());
        }
        QCOMPARE(rig.frame->windowTitle(), mainTitle);
        QStringList bar, own;
        for (QAction* a : rig.frame->menuBar()->actions()) bar << a->text();
        // Each of the focused window's own menus must be in the menu bar.
        for (QMenu* m : dynamic_cast<ChildWindow*>(focus->widget())->menus()) own << m->title();
        for (const QString& t : own) QVERIFY2(bar.contains(t), qPrintable(t));
    };
    QVERIFY(rig.frame->runCommand(ic::Tile));
    arranged(picture);
    // A failed QVERIFY inside the lambda returns only from the lambda, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed()) return;
    // Tiling gives each window its own area, with no overlap.
    QVERIFY(!live->geometry().intersects(picture->geometry()));
    // From the live window's own menu.
    area->setActiveSubWindow(live);
    QVERIFY(rig.frame->runCommand(ic::Cascade));
    arranged(live);
    if (QTest::currentTestFailed()) return;
    // Cascading offsets the windows from each other.
    QVERIFY(live->pos() != picture->pos());
    // Each cascaded window keeps room for its picture, not a strip.
    const QSize room = area->viewport()->size();
    for (QMdiSubWindow* s : area->subWindowList()) {
        QVERIFY2(s->height() >= room.height() * 2 / 3 && s->width() >= room.width() * 2 / 3,
                 qPrintable(s->windowTitle()));
        // Every cascaded window lies wholly inside the viewport.
        QVERIFY(QRect(QPoint(0, 0), room).contains(s->geometry()));
    }
    // Both kinds' Window menus are named alike and list the open windows,
    // the active one ticked.
    for (QMdiSubWindow* s : {live, picture}) {
        area->setActiveSubWindow(s);
        QMenu* window = nullptr;
        for (QMenu* m : dynamic_cast<ChildWindow*>(s->widget())->menus())
            if (m->title() == QStringLiteral("&Window")) window = m;
        QVERIFY(window);
        // Emitting aboutToShow fills the menu's window list without opening the menu.
        Q_EMIT window->aboutToShow();
        QStringList listed, ticked;
        for (QAction* a : window->actions())
            if (a->text().startsWith(QLatin1Char('&')) && a->text().at(1).isDigit()) {
                // Window entries read "&N title"; mid(3) drops the "&N " prefix, which holds only
                // for single-digit numbers.
                listed << a->text().mid(3);
                if (a->isChecked()) ticked << a->text().mid(3);
            }
        QCOMPARE(listed, (QStringList{live->widget()->windowTitle(), picture->widget()->windowTitle()}));
        QCOMPARE(ticked, QStringList{s->widget()->windowTitle()});
    }
    area->setActiveSubWindow(live);
    QVERIFY(rig.frame->runCommand(ic::Tile));
    arranged(live);
    if (QTest::currentTestFailed()) return;
    // Tiling with the live window active keeps the focus on it.
    QVERIFY(!live->geometry().intersects(picture->geometry()));
    // An arranged window moves and closes like any other.
    const QPoint was = picture->pos();
    picture->move(was + QPoint(5, 5));
    QCOMPARE(picture->pos(), was + QPoint(5, 5));
    QVERIFY(picture->close());
    // Only the live window is left after the close.
    QTRY_COMPARE(rig.windows(), 1);
    qunsetenv("QN_CAMERA_DIR");
}

// Every title a sub-window or image window takes on its way.
struct TitleLog : QObject {
    // Watches every object in the application; eventFilter returns false, so each event still
    // reaches its target.
    TitleLog() { qApp->installEventFilter(this); }
    ~TitleLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::WindowTitleChange && (qobject_cast<QMdiSubWindow*>(o) || qobject_cast<ImageFrame*>(o)))
            titles << static_cast<QWidget*>(o)->windowTitle();
        return false;
    }
    QStringList titles;
};

void ImageWindowTest::pastedWindowNeverShowsAnotherTitle() {
    Rig rig;
    QVERIFY(rig.open(rig.write(gradient(5, 3), QStringLiteral("g.png"))));
    QVERIFY(run(rig, ic::Copy));
    // Twelve zero bytes: a 2 x 2 picture with rows of 6 bytes.
    const unsigned char rgb[12] = {};
    // Logging starts after the first window exists, so only titles from the paste and the capture
    // are recorded.
    TitleLog log;
    QVERIFY(run(rig, ic::Paste));
    QVERIFY(ImageFrame::openFromRgbBuffer(*rig.frame, rgb, 2, 2, 6, QStringLiteral("Capture3"), 0));
    QVERIFY(!log.titles.isEmpty());
    // Each title recorded has to start with the new window's own name, never with the name of
    // another window.
    for (const QString& t : log.titles)
        QVERIFY2(t.startsWith(QStringLiteral("Clipboard Image 0")) || t.startsWith(QStringLiteral("Capture3")),
                 qPrintable(t));
}

void ImageWindowTest::openFilterStartsWithAllPictures() {
    // The filter comes from a static call; no application is needed.
    const QStringList filters = CamApp::imageFilter().split(QStringLiteral(";;"));
    QVERIFY2(filters.first().startsWith(QStringLiteral("All pictures (")), qPrintable(filters.first()));
    for (const char* ext : {"*.bmp", "*.jpg", "*.jpeg", "*.png", "*.tif", "*.tiff", "*.gif", "*.ico", "*.tga", "*.pcx"})
        QVERIFY2(filters.first().contains(QLatin1String(ext)), ext);
}

void ImageWindowTest::helpAboutInEveryWindowKind() {
    tarn::sim::Simulator sim(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
    qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
    // Set before the application starts, so the About text can show it.
    QCoreApplication::setApplicationVersion(QStringLiteral("7.8.9"));
    Rig rig;
    // The Help menu is looked for as the last menu in the bar.
    auto helpMenu = [&]() -> QMenu* {
        const QList<QAction*> bar = rig.frame->menuBar()->actions();
        return bar.isEmpty() ? nullptr : bar.last()->menu();
    };
    auto about = [&] {
        QMenu* help = helpMenu();
        QVERIFY(help);
        QCOMPARE(help->title(), QStringLiteral("&Help"));
        QStringList items;
        for (QAction* a : help->actions()) items << a->text();
        QVERIFY2(items.contains(QStringLiteral("&About")), qPrintable(items.join(',')));
    };
    about();  // no window
    QVERIFY(rig.open(rig.write(gradient(4, 4), QStringLiteral("g.png"))));
    about();  // an image window
    // The About box arrives as an information text in the sink.
    QVERIFY(rig.frame->runCommand(tarn::app::cmd::About));
    QString text = rig.sink.texts.value(0);
    for (const char* part : {"Version 7.8.9", "libtarnapi 1.", "All rights reserved"})
        QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
    // With no camera connected, no serial is shown.
    QVERIFY(!text.contains(QStringLiteral("Serial")));
    QVERIFY(rig.frame->runCommand(tarn::app::cmd::Connect));
    about();  // the live window
    QVERIFY(rig.frame->runCommand(tarn::app::cmd::About));
    text = rig.sink.texts.value(1);
    char serial[64] = {};
    // Reads the connected simulator's serial straight from the library, to compare it with the
    // text.
    QN_Usb2GetSerial(rig.frame->camera().handle(), serial);
    QVERIFY(serial[0]);
    QVERIFY2(text.contains(QStringLiteral("Camera serial: %1").arg(QLatin1String(serial))), qPrintable(text));
    qunsetenv("QN_CAMERA_DIR");
}

void ImageWindowTest::printsAtPhysicalSizeToPdf() {
    Rig rig;
    // No resolution in the file: printed at 96 dots per inch.
    Picture p(640, 480, 24);
    // Every byte is set to 40: dark enough to fall under the gray threshold of 128 used below.
    for (int y = 0; y < 480; ++y) std::memset(p.row(y), 40, p.stride());
    ImageFrame* w = rig.open(rig.write(p, QStringLiteral("p.ppm")));
    QVERIFY(w);
    // A PPM file carries no resolution.
    QCOMPARE(w->document().picture()->xDpi(), 0);
    const QString pdf = rig.dir.filePath(QStringLiteral("out.pdf"));
    // The printer is shared, so the settings made here are the ones PrintDirect uses.
    QPrinter& printer = ImagePrinter::shared();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QVERIFY(run(rig, ic::PrintDirect));
    // 640 px at 96 dpi on a 1200 dpi page: 8000 px, drawn 7900 px wide from
    // (100, 100): 474 x 354 points from (6, 6).
    const QString png = rig.dir.filePath(QStringLiteral("page"));
    // pdftoppm renders at 72 dots per inch, so one image pixel is one PDF point.
    QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                QStringLiteral("-singlefile"), pdf, png}),
             0);
    QImage page(png + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    QRect box;
    // The box grows to cover every dark pixel on the page; the rest of the page is white.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
    // A tolerance of one pixel allows for rounding at the page's edges.
    QVERIFY(std::abs(box.left() - 6) <= 1);
    QVERIFY(std::abs(box.top() - 6) <= 1);
    QVERIFY2(std::abs(box.width() - 474) <= 1, qPrintable(QString::number(box.width())));
    QVERIFY2(std::abs(box.height() - 354) <= 1, qPrintable(QString::number(box.height())));
    // One page, and the picture in it at its own pixel size.
    QString pages;
    {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished();
        pages = QString::fromUtf8(info.readAllStandardOutput());
    }
    // pdfinfo reports exactly one page.
    QVERIFY(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
}

void ImageWindowTest::escapeStopsALongOpenAndNoWindowOpens() {
    Rig rig;
    const QString file = bigTiff(rig);
    QVERIFY(!file.isEmpty());
    {
        OnFileProgress esc(rig.frame, [&] { QTest::keyClick(rig.frame, Qt::Key_Escape); });
        // The open stopped by Escape returns no window.
        QVERIFY(!rig.open(file));
        // Proves that Escape was pressed during the read and not before or after it.
        QVERIFY(esc.seen);
    }
    QCOMPARE(rig.windows(), 0);
    QCOMPARE(rig.sink.texts, QStringList{QStringLiteral("Opening big.tif stopped.")});
    // A stopped open adds nothing to the recent list.
    QVERIFY(!RecentFiles::list().contains(file));
    // Left alone, the same file opens and the bar goes away.
    ImageFrame* w = rig.open(file);
    QVERIFY(w);
    QCOMPARE(w->paneText(3), QStringLiteral("(6000x4000x24)"));
    // The progress bar is removed once the file has opened.
    QVERIFY(!rig.frame->findChild<QProgressBar*>(QStringLiteral("fileProgress")));
    QCOMPARE(RecentFiles::list().value(0), file);
    // From the recent-file list: a stopped read keeps the entry, a file that
    // cannot be read any more leaves the list with the library's text.
    {
        // The file is cached now and may be read before the bar shows: Escape
        // as soon as the read runs (the timer fires only in the read's loop).
        QTimer escape;
        int presses = 0;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            ++presses;
            QTest::keyClick(rig.frame, Qt::Key_Escape);
        });
        escape.start(10);
        QVERIFY(rig.frame->runCommand(ic::RecentFirst));
        // At least one press happened while the read ran.
        QVERIFY(presses > 0);
    }
    // The stopped read opened no second window; the one left is from the earlier open.
    QCOMPARE(rig.windows(), 1);
    QCOMPARE(RecentFiles::list().value(0), file);
    QVERIFY(QFile::remove(file));
    QVERIFY(rig.frame->runCommand(ic::RecentFirst));
    QCOMPARE(rig.windows(), 1);
    QVERIFY(!RecentFiles::list().contains(file));
    // A file that has gone gets the same plain warning as any missing file; the library's own text
    // goes into the detail.
    QCOMPARE(rig.sink.warnings.last(), QStringLiteral("big.tif cannot be opened: there is no such file."));
    QVERIFY2(rig.sink.details.last().startsWith(QStringLiteral("unable to open image")),
             qPrintable(rig.sink.details.last()));
}

void ImageWindowTest::escapeStopsALongSaveAndTheOldFileStays() {
    Rig rig;
    ImageFrame* w = rig.open(bigTiff(rig));
    QVERIFY(w);
    ImageDocument& d = w->document();
    d.setModified(true);
    // A small file is written first, so the stopped save has something to leave unchanged.
    const QString target = rig.write(gradient(4, 4), QStringLiteral("out.tif"));
    const QByteArray old = bytesOf(target);
    // Hidden files are listed too, so a temporary file left behind by the save would show up.
    const QStringList files = QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden);
    rig.sink.savePath = target;
    bool windowClosed = true, appClosed = true;
    {
        // While it writes, neither the window nor the application closes.
        OnFileProgress esc(w, [&] {
            // Both close attempts are made while the save runs; the results are kept for the
            // checks below.
            windowClosed = w->parentWidget()->close();
            appClosed = rig.frame->close();
            QTest::keyClick(&w->view(), Qt::Key_Escape);
        });
        // runCommand returns only after the stopped save has ended.
        QVERIFY(rig.frame->runCommand(ic::SaveAs));
        QVERIFY(esc.seen);
    }
    QVERIFY(!windowClosed);
    QVERIFY(!appClosed);
    QCOMPARE(rig.windows(), 1);
    QVERIFY(rig.sink.texts.contains(
        QStringLiteral("big.tif is being saved. Wait for the save to end, or press Esc to stop it.")));
    // The last message says the save stopped and that the file was left as it was.
    QCOMPARE(rig.sink.texts.last(), QStringLiteral("Saving out.tif stopped; the file was not changed."));
    QCOMPARE(bytesOf(target), old);
    // The folder holds the same files as before: nothing was left behind.
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(d.isModified());
    // Left alone, the save replaces the file and clears the flag.
    QVERIFY(rig.frame->runCommand(ic::SaveAs));
    QVERIFY(!d.isModified());
    // The replaced file leaves no extra files behind.
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    Picture back;
    std::string error;
    QVERIFY(PictureCodec::load(target.toStdString(), PictureCodec::Tiff, back, error));
    // The file read back has the same pixels as the document.
    QVERIFY(back.sameContent(*d.picture()));
}

QTEST_MAIN(ImageWindowTest)
#include "image_window_test.moc"
