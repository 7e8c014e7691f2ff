/*
 * Integer ids name each command of the image window. The command table registers and looks up
 * actions by these ids, as ImageAnalysis does with Histogram, LineProfile and ScaleBar.
 * ImageTemplate is the 133 the heading gives for the menu and toolbar. The values are not listed
 * in numeric order, so check the whole list before choosing a value for a new id.
 */
#pragma once
// Command ids of the image window (menu 133, toolbar 133).
namespace tarn::app::imgcmd {

inline constexpr int Open = 57601;
inline constexpr int Close = 57602;
inline constexpr int Save = 57603;
inline constexpr int SaveAs = 57604;
inline constexpr int PrintSetup = 57606;
inline constexpr int Print = 57607;
inline constexpr int PrintDirect = 57608;
inline constexpr int PrintPreview = 57609;
// RecentFirst and RecentLast bound an inclusive span of four ids, 57616 to 57619. No other command
// here takes a value inside it.
inline constexpr int RecentFirst = 57616;
inline constexpr int RecentLast = 57619;
inline constexpr int Exit = 57665;
inline constexpr int Copy = 57634;
inline constexpr int Paste = 57637;
inline constexpr int Undo = 57643;
inline constexpr int Redo = 57644;
inline constexpr int Cascade = 57650;
inline constexpr int Tile = 57651;
inline constexpr int ShowToolBar = 59392;
inline constexpr int ShowStatusBar = 59393;

inline constexpr int Flip = 32812;
inline constexpr int Lighten = 32813;
inline constexpr int Darken = 32814;
inline constexpr int LessContrast = 32815;
inline constexpr int MoreContrast = 32816;
inline constexpr int Edge = 32817;
inline constexpr int Mirror = 32819;
inline constexpr int Negative = 32820;
inline constexpr int Gray = 32822;
inline constexpr int ShowVideoWindow = 32823;
inline constexpr int Crop = 32830;
inline constexpr int SelectArea = 32831;
inline constexpr int NormalSelect = 32832;
inline constexpr int ZoomIn = 32834;
inline constexpr int ZoomOut = 32835;
inline constexpr int LoadImageForProcess = 32785;
inline constexpr int CloseAllNoSave = 32856;
// Histogram, LineProfile and ScaleBar are consecutive, 33221 to 33223. ImageAnalysis adds them to
// the table and to its menu in that order.
inline constexpr int Histogram = 33221;
inline constexpr int LineProfile = 33222;
inline constexpr int ScaleBar = 33223;
inline constexpr int SaveAllAndClose = 32857;

inline constexpr int ImageTemplate = 133;

}  // namespace tarn::app::imgcmd
