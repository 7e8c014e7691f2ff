#pragma once
// Command ids of the live window's "&Analysis" menu.
namespace tarn::app::cmd {

inline constexpr int Histogram = 33201;
inline constexpr int ClippingWarning = 33202;
inline constexpr int LineProfile = 33203;
inline constexpr int Focus = 33204;
inline constexpr int ScaleBar = 33205;
inline constexpr int Calibrate = 33206;
inline constexpr int Measure = 33207;
inline constexpr int BurnScaleBar = 33208;

}  // namespace tarn::app::cmd
