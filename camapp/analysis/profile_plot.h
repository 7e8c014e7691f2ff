#pragma once
#include <QWidget>

#include <vector>

#include "analysis/live_overlay.h"

namespace tarn::app {

// Three curves, 0 to 255, over the samples of a line.
class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);
    void setSamples(const std::vector<LiveOverlay::Sample>* samples);
    QSize sizeHint() const override { return {280, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::vector<LiveOverlay::Sample>* samples_ = nullptr;
};

}  // namespace tarn::app
