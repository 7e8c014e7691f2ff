/*
 * One high-resolution QPrinter, made on first use, so page settings chosen in setup carry over to
 * later prints.
 */
#include "image/image_printer.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include <memory>

namespace tarn::app {

QPrinter& ImagePrinter::shared() {
    static const std::unique_ptr<QPrinter> printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

void ImagePrinter::setup(QWidget* parent) {
    QPageSetupDialog dialog(&shared(), parent);
    dialog.exec();
}

}  // namespace tarn::app
