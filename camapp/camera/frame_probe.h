#pragma once
#include <QObject>
#include <QPointer>

#include "qn_usb2.h"

namespace tarn::app {

class CameraSession;

// The library's per-frame statistics and the marks pass, for the analysis
// tools. The choices are kept here and sent again to every camera the
// session opens. Lives on the GUI thread; the mask callback it registers
// runs on the converting thread.
class FrameProbe : public QObject {
    Q_OBJECT
public:
    explicit FrameProbe(CameraSession& camera, QObject* parent = nullptr);
    ~FrameProbe() override;

    void setStatistics(bool on);
    bool statistics() const { return statistics_; }
    // The last frame measured; false while there is none (or statistics are off).
    bool stats(QN_FrameStats& out) const;
    // Inside the mask callback: the frame it draws on; false when unknown.
    bool frameInfo(QN_FrameInfo& out) const;

    // The marks pass with callback drawing, or no pass (callback null).
    void setOverlay(MaskCallback callback, void* user);

private:
    void apply();
    CameraHandle handle() const;

    // The session may go first when the whole frame closes.
    QPointer<CameraSession> camera_;
    CameraHandle applied_ = nullptr;
    bool statistics_ = false;
    MaskCallback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace tarn::app
