#pragma once
// The commands of tarncam that run a headless live preview.
namespace tarncam {

// record N [-o PREFIX] [window options]: N preview frames as PREFIX0001.bmp ...
int commandRecord(int argc, char** argv);
// timelapse --interval S --count N -o FILE [window options]: one shot every
// S seconds on a fixed schedule, as pictures FILE0001.png ... (.bmp, .png,
// .tif) or one video file (.avi, .mkv, .mp4), with the sidecar.
int commandTimeLapse(int argc, char** argv);
// watch [--seconds S] [--stats]: frame rate and trigger level once a second,
// with --stats also the focus score and the shares of clipped pixels.
int commandWatch(int argc, char** argv);
// bench [--seconds S] [--clear-view] [--all-steps]: frames per second of the
// live pipeline at 2048 x 1536, 1024 x 768 and 640 x 480.
int commandBench(int argc, char** argv);

}  // namespace tarncam
