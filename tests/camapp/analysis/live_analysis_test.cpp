// The live window's "&Analysis" menu, driven through its commands, keys and
// the mouse, with every figure held against the pictures the library
// delivers (caught by a frame callback) and against its own statistics.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/analysis_command_ids.h"
#include "analysis/histogram_dock.h"
#include "analysis/live_analysis.h"
#include "camera/camera_session.h"
#include "support/live_window_rig.h"
#include "support/temp_home.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

// The last pictures delivered, by sequence number, bottom-up BGR as the
// frame callback receives them.
struct Delivered {
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> bgr;
        // Blue, green, red at (x, y) counted from the top row.
        std::array<int, 3> at(int x, int y) const {
            const unsigned char* p = bgr.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3;
            return {p[0], p[1], p[2]};
        }
    };
    CameraHandle handle = nullptr;
    std::mutex mutex;
    std::map<uint64_t, Picture> pictures;

    static void onFrame(unsigned char* rgb, void* user) {
        auto* self = static_cast<Delivered*>(user);
        QN_FrameInfo info{};
        info.StructSize = sizeof(info);
        if (QN_Usb2GetFrameInfo(self->handle, &info) != QN_STATUS_OK) return;
        Picture p{int(info.Width), int(info.Height), {}};
        p.bgr.assign(rgb, rgb + size_t(info.Width) * info.Height * 3);
        const std::lock_guard g(self->mutex);
        self->pictures[info.Sequence] = std::move(p);
        while (self->pictures.size() > 6) self->pictures.erase(self->pictures.begin());
    }
    bool find(uint64_t sequence, Picture& out) {
        const std::lock_guard g(mutex);
        auto it = pictures.find(sequence);
        if (it == pictures.end()) return false;
        out = it->second;
        return true;
    }
};

struct Rig : tarn::test::LiveWindowRig {
    Rig() : LiveWindowRig({}, true) {
        live = connect();
        if (live == nullptr) return;
        delivered.handle = camera().handle();
        camera().setFrameCallback(&Delivered::onFrame, &delivered);
    }
    ~Rig() {
        if (camera().handle()) camera().setFrameCallback(nullptr, nullptr);
    }
    LiveAnalysis& analysis() const { return live->analysis(); }
    VideoFrame* live = nullptr;
    Delivered delivered;
};

QN_FrameStats sdkStats(CameraHandle h, int32_t* status = nullptr) {
    QN_FrameStats s{};
    s.StructSize = sizeof(s);
    const int32_t st = QN_Usb2GetFrameStats(h, &s);
    if (status) *status = st;
    return s;
}

// Lets frames flow and the docks refresh until found() holds (15 s at most).
template <class Found>
bool shownFrame(Rig& rig, Found found) {
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        rig.analysis().refresh();
        if (found()) return true;
    }
    return false;
}

}  // namespace

class LiveAnalysisTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void histogramDockShowsTheFramesStatistics() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(rig.camera().live());
        HistogramDock* dock = rig.analysis().histogram();
        QVERIFY(dock->isHidden());
        QVERIFY(rig.run(cmd::Histogram));
        QVERIFY(!dock->isHidden());
        QVERIFY(rig.table().isChecked(cmd::Histogram));

        // The dock's curves are those of a picture the frame callback saw.
        Delivered::Picture picture;
        QVERIFY(shownFrame(rig, [&] { return rig.delivered.find(dock->sequence(), picture); }));
        std::array<std::array<uint32_t, 256>, 3> counted{};
        for (size_t i = 0; i < picture.bgr.size(); ++i) ++counted[i % 3][picture.bgr[i]];
        for (size_t c = 0; c < 3; ++c) QVERIFY2(dock->curves()[c] == counted[c], qPrintable(dock->channelName(int(c))));
        QCOMPARE(dock->channelName(0), QStringLiteral("Blue"));

        // Its shares at 0 and 255 follow the counts.
        const QStringList lines = dock->sharesText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        const double total = double(picture.width) * picture.height;
        for (int c = 0; c < 3; ++c) {
            const auto m = QRegularExpression(QStringLiteral("([0-9.]+)% at 0, ([0-9.]+)% at 255")).match(lines[c]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[c]));
            QVERIFY(qAbs(m.captured(1).toDouble() - 100.0 * counted[size_t(c)][0] / total) < 0.006);
            QVERIFY(qAbs(m.captured(2).toDouble() - 100.0 * counted[size_t(c)][255] / total) < 0.006);
        }

        // Paused, the dock and the library describe the same frame, the raw
        // data too once the switch is turned.
        QVERIFY(rig.run(cmd::PauseVideo));
        rig.analysis().refresh();
        QN_FrameStats sdk = sdkStats(rig.camera().handle());
        QCOMPARE(dock->sequence(), sdk.Sequence);
        for (size_t c = 0; c < 3; ++c)
            QVERIFY(std::equal(dock->curves()[c].begin(), dock->curves()[c].end(), sdk.Histogram[c]));
        dock->sourceBox()->setCurrentIndex(HistogramDock::Raw);
        QCOMPARE(dock->channelName(0), QStringLiteral("Red"));
        for (size_t c = 0; c < 3; ++c)
            QVERIFY(std::equal(dock->curves()[c].begin(), dock->curves()[c].end(), sdk.RawHistogram[c]));

        // Closed, it costs nothing: the library measures no more.
        QVERIFY(rig.run(cmd::Histogram));
        QVERIFY(dock->isHidden());
        int32_t status = 0;
        sdkStats(rig.camera().handle(), &status);
        QCOMPARE(status, 255);
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(LiveAnalysisTest)
#include "live_analysis_test.moc"
