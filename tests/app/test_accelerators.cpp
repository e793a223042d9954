// No two items of one menu or one dialog share an accelerator letter. The test starts the main
// window on a seeded program directory, checks every menu, then triggers every menu command with
// every stand-in installed (boxes answer No, file dialogs are cancelled, no shell, no power
// action) and checks each dialog that opens, and the dialogs those open from their buttons.
#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "app/MainFrm.h"
#include "store/Settings.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

QChar accelerator(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("&([^&\\s])"));
    const QRegularExpressionMatch m = re.match(QString(text).remove(QStringLiteral("&&")));
    return m.hasMatch() ? m.captured(1).at(0).toUpper() : QChar();
}

// "letter used twice: text1 / text2" for every letter that two of the texts share.
QStringList clashes(const QString& where, const QStringList& texts)
{
    QMap<QChar, QStringList> byLetter;
    for (const QString& t : texts)
        if (const QChar c = accelerator(t); !c.isNull())
            byLetter[c] << t;
    QStringList out;
    for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it)
        if (it->size() > 1)
            out << QStringLiteral("%1: &%2 in %3").arg(where, QString(it.key()), it->join(QStringLiteral(" / ")));
    return out;
}

// The items of a menu or a menu bar.
QStringList menuTexts(const QWidget* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// The texts a user can reach by a letter in one window: buttons, labels, group titles, tabs and
// the actions of its tool bars and menu bar, as far as they are shown.
QStringList windowTexts(QWidget* window)
{
    QStringList texts;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(window) && !qobject_cast<QToolBar*>(b->parentWidget()))
            texts << b->text();
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisibleTo(window) && l->buddy())
            texts << l->text();
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->isVisibleTo(window))
            texts << g->title();
    for (QTabWidget* t : window->findChildren<QTabWidget*>())
        if (t->isVisibleTo(window))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (bar->isVisibleTo(window))
            for (QAction* a : bar->actions())
                if (a->isVisible() && !a->isSeparator())
                    texts << a->text();
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        texts << menuTexts(bar);
    return texts;
}

bool risky(const QString& text)
{
    // Buttons that end the dialog, send, fetch or change data are not pressed.
    for (const char* word : {"确定", "取消", "退出", "完成", "下一步", "测试", "自动", "发送", "删除", "清空", "全清", "保存"})
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace

TEST(Accelerators, UniqueInEveryMenuAndDialog)
{
    // Buttons may open the site-login browser, whose sandbox cannot start for root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TempProgramDir dir;
    RecordingMessages msgs;
    for (int i = 0; i < 10000; ++i)
        msgs.answers << false;
    RecordingShell shell;
    RecordingPower power;
    RecordingNotices notices;
    SetFileDialogHandler([](FileDialogKind, const QString&, const QString&, const QString&) { return QString(); });

    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    w.show();

    QStringList found;
    // The menus: the bar's titles are one menu, each menu (and every context menu) another.
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    found << clashes(QStringLiteral("menu bar"), titles);
    const QList<QMenu*> menus = w.findChildren<QMenu*>();
    ASSERT_GT(menus.size(), 8);
    for (QMenu* m : menus)
        found << clashes(m->objectName().isEmpty() ? m->title() : m->objectName(), menuTexts(m));

    // Every dialog the commands open, and the dialogs that theirs open.
    QSet<QString> seen;
    int depth = 0;
    std::function<int(QDialog*)> inspect = [&](QDialog* d) -> int {
        const QString name = QString::fromLatin1(d->metaObject()->className());
        if (seen.contains(name) || depth > 1)
            return QDialog::Rejected;
        seen.insert(name);
        found << clashes(name + QStringLiteral(" ") + d->windowTitle(), windowTexts(d));
        ++depth;
        QList<QObject*> presses;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisibleTo(d) && b->isEnabled() && !risky(b->text()))
                presses << b;
        for (QToolBar* bar : d->findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (!a->isSeparator() && a->isEnabled() && !risky(a->text()))
                    presses << a;
        for (QObject* o : presses) {
            if (auto* b = qobject_cast<QPushButton*>(o))
                b->click();
            else if (auto* a = qobject_cast<QAction*>(o))
                a->trigger();
        }
        --depth;
        return QDialog::Rejected;
    };
    SetDialogHandler(inspect);

    // Commands that need a row work on the first engine.
    if (w.lsvYX()->topLevelItemCount() > 0)
        w.lsvYX()->setCurrentItem(w.lsvYX()->topLevelItem(0));
    for (QMenu* m : menus) {
        for (QAction* a : m->actions()) {
            const QString name = a->objectName();
            // Not the commands that end or hide the window or start a run.
            static const QStringList skipped = {"dxmiExit", "dxmiHideToTray", "dxmiStart", "dxmiEnd"};
            if (a->isSeparator() || a->menu() || skipped.contains(name))
                continue;
            a->trigger();
        }
    }
    // Windows that are not dialogs (the match test tool, the floating progress).
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w && top->isVisible() && !qobject_cast<QMenu*>(top))
            found << clashes(QString::fromLatin1(top->metaObject()->className()), windowTexts(top));

    SetDialogHandler(nullptr);
    SetFileDialogHandler(nullptr);
    EXPECT_GE(seen.size(), 8) << QStringList(seen.values()).join(' ').toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}
