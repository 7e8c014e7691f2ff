/*
 * Holds the command line's help as a table of per-command synopses and prints either all of it or
 * one command's part. printUsage writes a fixed header, then each table row in order, the serve
 * synopsis when built with TARNCAM_SERVE, the shared window-options block and the global options
 * with the exit statuses. printCommandUsage scans the same table for every row whose name matches,
 * so a command listed twice, such as record, prints both forms, the later one led by "   or:". It
 * then adds the window-options block for the commands that take those options.
 */
#include "help_text.h"

#ifdef TARNCAM_SERVE
#include "serve_command.h"
#endif

namespace tarncam {

namespace {

// One row of the help table: the name is matched exactly against the command word, and the usage
// text is printed as it stands, ending in its own newline.
struct CommandHelp {
    std::string_view name;
    const char* usage;  // the command's synopsis and what it does
};

// Printed once at the end of the full help and after the usage of each command that takes window
// options, so it is kept out of the rows themselves.
constexpr const char* kWindowOptions =
    "Window options (grab, record, timelapse, serve):\n"
    "  --width N            sensor window width (default 2048)\n"
    "  --height N           sensor window height (default 1536)\n"
    "  --x N, --y N         sensor column and row of the window's corner (default 0)\n"
    "  --decimation F       keep every F-th sample each way: 1, 2, 4 or 8 (default 1)\n"
    "  --exposure N         exposure in camera units (default 500)\n"
    "  --gain R,G,B         red, green and blue gains, each 0..63 (default 35,25,50)\n"
    "  --transpose          deliver the frame transposed\n"
    "  --blue-first         colour phase: blue and red of the mosaic exchanged\n"
    "  --clear-view         high-quality colour conversion (colour files)\n"
    "The defaults are the values of tarncam controls: what tarncam set stored\n"
    "for the camera, else the ones above.\n";

// The order of the rows is the order of the full help. A name may appear in more than one row, and
// printCommandUsage prints every row that matches, so a command missing from this table is
// reported as unknown.
constexpr CommandHelp kCommands[] = {
    {"list",
     "list [--json]\n"
     "      The cameras attached now, free or in use, with their serials; --json:\n"
     "      a JSON array of {\"ordinal\", \"serial\", \"in_use\"}.\n"},
    {"serial",
     "serial\n"
     "      The serial text of the first free camera (or of --serial S).\n"},
    {"grab",
     "grab [-o FILE] [--format F] [--average N] [--external] [window options]\n"
     "      One frame into a file whose format comes from the name's extension:\n"
     "        .png          colour picture, 8 bits per channel\n"
     "        .jpg, .jpeg   colour picture, JPEG (quality about 90)\n"
     "        .bmp          colour picture, 24-bit BMP\n"
     "        .tif, .tiff   colour picture, 16 bits per channel: the average of\n"
     "                      --average N frames (1 .. 257, default 1)\n"
     "        .dng          the raw colour mosaic as an 8-bit DNG for raw converters\n"
     "        .raw          the raw colour mosaic, one byte per sample, rows of the\n"
     "                      frame, no header\n"
     "      Another extension is refused unless --format names the format.\n"
     "        -o, --output FILE  where the frame goes (default frame.raw); - for\n"
     "                           standard output, with --format\n"
     "        --format F         png, jpg, bmp, tif, dng or raw, whatever the name\n"
     "        --average N        frames averaged into a .tif (1 .. 257)\n"
     "        --external         wait for the camera's external trigger (.raw, .dng)\n"
     "        --timeout MS       response time-out for --external (default 2000)\n"
     "      A regular file is written as FILE.part and renamed over FILE, so no\n"
     "      reader sees half a picture; a FIFO, a device or a symbolic link's\n"
     "      target is written as it is. A failed write exits with status 1.\n"},
    {"record",
     "record N [-o FILE] [window options]\n"
     "      N live frames into one video file, its format from the name:\n"
     "      FILE.avi (uncompressed), FILE.mkv (FFV1, lossless), FILE.mp4 (H.264),\n"
     "      each with FILE.EXT.frames.csv (one line per frame); or as PREFIX0001.bmp\n"
     "      ... for any other name (-o PREFIX, default frame). Ctrl+C ends a\n"
     "      recording and keeps what it took; exit status 4 when a write fails\n"
     "      (full disk, lost drive).\n"},
    {"record",
     "record --on-motion --pre S --post S -o FILE [--append] [--events N]\n"
     "       [--seconds S] [--motion-region X,Y,W,H] [window options]\n"
     "      With motion in the region (raw window columns and rows; default all):\n"
     "      the S seconds before, then the frames until S seconds pass without\n"
     "      motion, each event into FILE0001.mkv ... (--append: all into FILE),\n"
     "      each with its sidecar; ends after N events, S seconds or Ctrl+C.\n"},
    {"timelapse",
     "timelapse --interval S --count N -o FILE [window options]\n"
     "      N shots S seconds apart on a fixed schedule (no drift): FILE.png gives\n"
     "      FILE0001.png ... (.bmp, .png, .tif), FILE.avi/.mkv/.mp4 one video;\n"
     "      with FILE.EXT.frames.csv (missed shots marked dropped); Ctrl+C keeps the\n"
     "      shots.\n"},
    {"watch",
     "watch [--seconds S] [--stats]\n"
     "      Frame rate and trigger input once a second, for S seconds (default\n"
     "      until Ctrl+C); --stats adds the focus score and the shares of pixels\n"
     "      at 0 and 255.\n"},
    {"bench",
     "bench [--seconds S] [--clear-view] [--all-steps]\n"
     "      Frames per second of the live pipeline at 2048 x 1536, 1024 x 768 and\n"
     "      640 x 480, S seconds each (default 3); --all-steps turns every\n"
     "      processing step on.\n"},
    {"monitor",
     "monitor\n"
     "      Cameras plugged in and out as it happens, one line each: time, arrived\n"
     "      or removed, serial; until Ctrl+C.\n"},
    {"controls",
     "controls [--json]\n"
     "      Every control of the camera with its type, range, step, default and\n"
     "      current value, as tarncam set keeps them for the camera's serial in\n"
     "      $XDG_CONFIG_HOME/tarn/tarncam/SERIAL.conf (~/.config when unset).\n"},
    {"get",
     "get NAME ... [--json]\n"
     "      The current values of the named controls, as NAME=VALUE lines.\n"},
    {"set",
     "set NAME=VALUE ...\n"
     "      Stores the values for the camera; every later command uses them unless\n"
     "      its options say otherwise. VALUE default removes a stored value. All\n"
     "      are checked before any is stored.\n"},
};

// Decides which commands get the window-options block after their usage; serve is handled on its
// own in printCommandUsage, so any other command that comes to take those options must be named
// here.
bool hasWindowOptions(std::string_view name) { return name == "grab" || name == "record" || name == "timelapse"; }

}  // namespace

void printUsage(std::FILE* to) {
    std::fputs(
        "usage: tarncam [--serial S] COMMAND [OPTIONS]\n"
        "       tarncam COMMAND --help | tarncam --help | tarncam --version\n"
        "Drives ORVEL ZAD USB 2.0 cameras from the command line.\n"
        "\n"
        "Commands:\n",
        to);
    // Each usage already ends in a newline and "%s\n" adds one more, so the entries are separated
    // by blank lines; the two-space prefix indents only the first line of each row.
    for (const CommandHelp& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
#ifdef TARNCAM_SERVE
    // Printed as it stands, with no indent added, unlike the table rows.
    std::fprintf(to, "%s\n", kServeUsage);
#endif
    std::fputs(kWindowOptions, to);
    std::fputs(
        "\n"
        "Options:\n"
        "  --serial S           take the camera with the serial text S (see list)\n"
        "                       instead of the first free one\n"
        "  -h, --help           print this help, or a command's with COMMAND --help\n"
        "  --version            print the version\n"
        "\n"
        "The camera is taken over USB, or from the simulator folder named by the\n"
        "environment variable QN_CAMERA_DIR (see camsim --help).\n"
        "Exit status: 0 done, 1 failed, 2 bad command line, 4 a recording's write\n"
        "failed, 130 ended by Ctrl+C.\n",
        to);
}

// Returns true once at least one row (or serve, when built in) was printed; callers use false to
// report an unknown command.
bool printCommandUsage(std::string_view command, std::FILE* to) {
#ifdef TARNCAM_SERVE
    if (command == "serve") {
        // Drops the first two characters of kServeUsage, which the full help prints as they are,
        // so the synopsis follows "usage: tarncam" in the same way as a table row.
        std::fprintf(to, "usage: tarncam [--serial S] %s\n%s", kServeUsage + 2, kWindowOptions);
        return true;
    }
#endif
    // Set after the first match so that every later match for the same name is led by "   or:",
    // which has the same width as "usage:" and lines the synopses up.
    bool found = false;
    for (const CommandHelp& c : kCommands) {
        if (c.name != command) continue;
        std::fprintf(to, "%s tarncam [--serial S] %s", found ? "   or:" : "usage:", c.usage);
        found = true;
    }
    // The block follows only after a match, so an unknown command prints nothing at all.
    if (found && hasWindowOptions(command)) std::fprintf(to, "\n%s", kWindowOptions);
    return found;
}

}  // namespace tarncam
