#pragma once
#include <QIcon>

namespace tarn::app {

// The application's icon (a camera), drawn at the usual sizes so that it
// needs no image plug-in; every window carries it.
class AppIcon {
public:
    static QIcon icon();
};

}  // namespace tarn::app
