#include "settings/settings_commands.h"

#include "camera/camera_session.h"
#include "settings/control_panel.h"
#include "settings/gamma_dialog.h"
#include "settings/save_name_dialog.h"
#include "settings/white_point_dialog.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/main_frame.h"

namespace tarn::app {

void SettingsCommands::install(MainFrame& frame, ParamSetModel& sets, QComboBox* userSetBox) {
    CameraSession& camera = frame.camera();
    frame.commands().setHandler(
        cmd::ControlPanel, [&frame, &sets, userSetBox] { controlPanel(frame, sets, userSetBox); },
        [&camera] { return camera.live(); });
    frame.commands().setHandler(cmd::SelectWhitePoint, [&frame] { selectWhitePoint(frame); });
    frame.updateCommands();
}

void SettingsCommands::uninstall(MainFrame& frame) {
    CameraSession& camera = frame.camera();
    frame.commands().setHandler(cmd::ControlPanel, {}, [&camera] { return camera.live(); });
    // Without the dialog the command still registers the targets in force.
    frame.commands().setHandler(cmd::SelectWhitePoint,
                                [&camera] { camera.registerResultCallbacks(camera.settings().eTarget); });
}

void SettingsCommands::controlPanel(MainFrame& frame, ParamSetModel& sets, QComboBox* userSetBox) {
    CameraSession& camera = frame.camera();
    ControlPanel panel(
        camera.capInfo(), [&camera] { camera.pushPartOfCapInfo(); },
        [&camera, &sets, userSetBox](QWidget* over) {
            const QSize preview = camera.previewSize();
            SaveNameDialog save(SaveNameDialog::valuesFrom(camera.capInfo(), preview.width(), preview.height()), sets,
                                userSetBox, over);
            save.exec();
        },
        &frame);
    panel.exec();
}

void SettingsCommands::selectWhitePoint(MainFrame& frame) {
    CameraSession& camera = frame.camera();
    WhitePointDialog dialog(camera.settings(), &frame);
    dialog.exec();
    camera.registerResultCallbacks(camera.settings().eTarget);
}

void SettingsCommands::adjustGammaValue(CameraSession& camera, QWidget* parent) {
    if (camera.settings().gammaValueOn) {
        camera.setGammaValue(1.0f, false);
        return;
    }
    GammaDialog dialog(
        camera.settings(), [&camera](float g) { camera.showGammaValue(g); }, [&camera] { camera.applyGammaTable(); },
        parent);
    dialog.exec();
}

}  // namespace tarn::app
