// The Chinese interface: with Chinese chosen, every text a window kind
// shows (actions with their tooltips and status tips, menus, status panes)
// and every dialog's texts are Chinese. A text counts as untranslated when
// it holds a Latin word and no Chinese character, unless the list below
// says why it stays as it is.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <vector>

#include "analysis/analysis_command_ids.h"
#include "analysis/calibrate_dialog.h"
#include "camera/camera_session.h"
#include "image/image_command_ids.h"
#include "image/image_frame.h"
#include "settings/control_panel.h"
#include "settings/gamma_dialog.h"
#include "settings/name_exist_dialog.h"
#include "settings/save_name_dialog.h"
#include "settings/white_point_dialog.h"
#include "shell/command_ids.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "support/live_window_rig.h"
#include "support/temp_home.h"
#include "video/capture_frame_dialog.h"
#include "video/filter_frame_dialog.h"
#include "video/motion_record_dialog.h"
#include "video/time_lapse_dialog.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

// Texts that are the same in both languages.
const QStringList kSame = {
    // The live picture's own context menu belongs to the library, which
    // names its modes in capitals in every language.
    QStringLiteral("AWB"),
    QStringLiteral("AE"),
    QStringLiteral("CURSOR"),
    QStringLiteral("CROSS LINE"),
};

bool chinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

bool english(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('&'));
    t = t.trimmed();
    if (t.isEmpty() || chinese(t) || kSame.contains(t)) return false;
    // A word is two Latin letters or more: single letters ("R:16", "640x480")
    // label numbers in every language.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return word.match(t).hasMatch();
}

// Every text under root a user can see: actions (text, tooltip, status
// tip), menus, labels, buttons, group boxes, tabs and window titles.
QStringList englishTexts(QWidget* root) {
    QStringList found;
    auto check = [&found](const QString& where, const QString& text) {
        if (english(text)) found << where + QStringLiteral(": ") + text;
    };
    for (QAction* a : root->findChildren<QAction*>()) {
        if (a->isSeparator() || a->text().isEmpty()) continue;
        check(QStringLiteral("action"), a->text());
        check(QStringLiteral("tooltip"), a->toolTip());
        check(QStringLiteral("status tip"), a->statusTip());
    }
    for (QMenu* m : root->findChildren<QMenu*>()) check(QStringLiteral("menu"), m->title());
    for (QLabel* l : root->findChildren<QLabel*>()) check(QStringLiteral("label"), l->text());
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) check(QStringLiteral("button"), b->text());
    for (QGroupBox* g : root->findChildren<QGroupBox*>()) check(QStringLiteral("group"), g->title());
    for (QDockWidget* d : root->findChildren<QDockWidget*>()) {
        check(QStringLiteral("dock"), d->windowTitle());
        // The set and preset lists hold the user's names; a dock's lists are ours.
        for (QComboBox* c : d->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i) check(QStringLiteral("list item"), c->itemText(i));
    }
    for (QTabWidget* t : root->findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i) check(QStringLiteral("tab"), t->tabText(i));
    for (QWidget* w : root->findChildren<QWidget*>()) {
        check(QStringLiteral("tooltip"), w->toolTip());
        check(QStringLiteral("status tip"), w->statusTip());
    }
    check(QStringLiteral("title"), root->windowTitle());
    return found;
}

// The access key of a text ("Fil&ter": T), or a null character.
QChar accessKey(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
        ++i;
    }
    return {};
}

// Items of one menu, or menus of one bar, that share an access key.
QStringList clashes(const QString& where, const QList<QAction*>& actions) {
    QStringList found;
    QHash<QChar, QString> seen;
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QString text = a->menu() ? a->menu()->title() : a->text();
        if (const QChar key = accessKey(text); !key.isNull()) {
            if (seen.contains(key))
                found << QStringLiteral("%1: %2 and %3").arg(where, seen[key], text);
            else
                seen.insert(key, text);
        }
        if (a->menu()) {
            // Shown as a user opens it: the menus fill themselves then.
            Q_EMIT a->menu()->aboutToShow();
            found << clashes(where + QStringLiteral(" > ") + a->menu()->title(), a->menu()->actions());
        }
    }
    return found;
}

}  // namespace

class ChineseTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void everyWindowKindAndDialogSpeaksChinese() {
        tarn::test::LiveWindowRig rig;
        LanguageSwitch chinese{QStringList{QStringLiteral(TARN_QM_DIR)}};
        DocumentTemplate image{cmd::ImageTemplate, "\nPicture\nPicture"};
        image.setFactory([](MainFrame& f, const QString& path) -> QWidget* { return ImageFrame::open(f, path); });
        rig.frame->setTemplates({&rig.video, &image});
        QCOMPARE(chinese.apply(LanguageSwitch::Chinese), LanguageSwitch::Chinese);
        QVERIFY(chinese.translationActive());
        rig.frame->applyLanguage(LanguageSwitch::Chinese);

        // The main frame alone, then with each window kind active.
        QStringList found = englishTexts(rig.frame.get());
        VideoFrame* live = rig.connect();
        QVERIFY(live);
        rig.camera().onWhiteBalanceResult(16u | (32u << 8) | (48u << 16));
        live->showFrameRate();
        // The analysis docks, open.
        for (int id : {cmd::Histogram, cmd::LineProfile, cmd::Focus}) QVERIFY(live->commands()->run(id));
        found << englishTexts(rig.frame.get());
        const std::vector<unsigned char> rgb(64 * 48 * 3, 128);
        // A calibrated still with its docks and scale bar.
        ImageFrame* still =
            ImageFrame::openFromRgbBuffer(*rig.frame, rgb.data(), 64, 48, 64 * 3, QStringLiteral("1"), 500000);
        QVERIFY(still);
        for (int id : {imgcmd::Histogram, imgcmd::LineProfile, imgcmd::ScaleBar}) QVERIFY(still->commands()->run(id));
        found << englishTexts(rig.frame.get());

        // Every dialog, as its command would open it.
        CameraSession& camera = rig.camera();
        ControlPanel panel(camera, {});
        panel.tabs()->setCurrentIndex(1);
        GammaDialog gamma(camera.settings(), {[](float) {}, [](float) {}, [](float, bool, bool) {}});
        WhitePointDialog whitePoint(WhitePoint{});
        SaveNameDialog saveName(SaveNameDialog::valuesFrom(camera.capInfo(), 800, 600), live->sets());
        NameExistDialog nameExists;
        CaptureFrameDialog frames(CaptureFrameDialog::Values{});
        FilterFrameDialog filter;
        CalibrateDialog calibrate(120.0, QStringLiteral("1"));
        TimeLapseDialog timeLapse(TimeLapseDialog::Values{});
        MotionRecordDialog motion(MotionRecordDialog::Values{}, 640, 480, 30);
        for (QDialog* d : std::initializer_list<QDialog*>{&panel, &gamma, &whitePoint, &saveName, &nameExists, &frames,
                                                          &filter, &calibrate, &timeLapse, &motion}) {
            d->show();
            found << englishTexts(d);
            d->hide();
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("\n") + found.join(QLatin1Char('\n'))));
        chinese.apply(LanguageSwitch::English);
    }

    // Alt and a letter reach one item: in every menu bar and menu, in both languages.
    void noTwoItemsOfAMenuShareAnAccessKey() {
        tarn::test::LiveWindowRig rig;
        LanguageSwitch language{QStringList{QStringLiteral(TARN_QM_DIR)}};
        DocumentTemplate image{cmd::ImageTemplate, "\nPicture\nPicture"};
        image.setFactory([](MainFrame& f, const QString& path) -> QWidget* { return ImageFrame::open(f, path); });
        rig.frame->setTemplates({&rig.video, &image});
        QStringList found;
        const QList<int> choices{LanguageSwitch::English, LanguageSwitch::Chinese};
        auto walk = [&](const QString& window) {
            for (int choice : choices) {
                language.apply(choice);
                rig.frame->applyLanguage(choice);
                found << clashes(
                    (choice == LanguageSwitch::Chinese ? QStringLiteral("Chinese ") : QStringLiteral("English ")) +
                        window,
                    rig.frame->menuBar()->actions());
            }
        };
        walk(QStringLiteral("main window"));
        QVERIFY(rig.connect());
        walk(QStringLiteral("live window"));
        QVERIFY(qobject_cast<ImageFrame*>(image.openDocument(*rig.frame)));
        walk(QStringLiteral("image window"));
        language.apply(LanguageSwitch::English);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("\n") + found.join(QLatin1Char('\n'))));
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(ChineseTextsTest)
#include "chinese_texts_test.moc"
