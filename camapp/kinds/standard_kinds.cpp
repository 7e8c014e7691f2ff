/*
 * Maps each window template command to a factory: a video window that can open its captured RGB
 * buffers as image windows, or an image window opened from a path.
 */
#include "kinds/standard_kinds.h"

#include "image/image_frame.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "video/video_frame.h"

namespace tarn::app {

WindowKinds standardWindowKinds() {
    WindowKinds kinds;
    kinds.add(cmd::VideoTemplate, [](MainFrame& frame, const QString&) {
        auto* video = new VideoFrame(frame);
        // Still captures open image windows.
        video->setImageOpener(
            [&frame](const unsigned char* rgb, int width, int height, int stride, const QString& title, int ppm) {
                return ImageFrame::openFromRgbBuffer(frame, rgb, width, height, stride, title, ppm) != nullptr;
            });
        return video;
    });
    kinds.add(cmd::ImageTemplate,
              [](MainFrame& frame, const QString& path) -> QWidget* { return ImageFrame::open(frame, path); });
    return kinds;
}

}  // namespace tarn::app
