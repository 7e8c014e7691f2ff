#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "image/codec/codec_progress.h"

class QLabel;
class QMainWindow;
class QProgressBar;
class QStatusBar;

namespace tarn::app {

// One file read or write on a worker thread while the windows stay live.
// Once it has run kDelayMs, `label` and a progress bar show in `window`'s
// status bar (made for the time of the job when the window has none), and
// Esc pressed anywhere inside `escapeScope` stops it.
class FileJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 300;
    using Work = std::function<bool(CodecProgress&)>;

    FileJob(QMainWindow& window, QWidget& escapeScope, QString label);
    ~FileJob() override;

    // Runs `work` on the worker and handles events until it ends. When the
    // application quits meanwhile, the work is stopped and waited for.
    bool run(const Work& work);
    // The work ended early because it was asked to stop.
    bool stopped() const { return stopped_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProgress();
    void hideProgress();

    QMainWindow& window_;
    QPointer<QWidget> scope_;
    QString label_;
    CodecProgress progress_;
    QPointer<QStatusBar> bar_;
    QPointer<QLabel> text_;
    QPointer<QProgressBar> meter_;
    bool stopped_ = false;
};

}  // namespace tarn::app
