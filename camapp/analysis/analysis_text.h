#pragma once
#include <QCoreApplication>
#include <QString>

namespace tarn::app {

// The analysis tools' texts share one translation context.
inline QString atr(const char* text) { return QCoreApplication::translate("Analysis", text); }

}  // namespace tarn::app
