#pragma once
#include <QImage>
#include <QLine>
#include <QObject>

class QMainWindow;
class QMenu;

namespace tarn::app {

class CommandTable;
class HistogramDock;
class ImageDocument;
class ImageView;
class ProfileDock;

// The image window's "&Analysis" menu: the live window's histogram and line
// profile docks for the still picture, read from its pixels, and a scale bar
// for a picture whose resolution says how long its pixels are. GUI thread.
class ImageAnalysis : public QObject {
    Q_OBJECT
public:
    ImageAnalysis(QMainWindow& window, ImageDocument& document, ImageView& view, CommandTable& commands);

    void fillMenu(QMenu& menu);

    HistogramDock* histogram() const { return histogram_; }
    ProfileDock* profile() const { return profile_; }
    // The line of the profile, in picture pixels (null while none is drawn).
    QLine profileLine() const { return line_; }
    // The scale bar drawn, in picture pixels, and its length in its unit.
    int barPixels() const { return barPixels_; }
    double barLength() const { return barLength_; }
    QString barUnit() const { return barUnit_; }
    // The length of a picture pixel in micrometres from its resolution; 0 when it has none.
    double micronsPerPixel() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCommands();
    void toggle(QWidget* dock);
    // Both docks from the picture as it is now.
    void refresh();
    void decorate(QPainter& painter);

    QMainWindow& window_;
    ImageDocument& document_;
    ImageView& view_;
    CommandTable& commands_;
    HistogramDock* histogram_;
    ProfileDock* profile_;
    QImage picture_;  // upright BGR888 copy the docks read
    QLine line_;
    bool dragging_ = false;
    bool scaleBar_ = false;
    int barPixels_ = 0;
    double barLength_ = 0;
    QString barUnit_;
};

}  // namespace tarn::app
