/*
 * Shows a focus score, the peak since the last reset, and a bar for the score as a share of that
 * peak. showScore raises the peak, or restarts it when the score switches between whole picture
 * and region. resetPeak sets the peak to the current score. Since the peak is never below the
 * score, the bar never passes full.
 */
#include "analysis/focus_dock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/analysis_text.h"

namespace tarn::app {

namespace {
// Bar resolution: a score equal to the peak fills all 1000 steps.
constexpr int kBarSteps = 1000;
}

FocusDock::FocusDock(QWidget* parent)
    : QDockWidget(atr(QT_TRANSLATE_NOOP("Analysis", "Focus")), parent),
      where_(new QLabel),
      numbers_(new QLabel),
      bar_(new QProgressBar),
      reset_(new QPushButton(atr(QT_TRANSLATE_NOOP("Analysis", "&Reset Peak")))) {
    setObjectName(QStringLiteral("focusDock"));
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addWidget(where_);
    column->addWidget(numbers_);
    column->addWidget(bar_);
    column->addWidget(reset_);
    column->addStretch();
    setWidget(body);
    connect(reset_, &QPushButton::clicked, this, &FocusDock::resetPeak);
    // Fills the labels and empties the bar. region_ starts false, so the peak stays 0.
    showScore(0, false);
}

QString FocusDock::scoreText() const {
    return atr(QT_TRANSLATE_NOOP("Analysis", "Score %1, peak %2")).arg(score_, 0, 'f', 1).arg(peak_, 0, 'f', 1);
}

void FocusDock::showScore(double score, bool region) {
    score_ = score;
    // A region's scores and the whole picture's do not compare: the peak starts again.
    peak_ = region == region_ ? std::max(peak_, score) : score;
    region_ = region;
    where_->setText(region ? atr(QT_TRANSLATE_NOOP("Analysis", "Region drawn on the picture"))
                           : atr(QT_TRANSLATE_NOOP("Analysis", "Whole picture (drag a region to choose one)")));
    numbers_->setText(scoreText());
    // Score 30 against peak 40 gives lround(750), three quarters of the bar. A zero peak shows an
    // empty bar rather than dividing by zero.
    bar_->setValue(peak_ > 0 ? int(std::lround(kBarSteps * score_ / peak_)) : 0);
}

void FocusDock::resetPeak() {
    peak_ = score_;
    numbers_->setText(scoreText());
    // The score now equals the peak, so the bar is full unless both are zero.
    bar_->setValue(peak_ > 0 ? kBarSteps : 0);
}

}  // namespace tarn::app
