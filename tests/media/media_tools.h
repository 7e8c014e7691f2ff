#pragma once
// Test helpers: the output of ffprobe and ffmpeg, the outside readers of
// the video files.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarn::test {

// Standard output of a shell command (its standard error goes where the
// command line sends it).
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// ffprobe's view of the first video stream, frames counted by decoding:
// keys width, height, pix_fmt, nb_read_frames, r_frame_rate, codec_name.
inline std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::istringstream in(
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=width,height,pix_fmt,nb_read_frames,r_frame_rate,codec_name -of default=nw=1 " +
            quoted(path) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

// Each frame's presentation time as ffprobe reads it, in the stream's time
// base tbNum / tbDen; frames whose time is unknown have none.
struct FrameTimes {
    std::vector<int64_t> pts;
    int64_t tbNum = 0, tbDen = 1;
    // Frame j's time in nanoseconds, and one tick of the time base.
    double ns(size_t j) const { return double(pts[j]) * 1e9 * double(tbNum) / double(tbDen); }
    double tickNs() const { return 1e9 * double(tbNum) / double(tbDen); }
};

inline FrameTimes frameTimes(const std::string& path) {
    FrameTimes t;
    std::istringstream in(
        run("ffprobe -v error -select_streams v:0 -show_entries stream=time_base:frame=pts -of csv=p=0 " +
            quoted(path) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ',') line.pop_back();
        if (line.empty()) continue;
        if (auto slash = line.find('/'); slash != std::string::npos) {
            t.tbNum = std::stoll(line.substr(0, slash));
            t.tbDen = std::stoll(line.substr(slash + 1));
        } else if (line != "N/A") {
            t.pts.push_back(std::stoll(line));
        }
    }
    return t;
}

// The frames as ffmpeg decodes them, each once (no frame repeated to fill a
// constant rate): top-down BGR rows, packed. messages gets everything ffmpeg
// reports at level "error" and above.
inline std::string decode(const std::string& path, std::string& messages) {
    const std::string log = path + ".log";
    std::string pixels = run("ffmpeg -nostdin -v error -i " + quoted(path) +
                             " -vsync passthrough -enc_time_base -1 -f rawvideo -pix_fmt bgr24 - 2>" + quoted(log));
    messages = run("cat " + quoted(log));
    std::filesystem::remove(log);
    return pixels;
}

// What ffmpeg reports at level "error" and above when it decodes every frame.
// The encoder keeps the file's time base: from a few large frames ffmpeg may
// guess a standard rate near the real one (120 for 125 fps) and then reports
// timestamps that collide, though every frame decodes.
inline std::string decodeErrors(const std::string& path) {
    return run("ffmpeg -nostdin -v error -i " + quoted(path) + " -enc_time_base -1 -f null - 2>&1");
}

}  // namespace tarn::test
