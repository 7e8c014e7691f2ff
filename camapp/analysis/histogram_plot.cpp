/*
 * Draws three 256-point curves on black, all scaled to the highest bin of any curve, either
 * linearly or by log1p. setCurves and setLogarithmic store their input and schedule a repaint.
 */
#include "analysis/histogram_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarn::app {

HistogramPlot::HistogramPlot(QWidget* parent) : QWidget(parent) { setMinimumSize(140, 80); }

void HistogramPlot::setCurves(const std::array<Bins, 3>& curves, const std::array<QColor, 3>& colours) {
    curves_ = curves;
    colours_ = colours;
    update();
}

void HistogramPlot::setLogarithmic(bool on) {
    log_ = on;
    update();
}

void HistogramPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Starting at 1 keeps all-zero curves flat at the bottom without dividing by zero; one shared
    // maximum keeps the channels comparable.
    uint32_t top = 1;
    for (const Bins& c : curves_) top = std::max(top, *std::max_element(c.begin(), c.end()));
    // Minus one so bin 255 and level 1 land on the last pixel column and the top row.
    const double h = height() - 1;
    const double w = width() - 1;
    auto level = [this, top](uint32_t n) {
        // With top 1000, a count of 9 reaches about 0.33 of the height logarithmically, against
        // 0.009 linearly.
        return log_ ? std::log1p(double(n)) / std::log1p(double(top)) : double(n) / double(top);
    };
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t c = 0; c < curves_.size(); ++c) {
        QPainterPath path;
        for (int i = 0; i < 256; ++i) {
            // The level is subtracted because Qt's y grows downward.
            const QPointF at(w * i / 255.0, h - h * level(curves_[c][size_t(i)]));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        p.setPen(QPen(colours_[c], 1.5));
        p.drawPath(path);
    }
}

}  // namespace tarn::app
