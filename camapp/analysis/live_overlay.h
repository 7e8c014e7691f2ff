#pragma once
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class QImage;
class QPainter;

namespace tarn::app {

class FrameProbe;

// What the analysis tools draw over the live picture in the library's marks
// pass, and what they read from it there. Lines and regions are kept in
// pixels of the sensor window (the picture at sub-sampling 1), so they stay
// in place when the sub-sampling changes. The GUI thread sets the choices
// and reads the results; the converting thread runs draw(); the mutex
// guards both.
class LiveOverlay {
public:
    static constexpr uint8_t kOver[3] = {0, 0, 255};   // blue, green, red: red
    static constexpr uint8_t kUnder[3] = {255, 0, 0};  // blue

    struct Choices {
        bool clipping = false;
        bool profile = false;
        QLine profileLine;  // window pixels
        bool focusRegion = false;
        QRect region;  // window pixels
        bool measure = false;
        QLine measureLine;         // window pixels
        double unitsPerPixel = 0;  // of the calibration in force (per window pixel); 0: none
        QString unit;
        bool scaleBar = false;
        // Captures (frames converted on the GUI thread) get the bar only then.
        bool burnScaleBar = false;
    };
    struct Sample {
        int x, y;  // picture pixel
        int b, g, r;
    };
    struct Result {
        bool valid = false;
        uint64_t sequence = 0;
        QSize picture;
        int decimation = 1;
        std::vector<Sample> profile;
        bool hasRegionFocus = false;
        double regionFocus = 0;
        int barPixels = 0;     // the scale bar drawn, in picture pixels
        double barLength = 0;  // in the calibration's unit
    };

    // Made on the GUI thread, where the captures convert their frames.
    explicit LiveOverlay(FrameProbe& probe) : probe_(probe), gui_(std::this_thread::get_id()) {}

    void setChoices(const Choices& c);
    Choices choices() const;
    // Any tool that needs the marks pass.
    bool active() const;
    Result result() const;

    // The library's mask callback; user is the LiveOverlay.
    static void callback(void* painter, void* user);
    // The bar length (a 1, 2 or 5 times a power of ten) for a picture of
    // width pixels at unitsPerPicturePixel, about a fifth of the width.
    static double barLength(int width, double unitsPerPicturePixel);
    // The pixels of a BGR888 picture from a to b, one step at a time along
    // the longer axis; points outside are left out.
    static void sampleLine(const QImage& picture, QPoint a, QPoint b, std::vector<Sample>& out);
    // The scale bar at the picture's lower right corner, white, with its
    // length above; its length in picture pixels (0 when none fits).
    static int drawScaleBar(QPainter& painter, QSize picture, double unitsPerPicturePixel, const QString& unit,
                            double* length = nullptr);
    // The focus score over the region's inner pixels (green channel); 0 when none.
    static double focusScore(const QImage& picture, QRect region);

private:
    void draw(QPainter& painter);

    FrameProbe& probe_;
    const std::thread::id gui_;
    mutable std::mutex mutex_;
    Choices choices_;  // written by the GUI thread
    Result result_;    // written by the converting thread
};

}  // namespace tarn::app
