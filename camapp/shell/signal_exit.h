#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tarn::app {

// SIGTERM and SIGINT (a session logging out, Ctrl+C) end the program like
// closing it: the handler only writes a byte to a pipe; the event loop reads
// it and runs the exit on the GUI thread. One per process.
// No Q_OBJECT: it has no signals or slots of its own.
class SignalExit : public QObject {
public:
    explicit SignalExit(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

private:
    void readSignal();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tarn::app
