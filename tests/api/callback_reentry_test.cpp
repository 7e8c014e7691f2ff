// Every export called from inside every kind of callback: nothing hangs,
// nothing aborts, the forbidden calls answer 255, and the preview still
// stops within one frame time plus the transfer time-out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's frame size, used for the capture info, the conversion calls, the view window and the
// motion area.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
// One frame of this size plus the transfer time-out, with room for slow
// (sanitizer) builds.
constexpr auto kStopBound = 2000ms + 1000ms;

// Which callback runs the table; each kind registers a different one in registerKind.
enum class Kind { Frame, FrameArrive, Mask, WhiteBalance, Exposure, Motion, TriggerWithPreview, TriggerPoller };

// State shared between the test body and the callbacks. The callbacks reach it through gCtx, since
// several callback signatures pass only a result pointer.
struct Ctx {
    CameraHandle h = nullptr;
    Kind kind = Kind::Frame;
    CapInfo cap{};
    // Buffers are sized to the interface's maximum raw and RGB bytes, so any export given them has
    // room.
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    std::vector<unsigned char> rgb = std::vector<unsigned char>(QN_MAX_RGB_BYTES);
    std::string dir;
    uint32_t result = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Name of the export being called, read by the test thread to report which one hung.
    std::atomic<const char*> current{""};
    std::vector<std::pair<const char*, int32_t>> answers;  // written by the callback before `done`
};

// Set in SetUp before Init and cleared in TearDown; the callbacks and ifKind read it.
Ctx* gCtx = nullptr;

void frameCb(unsigned char*, void*);
void arriveCb(void*);
void maskCb(void*, void*);
void awbCb(uint32_t*);
void aeCb(uint32_t*);
void motionCb(uint32_t*);
void triggerCb(uint32_t*, void*);

// For the running kind the callback is passed again, and for any other kind null. Table calls
// therefore re-register the running callback and switch the others off.
template <Kind K, class T>
T ifKind(T cb) {
    return gCtx->kind == K ? cb : nullptr;
}

struct Export {
    const char* name;
    int32_t (*call)(Ctx&);
};

// Arguments that leave the running callback registered, so that the table
// probes the library's locks rather than switching things off.
const Export kExports[] = {
    {"Init",
     [](Ctx& c) {
         CameraHandle other = c.h;  // not null: refused before anything opens
         uint32_t ordinal = 0;
         return QN_Usb2Init("again", &ordinal, &c.cap, &other);
     }},
    {"Uninit",
     [](Ctx& c) {
         // Uninit is given a copy, so whatever it does to the handle it is passed, c.h stays as it
         // was for the rest of the table.
         CameraHandle h = c.h;
         return QN_Usb2Uninit(&h);
     }},
    {"GetNumberDevices",
     [](Ctx& c) {
         uint32_t n = 0;
         return QN_Usb2GetNumberDevices(c.h, &n);
     }},
    {"GetSerial",
     [](Ctx& c) {
         char serial[QN_SERIAL_BUFFER_SIZE];
         return QN_Usb2GetSerial(c.h, serial);
     }},
    {"SetCapInfo", [](Ctx& c) { return QN_Usb2SetCapInfo(c.h, &c.cap); }},
    {"SetPartOfCapInfo", [](Ctx& c) { return QN_Usb2SetPartOfCapInfo(c.h, &c.cap); }},
    {"GetRawData", [](Ctx& c) { return QN_Usb2GetRawData(c.h, &c.cap); }},
    {"GetOneFrameByExternal",
     [](Ctx& c) {
         uint32_t triggered = 0;
         return QN_Usb2GetOneFrameByExternal(c.h, &c.cap, 50, &triggered);
     }},
    {"GetRgbData", [](Ctx& c) { return QN_Usb2GetRgbData(c.h, &c.cap, c.rgb.data()); }},
    {"ConvertRawToRgb",
     [](Ctx& c) { return QN_Usb2ConvertRawToRgb(c.h, c.raw.data(), kWidth, kHeight, c.rgb.data(), 0); }},
    {"ConvertRgbToBw", [](Ctx& c) { return QN_Usb2ConvertRgbToBw(c.rgb.data(), kWidth, kHeight, 1); }},
    {"ClearView", [](Ctx& c) { return QN_Usb2ClearView(c.h, 0); }},
    {"SetGamma",
     [](Ctx& c) {
         unsigned char table[256];
         // An identity table, so gamma leaves pixel values unchanged.
         for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
         return QN_Usb2SetGamma(c.h, table, 1);
     }},
    {"SetGammaValue", [](Ctx& c) { return QN_Usb2SetGammaValue(c.h, 1.0f, 0); }},
    {"SetBw", [](Ctx& c) { return QN_Usb2SetBw(c.h, 0); }},
    {"SharpPreview", [](Ctx& c) { return QN_Usb2SharpPreview(c.h, 0); }},
    {"MeanPreview", [](Ctx& c) { return QN_Usb2MeanPreview(c.h, 0); }},
    {"EmbossPreview", [](Ctx& c) { return QN_Usb2EmbossPreview(c.h, 0); }},
    {"EdgeDetectPreview", [](Ctx& c) { return QN_Usb2EdgeDetectPreview(c.h, 0); }},
    {"GaussBlurPreview", [](Ctx& c) { return QN_Usb2GaussBlurPreview(c.h, 0); }},
    {"SetImageProcess", [](Ctx& c) { return QN_Usb2SetImageProcess(c.h, 0, 0, 0, 0, 0); }},
    {"Enhanced", [](Ctx& c) { return QN_Usb2Enhanced(c.h, 1, 0); }},
    {"AddMask", [](Ctx& c) { return QN_Usb2AddMask(c.h, c.rgb.data(), 0); }},
    {"SetFrameCallBack", [](Ctx& c) { return QN_Usb2SetFrameCallBack(c.h, ifKind<Kind::Frame>(&frameCb), &c); }},
    {"RemoveNoisePixel", [](Ctx& c) { return QN_Usb2RemoveNoisePixel(c.h, 0); }},
    {"AutoFlash", [](Ctx& c) { return QN_Usb2AutoFlash(c.h, &c.cap, c.rgb.data()); }},
    {"SaveFrameAsBmp",
     [](Ctx& c) { return QN_Usb2SaveFrameAsBmp(c.h, &c.cap, c.rgb.data(), (c.dir + "/frame.bmp").c_str()); }},
    {"AWB", [](Ctx& c) { return QN_Usb2AWB(c.h, 1, 0, 0, 0, ifKind<Kind::WhiteBalance>(&awbCb), &c.result); }},
    {"SetAwbCallBackFunction",
     [](Ctx& c) { return QN_Usb2SetAwbCallBackFunction(c.h, 128, 128, 128, &awbCb, &c.result); }},
    {"AutoExposure", [](Ctx& c) { return QN_Usb2AutoExposure(c.h, 1, 128, ifKind<Kind::Exposure>(&aeCb), &c.result); }},
    {"SetAeCallBackFunction", [](Ctx& c) { return QN_Usb2SetAeCallBackFunction(c.h, 128, &aeCb, &c.result); }},
    {"Start", [](Ctx& c) { return QN_Usb2Start(c.h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0); }},
    {"Stop", [](Ctx& c) { return QN_Usb2Stop(c.h); }},
    {"Pause", [](Ctx& c) { return QN_Usb2Pause(c.h, 1); }},
    {"SetViewWin",
     [](Ctx& c) {
         const ViewWin v{0, 0, int32_t(kWidth), int32_t(kHeight)};
         return QN_Usb2SetViewWin(c.h, &v);
     }},
    {"GetViewWin",
     [](Ctx& c) {
         ViewWin v{};
         return QN_Usb2GetViewWin(c.h, &v);
     }},
    {"ResetViewWin", [](Ctx& c) { return QN_Usb2ResetViewWin(c.h); }},
    {"GetFrameRate",
     [](Ctx& c) {
         float rate = 0;
         return QN_Usb2GetFrameRate(c.h, &rate);
     }},
    {"GetFrameInfo",
     [](Ctx& c) {
         QN_FrameInfo info{};
         info.StructSize = sizeof info;
         return QN_Usb2GetFrameInfo(c.h, &info);
     }},
    {"GetPausedRgbData", [](Ctx& c) { return QN_Usb2GetPausedRgbData(c.h, c.rgb.data()); }},
    {"SavePausedFrameAsBmp", [](Ctx& c) { return QN_Usb2SavePausedFrameAsBmp(c.h, (c.dir + "/paused.bmp").c_str()); }},
    {"SavePreviewAsBmp", [](Ctx& c) { return QN_Usb2SavePreviewAsBmp(c.h, (c.dir + "/preview.bmp").c_str()); }},
    {"GetPreviewData", [](Ctx& c) { return QN_Usb2GetPreviewData(c.h, c.rgb.data()); }},
    {"SetOverlay", [](Ctx& c) { return QN_Usb2SetOverlay(c.h, "", 0, 0, 0, 0); }},
    {"SetFrameArriveCallBack",
     [](Ctx& c) { return QN_Usb2SetFrameArriveCallBack(c.h, ifKind<Kind::FrameArrive>(&arriveCb), &c); }},
    {"SetOutTriggerCallBackWithPreview",
     [](Ctx& c) {
         return QN_Usb2SetOutTriggerCallBackWithPreview(c.h, ifKind<Kind::TriggerWithPreview>(&triggerCb), &c);
     }},
    {"DetectNoisePixel", [](Ctx& c) { return QN_Usb2DetectNoisePixel(c.h); }},
    {"SetOutTriggerCallBack",
     [](Ctx& c) { return QN_Usb2SetOutTriggerCallBack(c.h, ifKind<Kind::TriggerPoller>(&triggerCb), &c); }},
    {"SetADMCallBackFunction",
     [](Ctx& c) { return QN_Usb2SetADMCallBackFunction(c.h, ifKind<Kind::Motion>(&motionCb), &c.result); }},
    {"SetAutoMotionDetect",
     [](Ctx& c) { return QN_Usb2SetAutoMotionDetect(c.h, 0, 0, int32_t(kWidth), int32_t(kHeight), 1000, 255, 1); }},
    {"DoAutoMotionDetect", [](Ctx& c) { return QN_Usb2DoAutoMotionDetect(c.h, c.kind == Kind::Motion); }},
    {"SetMask", [](Ctx& c) { return QN_Usb2SetMask(c.h, c.kind == Kind::Mask); }},
    {"SetMaskCallBack", [](Ctx& c) { return QN_Usb2SetMaskCallBack(c.h, ifKind<Kind::Mask>(&maskCb), &c); }},
    {"BitOperation",
     [](Ctx& c) {
         uint32_t answer = 0;
         return QN_Usb2BitOperation(c.h, 0, &answer);
     }},
};
// The table must hold 54 entries; adding or removing an export without updating the count fails
// the build.
static_assert(std::size(kExports) == 54, "every export of the interface");

// The first call of the callback runs the table; later and nested calls
// return at once.
void runTable() {
    Ctx& c = *gCtx;
    // exchange marks the start atomically. The first caller runs the table; a callback fired
    // again, on any thread or from within a table call, returns at once.
    if (c.started.exchange(true)) return;
    for (const Export& e : kExports) {
        // Set before each call, so a hang names the export that did not return.
        c.current = e.name;
        c.answers.emplace_back(e.name, e.call(c));
    }
    // Stored after all the answers, so the test thread, which reads answers only after seeing
    // done, finds them complete.
    c.done = true;
}

void frameCb(unsigned char*, void*) { runTable(); }
void arriveCb(void*) { runTable(); }
void maskCb(void* painter, void*) {
    // Text too: the font database must be there for it.
    static_cast<QPainter*>(painter)->drawText(2, 12, QStringLiteral("mask"));
    // The table runs after the drawing, while the painter is still in use by the caller.
    runTable();
}
void awbCb(uint32_t*) { runTable(); }
void aeCb(uint32_t*) { runTable(); }
void motionCb(uint32_t*) { runTable(); }
void triggerCb(uint32_t*, void*) { runTable(); }

struct Case {
    const char* name;
    Kind kind;
};

class CallbackReentry : public ::testing::TestWithParam<Case> {
protected:
    // A simulated camera in slot 0. Its directory is handed to the library through QN_CAMERA_DIR.
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    Ctx ctx;

    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        ctx.dir = sim.dir();
        ctx.kind = GetParam().kind;
        ctx.cap.Width = kWidth;
        ctx.cap.Height = kHeight;
        // Capture at 64x48 with exposure 100 and gain 16 on each channel, with raw as the capture
        // buffer.
        ctx.cap.Exposure = 100;
        ctx.cap.Gain[0] = ctx.cap.Gain[1] = ctx.cap.Gain[2] = 16;
        ctx.cap.Buffer = ctx.raw.data();
        // Set before Init, so a callback fired during any call sees the context.
        gCtx = &ctx;
        uint32_t ordinal = 0;
        ASSERT_EQ(QN_Usb2Init("reentry", &ordinal, &ctx.cap, &ctx.h), QN_STATUS_OK);
    }
    void TearDown() override {
        // Uninit runs only when Init produced a handle.
        if (ctx.h) {
            EXPECT_EQ(QN_Usb2Uninit(&ctx.h), QN_STATUS_OK);
        }
        gCtx = nullptr;
        ::unsetenv("QN_CAMERA_DIR");
    }

    // Registers the case's callback. Mask also turns masking on, and Motion turns detection on
    // with the whole frame as its area.
    void registerKind() {
        CameraHandle h = ctx.h;
        switch (ctx.kind) {
            case Kind::Frame:
                ASSERT_EQ(QN_Usb2SetFrameCallBack(h, &frameCb, &ctx), 0);
                break;
            case Kind::FrameArrive:
                ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(h, &arriveCb, &ctx), 0);
                break;
            case Kind::Mask:
                ASSERT_EQ(QN_Usb2SetMaskCallBack(h, &maskCb, &ctx), 0);
                ASSERT_EQ(QN_Usb2SetMask(h, 1), 0);
                break;
            case Kind::WhiteBalance:
                ASSERT_EQ(QN_Usb2AWB(h, 1, 0, 0, 0, &awbCb, &ctx.result), 0);
                break;
            case Kind::Exposure:
                ASSERT_EQ(QN_Usb2AutoExposure(h, 1, 128, &aeCb, &ctx.result), 0);
                break;
            case Kind::Motion:
                ASSERT_EQ(QN_Usb2SetADMCallBackFunction(h, &motionCb, &ctx.result), 0);
                ASSERT_EQ(QN_Usb2SetAutoMotionDetect(h, 0, 0, int32_t(kWidth), int32_t(kHeight), 1000, 255, 1), 0);
                ASSERT_EQ(QN_Usb2DoAutoMotionDetect(h, 1), 0);
                break;
            case Kind::TriggerWithPreview:
                ASSERT_EQ(QN_Usb2SetOutTriggerCallBackWithPreview(h, &triggerCb, &ctx), 0);
                break;
            case Kind::TriggerPoller:
                ASSERT_EQ(QN_Usb2SetOutTriggerCallBack(h, &triggerCb, &ctx), 0);
                break;
        }
    }
};

TEST_P(CallbackReentry, EveryExportFromTheCallbackThenAPromptStop) {
    // A new preview starts with the controllers idle: they start after it.
    const bool controller = ctx.kind == Kind::WhiteBalance || ctx.kind == Kind::Exposure;
    if (!controller) registerKind();
    // TriggerPoller runs without a preview of its own.
    const bool preview = ctx.kind != Kind::TriggerPoller;
    if (preview) {
        ASSERT_EQ(QN_Usb2Start(ctx.h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    }
    if (controller) registerKind();
    // The 60-second limit leaves room for slow builds. done becomes true only once the whole table
    // has finished.
    const auto deadline = Clock::now() + 60s;
    while (!ctx.done && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // _exit skips destructors and gtest teardown, which would call Stop or Uninit against the hung
    // callback. The message says whether the table began at all.
    if (!ctx.done) {
        // The process cannot be torn down around a callback that hangs.
        std::fprintf(stderr, "callback %s: %s never returned\n", ctx.started ? "hung" : "never ran",
                     ctx.current.load());
        std::fflush(stderr);
        ::_exit(1);
    }

    // Only Stop, Pause and Uninit must be refused from a callback. Every other export only has to
    // return without hanging or aborting.
    for (const auto& [name, status] : ctx.answers) {
        const std::string_view n = name;
        if (n == "Stop" || n == "Pause" || n == "Uninit") {
            EXPECT_EQ(status, QN_STATUS_REFUSED) << name << " from the callback";
        }
    }

    // Timing starts after the table, so only the stop itself is held to kStopBound.
    const auto t0 = Clock::now();
    if (preview) {
        EXPECT_EQ(QN_Usb2Stop(ctx.h), QN_STATUS_OK);
    } else {
        QN_Usb2Stop(ctx.h);  // the table's Start made one
        // Clears the poller callback this case registered, and expects that to succeed.
        EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(ctx.h, nullptr, nullptr), QN_STATUS_OK);
    }
    EXPECT_LT(Clock::now() - t0, kStopBound);
}

// Test names come from Case::name, e.g.
// EveryKind/CallbackReentry.EveryExportFromTheCallbackThenAPromptStop/Mask.
INSTANTIATE_TEST_SUITE_P(EveryKind, CallbackReentry,
                         ::testing::Values(Case{"Frame", Kind::Frame}, Case{"FrameArrive", Kind::FrameArrive},
                                           Case{"Mask", Kind::Mask}, Case{"WhiteBalance", Kind::WhiteBalance},
                                           Case{"Exposure", Kind::Exposure}, Case{"Motion", Kind::Motion},
                                           Case{"TriggerWithPreview", Kind::TriggerWithPreview},
                                           Case{"TriggerPoller", Kind::TriggerPoller}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A GUI application (offscreen), not a widgets one: the preview runs
// headless, and the mask callback can draw text.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application is built before the tests run, so the offscreen platform and the font
    // database exist when the mask callback draws. setenv with overwrite 0 keeps any platform
    // already chosen.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
