#pragma once
#include <QIcon>

namespace tarn::app {

// The image window's own 32 x 32 toolbar pictures, drawn at run time.
class ImageIcons {
public:
    // By command id; a null icon for an id without a picture.
    static QIcon forCommand(int id);
};

}  // namespace tarn::app
