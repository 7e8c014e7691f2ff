/*
 * Shows a line's profile as a ProfilePlot above a hint label. The plot reads this dock's samples_
 * through the pointer set in the constructor. showProfile() therefore copies new samples into that
 * vector and asks the plot to repaint.
 */
#include "analysis/profile_dock.h"

#include <QLabel>
#include <QVBoxLayout>

#include "analysis/analysis_text.h"
#include "analysis/profile_plot.h"

namespace tarn::app {

ProfileDock::ProfileDock(QWidget* parent)
    : QDockWidget(atr(QT_TRANSLATE_NOOP("Analysis", "Line Profile")), parent),
      plot_(new ProfilePlot),
      hint_(new QLabel(atr(QT_TRANSLATE_NOOP("Analysis", "Drag a line on the picture.")))) {
    setObjectName(QStringLiteral("profileDock"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addWidget(plot_, 1);
    column->addWidget(hint_);
    setWidget(body);
    plot_->setSamples(&samples_);
}

void ProfileDock::showProfile(const std::vector<LiveOverlay::Sample>& samples) {
    samples_ = samples;
    // An empty profile keeps the last hint text. The count is of the samples taken, so points off
    // the picture are left out of it.
    if (!samples_.empty()) {
        const auto& a = samples_.front();
        const auto& b = samples_.back();
        hint_->setText(atr(QT_TRANSLATE_NOOP("Analysis", "From (%1, %2) to (%3, %4), %5 pixels"))
                           .arg(a.x)
                           .arg(a.y)
                           .arg(b.x)
                           .arg(b.y)
                           .arg(samples_.size()));
    }
    plot_->update();
}

}  // namespace tarn::app
