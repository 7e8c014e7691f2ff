#pragma once
// Command ids of menu 132 and toolbar 132, the live-video window's own.
namespace tarn::app::cmd {

inline constexpr int StartVideo = 32771;
inline constexpr int PauseVideo = 32781;
inline constexpr int StopVideo = 32773;
inline constexpr int DeleteSetting = 32808;
inline constexpr int LoadGammaTable = 32806;
inline constexpr int AdjustGammaValue = 32854;
inline constexpr int BwShow = 32887;
inline constexpr int ClearView = 32874;
inline constexpr int OneFrame = 32845;
inline constexpr int AutoPhotoFlash = 32852;
// Added to menu 132: the raw mosaic into a DNG file.
inline constexpr int SaveRawFrame = 33101;
// Added to menu 132: interval shots and recording on motion.
inline constexpr int TimeLapse = 33102;
inline constexpr int RecordOnMotion = 33103;
// 32786 + index of the capture-size table.
inline constexpr int CaptureSizeFirst = 32786;
inline constexpr int CaptureSizeLast = 32794;
inline constexpr int NoSubSample = 32881;
inline constexpr int SubSample2 = 32886;
inline constexpr int SubSample4 = 32882;
inline constexpr int SubSample8 = 32883;
inline constexpr int Cascade = 57650;
inline constexpr int Tile = 57651;
inline constexpr int ShowToolBar = 59392;
inline constexpr int ShowStatusBar = 59393;
inline constexpr int NewImageWindow = 32824;
inline constexpr int UserSetBox = 32804;
// Buttons of toolbar 132 without a command anywhere: shown disabled. The
// button under the set box (32869) and the place of the preset box (32884)
// give way to the two lists.
inline constexpr int SetBoxButton = 32869;
inline constexpr int ToolbarSpare1 = 32870;
inline constexpr int ToolbarSpare2 = 32871;
inline constexpr int PresetBoxPlace = 32884;
inline constexpr int ToolbarSpare3 = 32885;
inline constexpr int PresetBox = 32822;

}  // namespace tarn::app::cmd
