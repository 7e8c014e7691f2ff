#pragma once
#include <QString>

namespace tarn::app {

// The application's numbered texts, translated at the time they are loaded.
class StringTable {
public:
    enum Id : int {
        SocketsFailed = 104,
        AppTitle = 57344,
        Capture = 61447,
        VideoWindow = 61448,
        Filter = 61449,
        Continuous = 61450,
        NoUsb2 = 61451,
        FolderFailed = 61452,
        MainTitle = 61455,
        SnapWindow = 61456,
        SaveParam = 61458,
        DeleteSetting = 61460,
        GiveName = 61461,
        IntegerRange = 61714,
        TooManyChars = 61716,
    };

    // Empty for an unknown id.
    static QString text(int id);
    // The untranslated text.
    static QString english(int id);
};

}  // namespace tarn::app
