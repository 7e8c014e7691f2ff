#pragma once
#include <QDockWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarn::app {

// "&Focus": the focus score of the whole picture or of a region, with its
// peak since the last reset, as numbers and a bar.
class FocusDock : public QDockWidget {
    Q_OBJECT
public:
    explicit FocusDock(QWidget* parent = nullptr);

    void showScore(double score, bool region);
    void resetPeak();
    double score() const { return score_; }
    double peak() const { return peak_; }
    QPushButton* resetButton() const { return reset_; }
    QString scoreText() const;

private:
    double score_ = 0;
    double peak_ = 0;
    bool region_ = false;
    QLabel* where_;
    QLabel* numbers_;
    QProgressBar* bar_;
    QPushButton* reset_;
};

}  // namespace tarn::app
