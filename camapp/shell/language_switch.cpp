/*
 * Turns the language choice into installed or removed QTranslator objects. apply() normalises the
 * choice, resolves Default through the locale, and on the first Chinese request loads the
 * program's file from the first search folder that has it, plus Qt's own Chinese texts when that
 * succeeded. Later switches only install or remove the translators already loaded.
 */
#include "shell/language_switch.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarn::app {

LanguageSwitch::LanguageSwitch(QStringList searchDirs) : dirs_(std::move(searchDirs)) {}

LanguageSwitch::~LanguageSwitch() {
    if (installed_) {
        QCoreApplication::removeTranslator(translator_.get());
        if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
    }
}

QStringList LanguageSwitch::defaultDirs() {
    const QString app = QCoreApplication::applicationDirPath();
    return {app, QDir(app).filePath(QStringLiteral("../share/tarn/translations"))};
}

int LanguageSwitch::resolve(int choice, const QLocale& locale) {
    // Default follows the locale: a Chinese locale gives 2, any other language 1.
    if (choice == Default) return locale.language() == QLocale::Chinese ? Chinese : English;
    return choice;
}

int LanguageSwitch::apply(int choice, const QLocale& locale) {
    choice_ = (choice == Default || choice == Chinese) ? choice : English;
    resolved_ = resolve(choice_, locale);
    if (resolved_ == Chinese) {
        // Loading is tried once: if no folder had the file, later Chinese choices install nothing
        // and translationActive() stays false.
        if (!loadTried_) {
            loadTried_ = true;
            auto t = std::make_unique<QTranslator>();
            for (const QString& dir : dirs_) {
                if (t->load(QString::fromLatin1(kFileName), dir)) {
                    translator_ = std::move(t);
                    break;
                }
            }
            if (translator_) {
                auto qt = std::make_unique<QTranslator>();
                if (qt->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                    qtTranslator_ = std::move(qt);
            }
        }
        if (translator_ && !installed_) {
            // Qt's texts go in first; the translator installed last is searched first, so the
            // program's file takes precedence.
            if (qtTranslator_) QCoreApplication::installTranslator(qtTranslator_.get());
            installed_ = QCoreApplication::installTranslator(translator_.get());
        }
    } else if (installed_) {
        QCoreApplication::removeTranslator(translator_.get());
        if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
        installed_ = false;
    }
    return resolved_;
}

}  // namespace tarn::app
