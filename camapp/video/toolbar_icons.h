#pragma once
#include <QIcon>

namespace tarn::app {

// The 32 x 32 pictures of toolbar 132, drawn by the program itself.
class ToolbarIcons {
public:
    static constexpr int kSize = 32;
    // The picture of that command of toolbar 132; a null icon for others.
    static QIcon forCommand(int id);
};

}  // namespace tarn::app
