/*
 * Implements CameraSession over the QN_Usb2 library. s_ holds the settings in force and accepted_
 * the last record the library took; every setter builds a copy of s_ and goes through pushRecord,
 * which sends it and falls back to accepted_ on refusal. load fills s_ from a ScanInfoStore, open
 * picks a free camera, swaps in that camera's stored settings and registers the result callbacks,
 * and close writes them back under the serial before releasing the handle. s_.cap.Buffer points
 * into raw_ and is carried across every replacement of s_. Library results arrive through
 * CameraCallbacks as queued calls to onWhiteBalanceResult and onExposureResult.
 */
#include "camera/camera_session.h"

#include <QFile>
#include <QWidget>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "camera/camera_callbacks.h"
#include "camera/gamma_table.h"
#include "store/scan_info_store.h"

namespace tarn::app {

namespace {

// WS_CHILD | WS_VISIBLE, accepted by the library for compatibility.
constexpr uint32_t kChildVisibleStyle = 0x50000000u;
// Target of the periodic continuous-exposure call; kept apart from the target used at open and on
// toggle, though both are 150 here.
constexpr uint8_t kContinuousExposureTarget = 150;
constexpr uint8_t kExposureTarget = 150;

// Serials of the attached cameras (only those nobody holds if freeOnly), in
// the library's order; nothing when the library cannot list them.
std::optional<QStringList> attachedCameras(bool freeOnly) {
    // Enumeration is capped at kSessions entries, the same count as the callback slots.
    QN_CameraEntry entries[CameraCallbacks::kSessions] = {};
    uint32_t count = 0;
    // A failed enumeration gives nullopt, which checkAttached reads as unknown rather than as the
    // camera being gone.
    if (QN_Usb2EnumCameras(entries, CameraCallbacks::kSessions, &count) != QN_STATUS_OK) return std::nullopt;
    QStringList out;
    // count is clamped to the array size, so a larger reported count cannot read past entries.
    for (uint32_t i = 0; i < std::min<uint32_t>(count, CameraCallbacks::kSessions); ++i) {
        // Forces termination so fromLatin1 never reads past the fixed Serial field.
        entries[i].Serial[sizeof entries[i].Serial - 1] = '\0';
        if (!freeOnly || !entries[i].InUse) out << QString::fromLatin1(entries[i].Serial);
    }
    return out;
}

}  // namespace

// Takes a callback slot at construction; when all kSessions are taken, the cells handed out later
// are the spare one and results are dropped.
CameraSession::CameraSession(QObject* parent) : QObject(parent) { CameraCallbacks::attach(this); }

CameraSession::~CameraSession() {
    shutdown();
    // The camera is released first; freeing the slot afterwards makes any later result fall
    // through post's match.
    CameraCallbacks::detach(this);
}

bool CameraSession::allocate() {
    started_ = connected_ = paused_ = blackWhite_ = false;
    // On bad_alloc both vectors are emptied by swap, so rawBuffer() and rgbBuffer() then return
    // null.
    try {
        raw_.assign(kRawBufferBytes, 0);
        rgb_.assign(kRgbBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        std::vector<unsigned char>().swap(raw_);
        std::vector<unsigned char>().swap(rgb_);
        return false;
    }
    // s_.cap.Buffer points into raw_; every path that replaces s_ must restore it, as load and
    // pushRecord do.
    s_.cap.Buffer = raw_.data();
    return true;
}

void CameraSession::load(ScanInfoStore& store, const QString& serial) {
    // store.read overwrites the whole record, Buffer included, so the pointer is saved around it.
    unsigned char* buffer = s_.cap.Buffer;
    store.read(s_, serial);
    s_.cap.Buffer = buffer;
    for (const QString& p : store.problems()) qWarning().noquote() << p;
    // A window the library would refuse (an empty one above all) would
    // keep the camera from ever opening: it reads as the default window.
    if (!QN_WindowFits(&s_.cap)) {
        const FrameSettings defaults;
        qWarning().noquote() << QStringLiteral("ScanInfo: the stored window %1 x %2 cannot be used; %3 x %4 instead")
                                    .arg(s_.cap.Width)
                                    .arg(s_.cap.Height)
                                    .arg(defaults.cap.Width)
                                    .arg(defaults.cap.Height);
        s_.cap.Width = defaults.cap.Width;
        s_.cap.Height = defaults.cap.Height;
        s_.cap.HorizontalOffset = defaults.cap.HorizontalOffset;
        s_.cap.VerticalOffset = defaults.cap.VerticalOffset;
        // Decimation is cleared with the window, so the fallback window is read at full
        // resolution.
        s_.cap.Control &= static_cast<uint8_t>(~QN_CONTROL_DECIMATION);
    }
    // A missing preview size is derived from the window and decimation: a 1280 x 1024 window with
    // factor 2 gives a 640 x 512 preview.
    if (s_.previewW <= 0 || s_.previewH <= 0) {
        const uint32_t d = QN_DecimationFactor(s_.cap.Control);
        s_.previewW = static_cast<int32_t>(s_.cap.Width / d);
        s_.previewH = static_cast<int32_t>(s_.cap.Height / d);
    }
    s_.cap.Mode = 0;
    s_.cap.Reserved = 0;
    // rawBuffer() rather than the saved pointer, so it is null when allocate has not run or
    // failed.
    s_.cap.Buffer = rawBuffer();
    grabHeight_ = s_.cap.Height;
    grabWidth_ = s_.cap.Width;
    // The loaded record counts as accepted, so a later refused push falls back to it.
    accepted_ = s_;
    loaded_ = true;
}

bool CameraSession::save(ScanInfoStore& store) {
    // A session that never read the store must not overwrite it with defaults.
    if (!loaded_) return true;
    store.write(s_);
    // The global section is always written; the camera's own group only when a camera was held.
    if (!serial_.isEmpty()) store.write(s_, serial_);
    store.sync();
    return store.writable();
}

// An enumeration failure reads as no free cameras.
QStringList CameraSession::freeCameras() { return attachedCameras(true).value_or(QStringList()); }

QString CameraSession::libraryVersion() {
    uint32_t major = 0, minor = 0, patch = 0;
    QN_Usb2GetVersion(&major, &minor, &patch);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

void CameraSession::chooseCamera(const QString& serial) {
    // While connected, the held camera's serial stays, so serial() keeps naming it.
    if (!connected_) serial_ = serial;
}

void CameraSession::setAway(bool away) {
    // Going away needs a held camera; repeating the current state does nothing.
    if (away == away_ || (away && !connected_)) return;
    away_ = away;
    // After shutdown the flag still changes but no signal goes out.
    if (shutDown_) return;
    Q_EMIT awayChanged(away_);
    changed();
}

void CameraSession::useCameraSettings(const QString& serial) {
    // Same serial: s_ is left untouched, so edits since the last load survive.
    if (serial == settingsOf_) return;
    settingsOf_ = serial;
    ScanInfoStore store;
    // A camera never used here keeps the values in force (the global ones).
    if (store.hasCamera(serial)) load(store, serial);
}

void CameraSession::shutdown() {
    // Runs once; the destructor calls it again after an explicit shutdown and it returns here.
    if (shutDown_) return;
    shutDown_ = true;
    // Emitted before close, so listeners still have the open camera and the buffers.
    Q_EMIT aboutToShutDown();
    close();
    // Buffer is cleared before the vectors are freed, so s_ does not point into released memory.
    s_.cap.Buffer = nullptr;
    std::vector<unsigned char>().swap(rgb_);
    std::vector<unsigned char>().swap(raw_);
}

// changed() reports the state flags and settingsEdited() the values in s_; both go silent after
// shutdown.
void CameraSession::changed() {
    if (!shutDown_) Q_EMIT stateChanged();
}

void CameraSession::settingsEdited() {
    if (!shutDown_) Q_EMIT settingsChanged();
}

bool CameraSession::open(const char* name) {
    if (connected_) return true;
    // The camera chosen last if it is free, else the first free one.
    const QStringList free = freeCameras();
    // free.value(0) is empty when no camera is free, which selects the name-based init below.
    const QString serial = free.contains(serial_) ? serial_ : free.value(0);
    // The chosen camera's stored settings are loaded before the window check, so both the check
    // and the init use them.
    if (!serial.isEmpty()) useCameraSettings(serial);
    // Refused before the library is touched when the window would be rejected.
    if (!QN_WindowFits(&s_.cap)) return false;
    // A handle of our own: a failed call must never release a working one.
    CameraHandle h = nullptr;
    uint32_t ordinal = 0;
    const int32_t status = serial.isEmpty() ? QN_Usb2Init(name, &ordinal, &s_.cap, &h)
                                            : QN_Usb2InitSerial(serial.toLatin1().constData(), &s_.cap, &h);
    if (status != QN_STATUS_OK) {
        // Only the local handle is released; handle_ stays as it was.
        QN_Usb2Uninit(&h);
        return false;
    }
    char held[QN_SERIAL_BUFFER_SIZE] = {};
    // The serial is asked of the library, so a name-based open also learns which camera it got; if
    // that fails, the chosen serial (possibly empty) is kept.
    serial_ = QN_Usb2GetSerial(h, held) == QN_STATUS_OK ? QString::fromLatin1(held) : serial;
    // Marks s_ as this camera's settings, so useCameraSettings does not reload them.
    settingsOf_ = serial_;
    handle_ = h;
    connected_ = true;
    // What the init sent is what the library now holds.
    accepted_ = s_;
    // However the camera was opened ("&Connect" or Start in a live window
    // opened from an image window), the results come back and the preview
    // offers its region menu.
    registerResultCallbacks(kExposureTarget);
    changed();
    return true;
}

void CameraSession::close() {
    // Per-camera settings are written only when a store was loaded and the serial is known.
    if (connected_ && loaded_ && !serial_.isEmpty()) {
        // The next time this camera is used it starts where it stopped.
        ScanInfoStore store;
        store.write(s_, serial_);
    }
    // Stop only if a preview ran; the handle is uninitialised only when connected.
    if (started_ && handle_) QN_Usb2Stop(handle_);
    started_ = paused_ = blackWhite_ = false;
    if (connected_) QN_Usb2Uninit(&handle_);
    handle_ = nullptr;
    connected_ = false;
    // No camera is held any more, so it cannot be away.
    away_ = false;
    changed();
}

bool CameraSession::pushRecord(const FrameSettings& next, bool partOnly) {
    // Taken before s_ is replaced, so a size change can be reported.
    const QSize before = previewSize();
    unsigned char* buffer = s_.cap.Buffer;
    s_ = next;
    s_.cap.Buffer = buffer;
    // The noise map belongs to the record it was taken with: removal ends
    // in the library as on the menu.
    const bool noiseWas = noiseRemoval_ || noiseDetected_;
    if (noiseRemoval_ && handle_) QN_Usb2RemoveNoisePixel(handle_, 0);
    noiseRemoval_ = noiseDetected_ = false;
    const int32_t status = partOnly ? QN_Usb2SetPartOfCapInfo(handle_, &s_.cap) : QN_Usb2SetCapInfo(handle_, &s_.cap);
    // With no camera open, the record counts as accepted whatever the status.
    const bool ok = status == QN_STATUS_OK || !handle_;
    if (ok) {
        // Without a handle the record becomes the fallback only if the window check passes, so a
        // window that would fail at open is not kept in accepted_.
        if (handle_ || QN_WindowFits(&s_.cap)) accepted_ = s_;
    } else {
        // Refused: what the library still holds stays in force.
        accepted_.cap.Buffer = s_.cap.Buffer;
        s_ = accepted_;
    }
    if (previewSize() != before) Q_EMIT previewSizeChanged(previewSize());
    // stateChanged goes out only when the noise flags were cleared above.
    if (noiseWas) changed();
    // settingsChanged goes out whether the record was accepted or refused, since a refusal also
    // rewrites s_.
    settingsEdited();
    return ok;
}

// Sends s_ itself again with the full call; on refusal s_ reverts to accepted_.
bool CameraSession::pushCapInfo() { return pushRecord(s_, false); }

bool CameraSession::setGains(uint8_t red, uint8_t green, uint8_t blue) {
    FrameSettings next = s_;
    next.cap.Gain[0] = red;
    next.cap.Gain[1] = green;
    next.cap.Gain[2] = blue;
    // Gains, exposure and offsets use the partial call that keeps the frame size; window and
    // sub-sampling changes need the full one.
    return pushRecord(next, true);
}

bool CameraSession::setExposure(uint32_t exposure) {
    FrameSettings next = s_;
    next.cap.Exposure = exposure;
    return pushRecord(next, true);
}

bool CameraSession::setOffsets(uint32_t x, uint32_t y) {
    FrameSettings next = s_;
    next.cap.HorizontalOffset = x;
    next.cap.VerticalOffset = y;
    return pushRecord(next, true);
}

bool CameraSession::setWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y, QSize preview) {
    FrameSettings next = s_;
    next.cap.Width = width;
    next.cap.Height = height;
    next.cap.HorizontalOffset = x;
    next.cap.VerticalOffset = y;
    next.previewW = preview.width();
    next.previewH = preview.height();
    return pushRecord(next, false);
}

bool CameraSession::setSubSampling(uint8_t bits, QSize preview) {
    FrameSettings next = s_;
    // Only the decimation bits come from bits; the record's other Control bits are kept.
    next.cap.Control =
        static_cast<uint8_t>((next.cap.Control & ~QN_CONTROL_DECIMATION) | (bits & QN_CONTROL_DECIMATION));
    next.previewW = preview.width();
    next.previewH = preview.height();
    return pushRecord(next, false);
}

bool CameraSession::applyCapture(const CapInfo& cap, QSize preview, bool partOnly) {
    FrameSettings next = s_;
    next.cap = cap;
    next.previewW = preview.width();
    next.previewH = preview.height();
    return pushRecord(next, partOnly);
}

// Not sent to the library; the signal goes out even when the size is the same.
void CameraSession::setPreviewSize(QSize size) {
    s_.previewW = size.width();
    s_.previewH = size.height();
    Q_EMIT previewSizeChanged(size);
}

void CameraSession::setWhitePoint(const WhitePoint& targets) {
    // rTarget, gTarget and bTarget reach the library at the next toggleWhiteBalance or
    // registerResultCallbacks; eTarget is only stored here.
    s_.colorIndex = targets.colorIndex;
    s_.rTarget = targets.red;
    s_.gTarget = targets.green;
    s_.bTarget = targets.blue;
    s_.grayIndex = targets.grayIndex;
    s_.eTarget = targets.exposure;
    settingsEdited();
}

bool CameraSession::startPreview(QWidget* parent, const char* openName) {
    // Cleared first, so a failed start still reports an unpaused state.
    paused_ = false;
    if (!connected_ && !open(openName)) {
        changed();
        return false;
    }
    QN_Usb2Start(handle_, "Quillon Preview", kChildVisibleStyle, 0, 0, -1, -1, parent, 0, 0, 0);
    // The full record is pushed after the preview starts; its result is ignored, and a refusal
    // leaves accepted_ in force.
    pushRecord(s_, false);
    started_ = true;
    // The switches follow the push: black and white, gamma, then clear view.
    QN_Usb2SetBw(handle_, blackWhite_ ? 1 : 0);
    // Gamma is sent only when exactly one mode is on; with both or neither, the library's gamma is
    // left as it is.
    if (s_.gammaValueOn && !s_.gammaTableOn)
        QN_Usb2SetGammaValue(handle_, s_.gammaValue, s_.gammaValueOn);
    else if (!s_.gammaValueOn && s_.gammaTableOn)
        QN_Usb2SetGamma(handle_, GammaTable::builtIn().data(), s_.gammaTableOn);
    QN_Usb2ClearView(handle_, s_.clearView);
    changed();
    return true;
}

void CameraSession::togglePause() {
    // The library gets the new state before the flag flips: 1 while running, 0 while paused.
    QN_Usb2Pause(handle_, paused_ ? 0 : 1);
    paused_ = !paused_;
    changed();
}

void CameraSession::stopPreview() {
    QN_Usb2Stop(handle_);
    started_ = paused_ = false;
    changed();
}

void CameraSession::placePreview(int x, int y) {
    // Placed at the stored preview size, not the capture window size.
    const ViewWin view{x, y, s_.previewW, s_.previewH};
    QN_Usb2SetViewWin(handle_, &view);
}

void CameraSession::resetView() {
    if (handle_) QN_Usb2ResetViewWin(handle_);
}

float CameraSession::frameRate() const {
    float rate = 0.0f;
    QN_Usb2GetFrameRate(handle_, &rate);
    return rate;
}

void CameraSession::setRecording(bool on) {
    recording_ = on;
    changed();
}

CapInfo CameraSession::stillCapInfo() const {
    CapInfo cap = s_.cap;
    // Only the copy loses its decimation bits; s_ keeps them.
    cap.Control &= static_cast<uint8_t>(~QN_CONTROL_DECIMATION);
    return cap;
}

bool CameraSession::grabFrame() {
    // The grab size is recorded before the capture, so grabWidth() and grabHeight() describe the
    // request even when it fails.
    grabHeight_ = s_.cap.Height;
    grabWidth_ = s_.cap.Width;
    CapInfo cap = stillCapInfo();
    if (QN_Usb2GetRgbData(handle_, &cap, rgbBuffer()) == QN_STATUS_OK) return true;
    // A failed capture may mean an unplugged camera, so the attached list is checked.
    checkAttached();
    return false;
}

void CameraSession::checkAttached() {
    // Nothing to check without a held camera, when already away, or with no serial to look for.
    if (!connected_ || away_ || serial_.isEmpty()) return;
    const auto attached = attachedCameras(false);
    // A failed enumeration leaves away_ unchanged; only a successful list without this serial
    // marks it away.
    if (attached && !attached->contains(serial_)) setAway(true);
}

void CameraSession::grabPausedFrame() { QN_Usb2GetPausedRgbData(handle_, rgbBuffer()); }

bool CameraSession::saveFrameAsBmp(const QString& path) {
    // encodeName gives the path in the file system's local encoding for the library's char path.
    const QByteArray name = QFile::encodeName(path);
    CapInfo cap = stillCapInfo();
    if (QN_Usb2SaveFrameAsBmp(handle_, &cap, rgbBuffer(), name.constData()) == QN_STATUS_OK) return true;
    checkAttached();
    return false;
}

int CameraSession::grabRawFrame(QN_FrameInfo& info) {
    CapInfo cap = stillCapInfo();
    // On failure the library's status is returned as is and info is left untouched.
    if (const int status = QN_Usb2GetRawData(handle_, &cap); status != QN_STATUS_OK) return status;
    QN_FrameInfo last{};
    last.StructSize = sizeof last;
    // Frame info is asked after the grab; its numbers and times are used only when they match this
    // capture.
    const bool described = QN_Usb2GetFrameInfo(handle_, &last) == QN_STATUS_OK;
    info = QN_FrameInfo{};
    info.StructSize = sizeof info;
    info.Width = cap.Width;
    info.Height = cap.Height;
    info.Exposure = cap.Exposure;
    info.HorizontalOffset = cap.HorizontalOffset;
    info.VerticalOffset = cap.VerticalOffset;
    std::memcpy(info.Gain, cap.Gain, sizeof info.Gain);
    // stillCapInfo cleared decimation, so the frame is at factor 1.
    info.Decimation = 1;
    // The area is compared in 64 bits, so 65536 x 65536 does not wrap to zero, and a transposed
    // frame with width and height swapped still matches.
    if (described && last.Decimation == 1 && last.Exposure == cap.Exposure &&
        uint64_t(last.Width) * last.Height == uint64_t(cap.Width) * cap.Height &&
        last.HorizontalOffset == cap.HorizontalOffset && last.VerticalOffset == cap.VerticalOffset &&
        std::memcmp(last.Gain, cap.Gain, sizeof last.Gain) == 0) {
        info.Sequence = last.Sequence;
        info.MonotonicNs = last.MonotonicNs;
        info.RealtimeNs = last.RealtimeNs;
        info.Triggered = last.Triggered;
    } else {
        // Otherwise only a wall-clock time is given; Sequence, MonotonicNs and Triggered stay
        // zero.
        info.RealtimeNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
    }
    return QN_STATUS_OK;
}

void CameraSession::autoFlash() {
    CapInfo cap = stillCapInfo();
    // Uses the full-window record, like the other still frames.
    QN_Usb2AutoFlash(handle_, &cap, rgbBuffer());
}

void CameraSession::setFrameCallback(FrameCallback fn, void* user) { QN_Usb2SetFrameCallBack(handle_, fn, user); }

void CameraSession::detectMotion(MotionCallback callback, uint32_t* result) {
    if (!callback) {
        // Null callback: detection stops first, then the callback is unregistered.
        QN_Usb2DoAutoMotionDetect(handle_, 0);
        QN_Usb2SetADMCallBackFunction(handle_, nullptr, nullptr);
        return;
    }
    // The callback is set before detection is configured and started.
    QN_Usb2SetADMCallBackFunction(handle_, callback, result);
    // The library clips the region to the frame it compares.
    QN_Usb2SetAutoMotionDetect(handle_, 0, 0, int32_t(s_.cap.Width), int32_t(s_.cap.Height), 30, 20, 10);
    QN_Usb2DoAutoMotionDetect(handle_, 1);
}

void CameraSession::setBlackWhite(bool on) {
    blackWhite_ = on;
    QN_Usb2SetBw(handle_, on ? 1 : 0);
    changed();
}

void CameraSession::toggleGammaTable() {
    // Turning the table on clears value mode; turning it off leaves value mode as it was.
    s_.gammaTableOn = s_.gammaTableOn ? 0 : 1;
    if (s_.gammaTableOn) s_.gammaValueOn = 0;
    QN_Usb2SetGamma(handle_, GammaTable::builtIn().data(), s_.gammaTableOn);
    settingsEdited();
}

void CameraSession::setGammaValue(float value, bool on) {
    s_.gammaValueOn = on ? 1 : 0;
    if (on) {
        s_.gammaValue = value;
        s_.gammaTableOn = 0;
    }
    // Off sends 1.0 with processing off, while the stored gammaValue is kept for the next time.
    QN_Usb2SetGammaValue(handle_, on ? value : 1.0f, s_.gammaValueOn);
    settingsEdited();
}

void CameraSession::previewGamma(float value) {
    s_.gammaValue = value;
    // Processing is forced on while the dialog previews; gammaValueOn is left for setGammaValue or
    // restoreGamma to decide.
    s_.gammaTableOn = 0;
    QN_Usb2SetGammaValue(handle_, value, 1);
    settingsEdited();
}

void CameraSession::restoreGamma(float value, bool valueOn, bool tableOn) {
    s_.gammaValue = value;
    // Table mode wins, so this call never stores both modes on.
    s_.gammaValueOn = valueOn && !tableOn ? 1 : 0;
    s_.gammaTableOn = tableOn ? 1 : 0;
    if (tableOn)
        QN_Usb2SetGamma(handle_, GammaTable::builtIn().data(), 1);
    else
        QN_Usb2SetGammaValue(handle_, valueOn ? value : 1.0f, s_.gammaValueOn);
    settingsEdited();
}

void CameraSession::toggleClearView() {
    // The library gets the new state before the flag flips.
    QN_Usb2ClearView(handle_, s_.clearView ? 0 : 1);
    s_.clearView = s_.clearView ? 0 : 1;
    settingsEdited();
}

bool CameraSession::filterOn(Filter f) const {
    switch (f) {
        case Filter::Sharp:
            return s_.bSharp != 0;
        case Filter::Mean:
            return s_.bMean != 0;
        case Filter::GaussBlur:
            return s_.bGaussBlur != 0;
        case Filter::EdgeDetect:
            return s_.bEdgeDetect != 0;
        case Filter::Emboss:
            return s_.bEmboss != 0;
    }
    // Reached only for a value outside the enum.
    return false;
}

void CameraSession::toggleFilter(Filter f) {
    // Flips the flag in s_ and sends the new value through the given library function, whose
    // return value is ignored.
    auto flip = [this](int32_t& flag, int32_t (*fn)(CameraHandle, int32_t)) {
        flag = flag ? 0 : 1;
        fn(handle_, flag);
    };
    switch (f) {
        case Filter::Sharp:
            flip(s_.bSharp, &QN_Usb2SharpPreview);
            break;
        case Filter::Mean:
            flip(s_.bMean, &QN_Usb2MeanPreview);
            break;
        case Filter::GaussBlur:
            flip(s_.bGaussBlur, &QN_Usb2GaussBlurPreview);
            break;
        case Filter::EdgeDetect:
            flip(s_.bEdgeDetect, &QN_Usb2EdgeDetectPreview);
            break;
        case Filter::Emboss:
            flip(s_.bEmboss, &QN_Usb2EmbossPreview);
            break;
    }
    settingsEdited();
}

void CameraSession::toggleWhiteBalance() {
    whiteBalanceOn_ = !whiteBalanceOn_;
    // The current targets travel with each toggle; results land in this session's white-balance
    // cell, or the spare one without a slot.
    QN_Usb2AWB(handle_, whiteBalanceOn_ ? 1 : 0, s_.rTarget, s_.gTarget, s_.bTarget, &CameraCallbacks::whiteBalance,
               CameraCallbacks::whiteBalanceCell(this));
    changed();
}

void CameraSession::toggleExposure() {
    exposureOn_ = !exposureOn_;
    // Uses kExposureTarget, not s_.eTarget.
    QN_Usb2AutoExposure(handle_, exposureOn_ ? 1 : 0, kExposureTarget, &CameraCallbacks::exposure,
                        CameraCallbacks::exposureCell(this));
    changed();
}

void CameraSession::setContinuousExposure(bool on) {
    s_.conAe = on ? 1 : 0;
    settingsEdited();
}

void CameraSession::continuousExposureTick() {
    // With continuous exposure off this stops a one-shot exposure; the
    // exposure flag stays as it is.
    QN_Usb2AutoExposure(handle_, s_.conAe ? 1 : 0, kContinuousExposureTarget, &CameraCallbacks::exposure,
                        CameraCallbacks::exposureCell(this));
}

void CameraSession::detectNoise() {
    // Needs an open camera; without one noiseDetected_ stays false, so toggleNoiseRemoval keeps
    // refusing.
    if (!handle_) return;
    noiseDetected_ = true;
    QN_Usb2DetectNoisePixel(handle_);
    changed();
}

bool CameraSession::toggleNoiseRemoval() {
    // Removal can be toggled only after a detection since the last record push, which clears both
    // flags.
    if (!noiseDetected_) return false;
    noiseRemoval_ = !noiseRemoval_;
    if (handle_) QN_Usb2RemoveNoisePixel(handle_, noiseRemoval_ ? 1 : 0);
    changed();
    return true;
}

void CameraSession::registerResultCallbacks(uint8_t exposureTarget) {
    // Registered with the targets held in s_ at the time of the call.
    QN_Usb2SetAwbCallBackFunction(handle_, s_.rTarget, s_.gTarget, s_.bTarget, &CameraCallbacks::whiteBalance,
                                  CameraCallbacks::whiteBalanceCell(this));
    QN_Usb2SetAeCallBackFunction(handle_, exposureTarget, &CameraCallbacks::exposure,
                                 CameraCallbacks::exposureCell(this));
}

void CameraSession::onWhiteBalanceResult(quint32 word) {
    // The library has applied the gains already; they are only recorded.
    s_.cap.Gain[0] = static_cast<uint8_t>(word & 0xFF);
    s_.cap.Gain[1] = static_cast<uint8_t>((word >> 8) & 0xFF);
    s_.cap.Gain[2] = static_cast<uint8_t>((word >> 16) & 0xFF);
    // Copied into accepted_ too, so a later refused push does not roll the gains back.
    accepted_.cap.Gain[0] = s_.cap.Gain[0];
    accepted_.cap.Gain[1] = s_.cap.Gain[1];
    accepted_.cap.Gain[2] = s_.cap.Gain[2];
    Q_EMIT whiteBalanceResult(word);
    settingsEdited();
    Q_EMIT resultReady(resultText());
}

void CameraSession::onExposureResult(quint32 exposure) {
    s_.cap.Exposure = exposure;
    // Also stored in accepted_, so a refused push keeps the measured exposure.
    accepted_.cap.Exposure = exposure;
    Q_EMIT exposureResult(exposure);
    settingsEdited();
    Q_EMIT resultReady(resultText());
}

QString CameraSession::resultText() const {
    // Exposure is cast to int for %d; the uint8_t gains promote to int.
    return QString::asprintf("R:%d, G:%d, B:%d, E:%d", s_.cap.Gain[0], s_.cap.Gain[1], s_.cap.Gain[2],
                             static_cast<int>(s_.cap.Exposure));
}

}  // namespace tarn::app
