#pragma once

class QPrinter;
class QWidget;

namespace tarn::app {

// The application's one printer set-up, shared by "P&rint Setup..." and the
// image windows' print commands (made on first use, on the GUI thread).
class ImagePrinter {
public:
    static QPrinter& shared();
    // "P&rint Setup...": the page set-up dialog on the shared printer.
    static void setup(QWidget* parent);
};

}  // namespace tarn::app
