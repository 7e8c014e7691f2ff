#pragma once
#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>

namespace tarn::app {

// Three 256-bin curves over one another, linear or logarithmic in height.
class HistogramPlot : public QWidget {
    Q_OBJECT
public:
    using Bins = std::array<uint32_t, 256>;
    explicit HistogramPlot(QWidget* parent = nullptr);

    void setCurves(const std::array<Bins, 3>& curves, const std::array<QColor, 3>& colours);
    void setLogarithmic(bool on);
    QSize sizeHint() const override { return {280, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<Bins, 3> curves_{};
    std::array<QColor, 3> colours_;
    bool log_ = false;
};

}  // namespace tarn::app
