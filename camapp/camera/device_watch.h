#pragma once
#include <QObject>
#include <QString>

#include <cstdint>

namespace tarn::app {

// The library's camera events (arrived, removed, lost, back) as signals on
// the GUI thread. The library calls back on a thread of its own; the
// callback only queues the event to this object, so no widget is touched
// there. The callback is process-wide: one watch at a time.
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatch(QObject* parent = nullptr);
    // Ends the events; none runs or is delivered afterwards.
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

Q_SIGNALS:
    void arrived(const QString& serial);
    void removed(const QString& serial);
    // A camera this process holds went away, or is attached again (its
    // handle takes it at its next frame).
    void lost(const QString& serial);
    void back(const QString& serial);

private:
    static void onEvent(uint32_t event, const char* serial, void* user);
    void deliver(uint32_t event, const QString& serial);
};

}  // namespace tarn::app
