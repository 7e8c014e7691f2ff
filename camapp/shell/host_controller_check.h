#pragma once
#include <QString>

namespace tarn::app {

class MessageSink;

// Is a USB 2.0-capable host present? Any root hub of version 2.00 or above
// counts (EHCI, or the USB 2.0 side of xHCI).
class HostControllerCheck {
public:
    explicit HostControllerCheck(QString sysfsRoot = QStringLiteral("/sys"));
    // Reports read failures through sink; false when no such host is found.
    bool run(MessageSink& sink) const;

private:
    QString root_;
};

}  // namespace tarn::app
