#pragma once

class QComboBox;
class QWidget;

namespace tarn::app {

class CameraSession;
class MainFrame;
class ParamSetModel;

// Where the settings dialogs meet the commands that open them. The live
// window fills in the main frame's "Control &Panel" and "&Select White
// Point..." while it exists (it owns the named sets that "Save Param" adds
// to), and runs "Adjust Gamma &Value" itself.
class SettingsCommands {
public:
    // sets and userSetBox belong to the live window; uninstall() before they go.
    static void install(MainFrame& frame, ParamSetModel& sets, QComboBox* userSetBox);
    static void uninstall(MainFrame& frame);

    // The control panel, modal; changes stay whichever way it closes.
    static void controlPanel(MainFrame& frame, ParamSetModel& sets, QComboBox* userSetBox);
    // The white-point dialog, then both result callbacks registered with the
    // targets in force, whatever the dialog returned.
    static void selectWhitePoint(MainFrame& frame);
    // Gamma-value mode on: switches it off. Off: the gamma dialog.
    static void adjustGammaValue(CameraSession& camera, QWidget* parent);
};

}  // namespace tarn::app
