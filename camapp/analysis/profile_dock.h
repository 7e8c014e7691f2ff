#pragma once
#include <QDockWidget>

#include <vector>

#include "analysis/live_overlay.h"

class QLabel;

namespace tarn::app {

class ProfilePlot;

// "&Line Profile": blue, green and red along the line drawn on the picture.
class ProfileDock : public QDockWidget {
    Q_OBJECT
public:
    explicit ProfileDock(QWidget* parent = nullptr);

    void showProfile(const std::vector<LiveOverlay::Sample>& samples);
    const std::vector<LiveOverlay::Sample>& samples() const { return samples_; }

private:
    std::vector<LiveOverlay::Sample> samples_;
    ProfilePlot* plot_;
    QLabel* hint_;
};

}  // namespace tarn::app
