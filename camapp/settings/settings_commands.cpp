/*
 * Wires the settings commands into the main frame's command table and runs each dialog modally
 * against the frame's camera session. install() sets the control panel handler, enabled only while
 * the camera is live, and the white-point handler, then refreshes command states. uninstall()
 * empties the control panel handler and leaves white-point selection only registering callbacks.
 */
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
    frame.commands().setHandler(
        cmd::ControlPanel, [&frame, &sets, userSetBox] { controlPanel(frame, sets, userSetBox); },
        [&frame] { return frame.camera().live(); });
    frame.commands().setHandler(cmd::SelectWhitePoint, [&frame] { selectWhitePoint(frame); });
    frame.updateCommands();
}

void SettingsCommands::uninstall(MainFrame& frame) {
    frame.commands().setHandler(cmd::ControlPanel, {}, [&frame] { return frame.camera().live(); });
    // Without the dialog the command still registers the targets in force.
    frame.commands().setHandler(
        cmd::SelectWhitePoint, [&frame] { frame.camera().registerResultCallbacks(frame.camera().settings().eTarget); });
}

void SettingsCommands::controlPanel(MainFrame& frame, ParamSetModel& sets, QComboBox* userSetBox) {
    CameraSession& camera = frame.camera();
    // The save callback receives the widget to parent to, and reads capture info and preview size
    // at the moment of saving.
    ControlPanel panel(
        camera,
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
    const FrameSettings& s = camera.settings();
    WhitePointDialog dialog(WhitePoint{s.colorIndex, s.rTarget, s.gTarget, s.bTarget, s.grayIndex, s.eTarget}, &frame);
    if (dialog.exec() == QDialog::Accepted) camera.setWhitePoint(dialog.chosen());
    // Runs after either outcome, with eTarget read after any change the dialog made.
    camera.registerResultCallbacks(camera.settings().eTarget);
}

void SettingsCommands::adjustGammaValue(CameraSession& camera, QWidget* parent) {
    // Acts as a toggle: with value mode on, the command goes back to 1.0 with the mode off and
    // opens no dialog.
    if (camera.settings().gammaValueOn) {
        camera.setGammaValue(1.0f, false);
        return;
    }
    GammaDialog dialog(
        camera.settings(),
        {[&camera](float g) { camera.previewGamma(g); }, [&camera](float g) { camera.setGammaValue(g, true); },
         [&camera](float g, bool valueOn, bool tableOn) { camera.restoreGamma(g, valueOn, tableOn); }},
        parent);
    dialog.exec();
}

}  // namespace tarn::app
