#pragma once
// The preview of a program without a GUI: the same threads, pause, frame
// rate, callbacks and snapshot, shown nowhere. Its "window" is a rectangle
// that the geometry calls move and size, and at whose size the preview copy
// and the snapshot are made.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/preview_display.h"
#include "engine/preview_host.h"
#include "engine/preview_session.h"

namespace tarn::engine {

class CameraEngine;

class HeadlessPreview final : public PreviewHost, private PreviewDisplay {
public:
    HeadlessPreview(CameraEngine& engine, const ViewWin& view);
    ~HeadlessPreview() override;

    PreviewSession& session() override { return session_; }
    int32_t pause(bool pause) override;
    int32_t setViewWin(const ViewWin& view) override;
    int32_t getViewWin(ViewWin& view) override;
    int32_t resetViewWin() override;
    int32_t previewData(unsigned char* out) override;
    void updateOverlay() override {}

private:
    // Keeps the frame (the "shown" one) for preview copies.
    void drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) override;
    ClientSize clientSize() const override;

    CameraEngine& engine_;
    std::atomic<int32_t> x_, y_, width_, height_;
    std::mutex shownMutex_;
    std::unique_ptr<uint8_t[]> shown_;       // reserved once for the largest frame; guarded by shownMutex_
    imaging::BitmapInfoHeader shownHeader_;  // width 0 until the first frame; guarded by shownMutex_
    PreviewSession session_;
};

}  // namespace tarn::engine
