/*
 * Paints blue, green and red curves over the samples it is pointed at, with 0 at the bottom, 255
 * at the top and the samples spread evenly across the width. The vector it points at must outlive
 * the plot or be replaced first.
 */
#include "analysis/profile_plot.h"

#include <QPainter>
#include <QPainterPath>

namespace tarn::app {

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent) { setMinimumSize(140, 80); }

void ProfilePlot::setSamples(const std::vector<LiveOverlay::Sample>* samples) {
    samples_ = samples;
    update();
}

void ProfilePlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // With fewer than two samples only the black background is drawn, and last is never 0 below.
    if (samples_ == nullptr || samples_->size() < 2) return;
    const double w = width() - 1;
    const double h = height() - 1;
    const double last = double(samples_->size() - 1);
    p.setRenderHint(QPainter::Antialiasing);
    const struct {
        int LiveOverlay::Sample::*value;
        QColor colour;
    } curves[] = {{&LiveOverlay::Sample::b, QColor(60, 120, 255)},
                  {&LiveOverlay::Sample::g, QColor(40, 200, 40)},
                  {&LiveOverlay::Sample::r, QColor(240, 50, 50)}};
    for (const auto& c : curves) {
        QPainterPath path;
        for (size_t i = 0; i < samples_->size(); ++i) {
            // For example, at a height of 80, h is 79, so 255 lands on y 0 and 0 on y 79; the
            // member pointer picks each curve's channel.
            const QPointF at(w * double(i) / last, h - h * (*samples_)[i].*c.value / 255.0);
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        p.setPen(QPen(c.colour, 1.5));
        p.drawPath(path);
    }
}

}  // namespace tarn::app
