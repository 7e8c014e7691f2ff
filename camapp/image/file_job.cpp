/*
 * Runs one file job on a std::thread while a local QEventLoop keeps the windows responsive. A 100
 * ms timer shows a status-bar label and meter once kDelayMs has passed and copies
 * progress_.percent() into the meter. An application-wide event filter turns an Esc inside the
 * scope into a stop on that same progress_. progress_ is the state the worker and the caller's
 * thread share, and only the timer and the filter on the caller's thread touch the widgets.
 */
#include "image/file_job.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <thread>

namespace tarn::app {
namespace {

// Marks a status bar made only to show jobs; counts the jobs it shows.
constexpr char kMadeForJobs[] = "tarnFileJobBar";
// Lets several jobs share one bar: each showProgress adds one and each hideProgress takes one
// away, and a bar made for jobs hides only when the count falls to zero.
constexpr char kJobCount[] = "tarnFileJobs";

}  // namespace

FileJob::FileJob(QMainWindow& window, QWidget& escapeScope, QString label)
    : window_(window), scope_(&escapeScope), label_(std::move(label)) {}

FileJob::~FileJob() { hideProgress(); }

bool FileJob::run(const Work& work) {
    // Reset so that stopped() reports on this run only.
    stopped_ = false;
    // Atomic because the worker writes it and this thread reads it after the loop ends.
    std::atomic<bool> done{false};
    bool result = false;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    // The ticks fall at 100, 200, 300 ms and so on. If elapsed is just under 300 at the third
    // tick, the meter first appears at the fourth.
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!meter_ && clock.elapsed() >= kDelayMs) showProgress();
        if (meter_) meter_->setValue(progress_.percent());
    });
    // Installed on the application, so key presses aimed at any widget pass through eventFilter
    // first.
    qApp->installEventFilter(this);
    // The lambda captures these locals by reference, which is why worker.join() has to come before
    // run returns.
    std::thread worker([&] {
        result = work(progress_);
        done.store(true);
        // Queued, so the quit is delivered from inside loop.exec() even when the work ends before
        // the loop starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    tick.start();
    loop.exec();
    // Only an application quitting ends the loop before the work.
    if (!done.load()) progress_.stop();
    worker.join();
    tick.stop();
    qApp->removeEventFilter(this);
    hideProgress();
    // A stop that the work ignored and then finished anyway does not count: stopped() is true only
    // when the work also returned false.
    stopped_ = !result && progress_.stopped();
    return result;
}

bool FileJob::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only an unmodified Esc counts. A destroyed scope leaves scope_ null, and the filter then
    // ignores every key.
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !widget || !scope_) return false;
    if (widget != scope_ && !scope_->isAncestorOf(widget)) return false;
    progress_.stop();
    // The library may take a while to reach its next progress call.
    if (text_) text_->setText(QCoreApplication::translate("ImageFrame", "Stopping..."));
    // Consumed, so no widget in the scope also acts on this Esc.
    return true;
}

void FileJob::showProgress() {
    // Direct children only, so a status bar inside some nested widget is never used.
    QStatusBar* bar = window_.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar) {
        // QMainWindow::statusBar() creates a bar when there is none. The mark lets hideProgress
        // hide it again.
        bar = window_.statusBar();
        bar->setProperty(kMadeForJobs, true);
    }
    bar->setProperty(kJobCount, bar->property(kJobCount).toInt() + 1);
    // A bar the window already had keeps whatever visibility it had.
    if (bar->property(kMadeForJobs).toBool()) bar->show();
    bar_ = bar;
    text_ = new QLabel(label_, bar);
    meter_ = new QProgressBar(bar);
    meter_->setObjectName(QStringLiteral("fileProgress"));
    meter_->setRange(0, 100);
    meter_->setMaximumWidth(160);
    meter_->setValue(progress_.percent());
    bar->addPermanentWidget(text_);
    bar->addPermanentWidget(meter_);
}

void FileJob::hideProgress() {
    delete meter_.data();
    delete text_.data();
    if (!bar_) return;
    const int jobs = bar_->property(kJobCount).toInt() - 1;
    bar_->setProperty(kJobCount, jobs);
    if (jobs <= 0 && bar_->property(kMadeForJobs).toBool()) bar_->hide();
    // Cleared so that the destructor's second call does not lower the count again.
    bar_.clear();
}

}  // namespace tarn::app
