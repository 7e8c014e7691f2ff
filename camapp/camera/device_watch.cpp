#include "camera/device_watch.h"

#include <QMetaObject>

#include "qn_usb2.h"

namespace tarn::app {

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent) {
    QN_Usb2SetDeviceChangeCallBack(&DeviceWatch::onEvent, this);
}

DeviceWatch::~DeviceWatch() {
    // Once this returns the callback no longer runs; events it queued go
    // with this object.
    QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr);
}

void DeviceWatch::onEvent(uint32_t event, const char* serial, void* user) {
    auto* self = static_cast<DeviceWatch*>(user);
    // The text is valid during the call only.
    const QString text = serial ? QString::fromLatin1(serial) : QString();
    QMetaObject::invokeMethod(
        self, [self, event, text] { self->deliver(event, text); }, Qt::QueuedConnection);
}

void DeviceWatch::deliver(uint32_t event, const QString& serial) {
    switch (event) {
        case QN_CAMERA_ARRIVED:
            Q_EMIT arrived(serial);
            break;
        case QN_CAMERA_REMOVED:
            Q_EMIT removed(serial);
            break;
        case QN_CAMERA_LOST:
            Q_EMIT lost(serial);
            break;
        case QN_CAMERA_BACK:
            Q_EMIT back(serial);
            break;
        default:
            break;
    }
}

}  // namespace tarn::app
