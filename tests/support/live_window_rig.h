#pragma once
// The main frame with the live-video window kind against an in-process
// camera, as `tarnapp --simulate` builds it. A test that needs more of the
// window (an image opener, say) gives its own factory.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "camera/camera_session.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "support/sim_options.h"
#include "video/video_frame.h"

namespace tarn::test {

class LiveWindowRig {
public:
    using Factory = std::function<app::VideoFrame*(app::MainFrame&)>;

    explicit LiveWindowRig(Factory factory = {}, bool unthrottled = false) : sim(simSlots({{.slot = 0}}, unthrottled)) {
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        video.setFactory([factory = std::move(factory)](app::MainFrame& f, const QString&) -> QWidget* {
            return factory ? factory(f) : new app::VideoFrame(f);
        });
        frame = std::make_unique<app::MainFrame>(language);
        frame->create();
        frame->setTemplates({&video});
        frame->setGeometry(100, 80, 1000, 760);
        frame->show();
    }
    ~LiveWindowRig() {
        frame.reset();
        qunsetenv("QN_CAMERA_DIR");
    }
    LiveWindowRig(const LiveWindowRig&) = delete;
    LiveWindowRig& operator=(const LiveWindowRig&) = delete;

    // "&Connect": the camera opens and the live window shows it.
    app::VideoFrame* connect() {
        frame->commands().run(app::cmd::Connect);
        return window();
    }
    app::VideoFrame* window() const { return dynamic_cast<app::VideoFrame*>(frame->activeChildWidget()); }
    app::CameraSession& camera() const { return frame->camera(); }
    app::CommandTable& table() const { return *window()->commands(); }
    // The live window's command, else the main frame's.
    bool run(int id) { return window()->commands()->run(id) || frame->commands().run(id); }
    // Where the library shows the live picture.
    ViewWin viewWin() const {
        ViewWin v{};
        QN_Usb2GetViewWin(camera().handle(), &v);
        return v;
    }

    sim::Simulator sim;
    app::LanguageSwitch language{QStringList{}};
    app::DocumentTemplate video{app::cmd::VideoTemplate, "\nVideo\nVideo"};
    std::unique_ptr<app::MainFrame> frame;
};

}  // namespace tarn::test
