/*
 * Keeps the last frame statistics and shows either their picture histograms or their raw
 * histograms. refresh copies the chosen three 256-bin arrays into curves_, gives them to the plot
 * with matching colours, and rewrites the clipping shares. A change of source re-runs refresh on
 * the stored statistics, while the logarithmic box goes straight to the plot. Before any
 * statistics arrive, the curves and shares are all zero.
 */
#include "analysis/histogram_dock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "analysis/analysis_text.h"

namespace tarn::app {

HistogramDock::HistogramDock(QWidget* parent)
    : QDockWidget(atr(QT_TRANSLATE_NOOP("Analysis", "Histogram")), parent),
      plot_(new HistogramPlot),
      log_(new QCheckBox(atr(QT_TRANSLATE_NOOP("Analysis", "&Logarithmic")))),
      source_(new QComboBox),
      shares_(new QLabel) {
    setObjectName(QStringLiteral("histogramDock"));
    source_->addItem(atr(QT_TRANSLATE_NOOP("Analysis", "Picture")));
    source_->addItem(atr(QT_TRANSLATE_NOOP("Analysis", "Raw sensor data")));
    // Plain text, so translated names and numbers are never read as markup.
    shares_->setTextFormat(Qt::PlainText);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* row = new QHBoxLayout;
    row->addWidget(source_);
    row->addWidget(log_);
    row->addStretch();
    column->addLayout(row);
    // Stretch factor 1 gives the plot all spare height.
    column->addWidget(plot_, 1);
    column->addWidget(shares_);
    setWidget(body);
    connect(log_, &QCheckBox::toggled, plot_, &HistogramPlot::setLogarithmic);
    // Redraws from the stored stats_, so switching source needs no new frame.
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
}

QString HistogramDock::channelName(int channel) const {
    static const char* const names[3] = {QT_TRANSLATE_NOOP("Analysis", "Blue"), QT_TRANSLATE_NOOP("Analysis", "Green"),
                                         QT_TRANSLATE_NOOP("Analysis", "Red")};
    // The raw mosaic's sites come red first.
    const int i = source_->currentIndex() == Raw ? 2 - channel : channel;
    return atr(names[i]);
}

void HistogramDock::setRawSource(bool available) {
    // Switching from Raw to Picture fires currentIndexChanged, which refreshes the curves.
    if (!available) source_->setCurrentIndex(Picture);
    source_->setVisible(available);
}

void HistogramDock::showStats(const QN_FrameStats& stats) {
    stats_ = stats;
    refresh();
}

void HistogramDock::refresh() {
    const bool raw = source_->currentIndex() == Raw;
    for (size_t c = 0; c < 3; ++c)
        std::copy_n(raw ? stats_.RawHistogram[c] : stats_.Histogram[c], 256, curves_[c].begin());
    const QColor blue(60, 120, 255), green(40, 200, 40), red(240, 50, 50);
    // The colours follow the curve order, so raw channel 0 is drawn red, like its name.
    plot_->setCurves(curves_, raw ? std::array<QColor, 3>{red, green, blue} : std::array<QColor, 3>{blue, green, red});
    shares_->setText(sharesText());
}

QString HistogramDock::sharesText() const {
    QStringList lines;
    for (int c = 0; c < 3; ++c) {
        const auto& bins = curves_[size_t(c)];
        // Starting from 0.0 sums the bins in double, so large counts cannot overflow.
        const double total = std::accumulate(bins.begin(), bins.end(), 0.0);
        // An empty channel reports 0% instead of dividing by zero; 50 of 1000 pixels gives 5.00.
        auto share = [total](uint32_t n) { return total > 0 ? 100.0 * n / total : 0.0; };
        lines << atr(QT_TRANSLATE_NOOP("Analysis", "%1: %2% at 0, %3% at 255"))
                     .arg(channelName(c))
                     .arg(share(bins[0]), 0, 'f', 2)
                     .arg(share(bins[255]), 0, 'f', 2);
    }
    // One line per channel, in curve order.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tarn::app
