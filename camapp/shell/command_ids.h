/*
 * Numeric ids shared by the menus, toolbars, accelerators and command tables, grouped by the
 * object that handles them. The application object registers File, Load, Close-all and About
 * commands under these ids, and the main frame runs the language commands at start-up. The ids
 * must stay unique, because a command table looks commands up by these numbers.
 */
#pragma once
// Numeric command ids of the menus, toolbars and accelerators.
namespace tarn::app::cmd {

// Menu 128 and the main frame.
inline constexpr int Connect = 32784;
// initInstance picks one of these three from the stored language choice and runs it through the
// frame's commands.
inline constexpr int LanguageEnglish = 32825;
inline constexpr int LanguageDefault = 32826;
inline constexpr int LanguageChinese = 32827;
inline constexpr int ControlPanel = 32796;
inline constexpr int AutoWhiteBalance = 32802;
inline constexpr int AutoExposure = 32847;
inline constexpr int AutoExposureContinuous = 32879;
inline constexpr int SelectWhitePoint = 32877;
inline constexpr int SharpPreview = 32888;
inline constexpr int MeanPreview = 32889;
inline constexpr int BlurPreview = 32890;
inline constexpr int EdgeDetect = 32891;
inline constexpr int EmbossPreview = 32892;
inline constexpr int DetectNoise = 32893;
inline constexpr int RemovalNoise = 32894;
inline constexpr int FullScreen = 32876;
inline constexpr int NewWindow = 57648;
inline constexpr int FilterFrame = 32799;
inline constexpr int Frames = 32800;
inline constexpr int SaveToAvi = 32895;
inline constexpr int AppExit = 57665;
// The main frame's own File menu: the recent image files.
inline constexpr int RecentFileFirst = 57616;
// The recent-file range is inclusive: 57616 to 57619 gives four entries.
inline constexpr int RecentFileLast = 57619;

// Application object.
inline constexpr int FileNew = 57600;
// The application registers this id with a handler that shows the file dialog for image files.
inline constexpr int FileOpen = 57601;
inline constexpr int FileSave = 57603;
inline constexpr int FileSaveAs = 57604;
inline constexpr int FilePrintSetup = 57606;
inline constexpr int FilePrint = 57607;
inline constexpr int LoadImageForProcess = 32785;
inline constexpr int CloseAllImagesNoSave = 32856;
inline constexpr int SaveAllAndCloseImages = 32857;
// This is the only command here that gets a prompt through setPrompt.
inline constexpr int About = 57664;
inline constexpr int EditCopy = 57634;
inline constexpr int EditPaste = 57637;
inline constexpr int EditUndo = 57643;
inline constexpr int EditRedo = 57644;
inline constexpr int NextPane = 57680;
inline constexpr int PrevPane = 57681;

// Window kinds (document templates).
inline constexpr int VideoTemplate = 132;
inline constexpr int ImageTemplate = 133;
// The raw-data template is created with an empty description text.
inline constexpr int RawDataTemplate = 140;

}  // namespace tarn::app::cmd
