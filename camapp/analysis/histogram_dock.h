#pragma once
#include <QDockWidget>

#include <array>

#include "analysis/histogram_plot.h"
#include "qn_usb2.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tarn::app {

// "&Histogram": the three curves of the live picture or of the raw sensor
// data, with the share of pixels at 0 and at 255 in each channel.
class HistogramDock : public QDockWidget {
    Q_OBJECT
public:
    enum Source { Picture = 0, Raw = 1 };
    explicit HistogramDock(QWidget* parent = nullptr);

    void showStats(const QN_FrameStats& stats);
    // A still picture has no raw data: the switch goes.
    void setRawSource(bool available);
    // The frame shown and its curves in display order: blue, green, red for
    // the picture, red, green, blue for the raw data.
    uint64_t sequence() const { return stats_.Sequence; }
    const std::array<HistogramPlot::Bins, 3>& curves() const { return curves_; }
    QString channelName(int channel) const;
    QString sharesText() const;
    QComboBox* sourceBox() const { return source_; }
    QCheckBox* logBox() const { return log_; }

private:
    void refresh();

    QN_FrameStats stats_{};
    std::array<HistogramPlot::Bins, 3> curves_{};
    HistogramPlot* plot_;
    QCheckBox* log_;
    QComboBox* source_;
    QLabel* shares_;
};

}  // namespace tarn::app
