#pragma once
#include <QString>

#include <functional>

class QGridLayout;
class QLabel;
class QSlider;
class QWidget;

namespace tarn::app {

// One row of the settings dialogs: caption, horizontal slider without
// ticks, value label ("%d"). Every notification of the slider - each step
// of a drag, the end of the drag, a key, a click on the groove - reaches
// the handler with the position; setting the slider from code does not.
class SliderRow {
public:
    SliderRow(QGridLayout* grid, int row, const QString& caption, const QString& name, QWidget* parent);

    QSlider* slider() const { return slider_; }
    QLabel* label() const { return label_; }
    void onMove(std::function<void(int)> handler);
    // Range and position; the label shows where the slider ended up (a
    // stored value outside the range is kept inside it).
    void init(int min, int max, int position);
    void setQuietly(int position);
    void show(int value);

private:
    QSlider* slider_;
    QLabel* label_;
};

}  // namespace tarn::app
