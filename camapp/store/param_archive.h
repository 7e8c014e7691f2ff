#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "store/setting_param.h"

namespace tarn::app {

// The "Param" file: an object archive of a "CObArray" of "CSettingParam",
// little-endian, laid out byte for byte.
class ParamArchive {
public:
    static QByteArray encode(const std::vector<SettingParam>& sets);
    // Accepts exactly the archive form; never reads past the data. On failure
    // returns nullopt and, if error is given, says where the data went wrong.
    static std::optional<std::vector<SettingParam>> decode(const QByteArray& data, QString* error = nullptr);
};

}  // namespace tarn::app
