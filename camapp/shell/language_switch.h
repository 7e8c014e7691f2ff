#pragma once
#include <QLocale>
#include <QStringList>

#include <memory>

class QTranslator;

namespace tarn::app {

// The "&Language" choice: 0 system default, 1 English, 2 Chinese. Chinese
// installs "LangCHI.qm" from the first search folder that has it; without
// the file the texts stay English and nothing is said.
class LanguageSwitch {
public:
    static constexpr int Default = 0;
    static constexpr int English = 1;
    static constexpr int Chinese = 2;
    static constexpr char kFileName[] = "LangCHI.qm";

    explicit LanguageSwitch(QStringList searchDirs = defaultDirs());
    ~LanguageSwitch();
    LanguageSwitch(const LanguageSwitch&) = delete;
    LanguageSwitch& operator=(const LanguageSwitch&) = delete;

    // The program's folder, then the installed translations folder.
    static QStringList defaultDirs();
    // 0 follows the locale's language; any other value is taken as given.
    static int resolve(int choice, const QLocale& locale);

    // Records choice (anything but 0 and 2 counts as 1), then installs or
    // removes the translation. Returns the resolved language.
    int apply(int choice, const QLocale& locale = QLocale());

    int choice() const { return choice_; }
    int resolved() const { return resolved_; }
    bool translationActive() const { return installed_; }

private:
    QStringList dirs_;
    std::unique_ptr<QTranslator> translator_;
    // Qt's own texts (standard buttons, file dialogs) in Chinese, if installed.
    std::unique_ptr<QTranslator> qtTranslator_;
    bool loadTried_ = false;
    bool installed_ = false;
    int choice_ = 0;
    int resolved_ = English;
};

}  // namespace tarn::app
