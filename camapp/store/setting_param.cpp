#include "store/setting_param.h"

#include <QString>

#include <cstdlib>

namespace tarn::app {

QString SettingParam::name() const { return QString::fromUtf8(texts_[Name]); }

long long SettingParam::number(Field f) const {
    // The QByteArray is always zero-terminated.
    return std::strtoll(texts_[f].constData(), nullptr, 10);
}

}  // namespace tarn::app
