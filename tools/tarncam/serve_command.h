#pragma once
// tarncam serve: the camera as a PipeWire camera node and an RTSP stream.
namespace tarncam {

// serve [--pipewire] [--rtsp [ADDR:]PORT] [--user U --password-file F]
//       [--no-auth] [--mjpeg] [--seconds S] [window options]
int commandServe(int argc, char** argv);
extern const char* const kServeUsage;

}  // namespace tarncam
