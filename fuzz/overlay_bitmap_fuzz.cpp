// Any bytes as the bitmap file handed to QN_Usb2SetOverlay: the check the
// export makes before it answers, and the load the preview makes to draw it.
// They must agree, and nothing over the overlay's limits may be loaded.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "preview/overlay_renderer.h"

using tarn::preview::OverlayRenderer;

namespace {

// One file, rewritten for every input, in a folder of its own in memory
// (kept to the end of the process: the exit handler still needs its name).
const std::string& scratchFile() {
    static const std::string* path = [] {
        char pattern[] = "/dev/shm/overlay_bitmap_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        auto* made = new std::string(std::string(pattern) + "/overlay.bmp");
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(scratchFile()).parent_path()); });
        return made;
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::close(fd) != 0) std::abort();

    const OverlayRenderer::FileCheck check = OverlayRenderer::check(path);
    if (size > OverlayRenderer::kMaxFileBytes && check != OverlayRenderer::FileCheck::TooLarge) std::abort();
    OverlayRenderer renderer;
    const bool shown = renderer.show(path, {3, 2}, OverlayRenderer::kNoColour, true);
    if (shown != (check == OverlayRenderer::FileCheck::Drawable)) std::abort();
    return 0;
}
