#pragma once
#include <QWidget>

#include "settings/color_strip.h"

namespace tarn::app {

// Paints a ColorStrip at its own place in the parent's pixels: each cell
// filled with its colour and framed one pixel wide, green when chosen and
// black otherwise. A click picks a cell; with the focus, the arrow keys,
// Home and End move the choice.
class SwatchStripWidget : public QWidget {
    Q_OBJECT
public:
    // strip's coordinates are the parent's; the widget places itself there.
    SwatchStripWidget(const ColorStrip& strip, QWidget* parent);

    const ColorStrip& strip() const { return strip_; }
    int selected() const { return strip_.selected(); }
    uint32_t colour() const { return strip_.colour(); }

Q_SIGNALS:
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void changedFrom(int before);

    // Room around the cells for the focus outline.
    static constexpr int kMargin = 3;
    ColorStrip strip_;
};

}  // namespace tarn::app
