#pragma once
// What a preview session needs from whatever shows its frames: a Qt widget,
// or nothing at all in a program without a GUI.
#include <cstdint>

#include "imaging/bitmap/bitmap_info_header.h"

namespace tarn::engine {

struct ClientSize {
    int32_t width = 0;
    int32_t height = 0;
};

enum class RegionController { WhiteBalance, Exposure };

class PreviewDisplay {
public:
    virtual ~PreviewDisplay() = default;
    // Display thread: the live frame (header describes rgb) is ready; scale
    // it for showing. rgb is valid only during the call. Must not wait for
    // the GUI thread.
    virtual void drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) = 0;
    // Capture thread, after every fetched frame (the overlay follows the
    // window). Must not wait for the GUI thread.
    virtual void frameFetched() {}
    // Any thread: the size frames are shown at (the preview snapshot's size).
    virtual ClientSize clientSize() const = 0;
    // Capture thread: a region controller finished, so its selection mode
    // ends. Must not wait for the GUI thread.
    virtual void regionControllerFinished(RegionController) {}
};

}  // namespace tarn::engine
