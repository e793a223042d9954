// Qt's own texts in the program's windows are Chinese: the buttons of a message box, the labels
// of the file dialog, the calendar and the edit menu. The test program runs on the program's own
// application class, which loads the catalogues.
#include "app/Application.h"
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A text that a translator left in English: any ASCII letter outside an accelerator "(&X)" and
// the key shown after a tab ("\tCtrl+Z").
bool hasEnglish(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

TEST(ChineseTexts, CataloguesAreFoundAndTheLocaleIsChinese)
{
    const QStringList loaded = torvane::InstallChineseTranslations(qApp, QString());
    EXPECT_TRUE(loaded.contains(QStringLiteral("qtbase"))) << loaded.join(',').toStdString();
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().monthName(12), QStringLiteral("十二月"));
    EXPECT_FALSE(hasEnglish(QLocale().dayName(1, QLocale::ShortFormat)));
}

TEST(ChineseTexts, MessageBoxButtons)
{
    struct Case {
        QMessageBox::StandardButton button;
        const char* english;
    };
    const Case cases[] = {
        {QMessageBox::Ok, "OK"},       {QMessageBox::Yes, "Yes"},   {QMessageBox::No, "No"},
        {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Save, "Save"}, {QMessageBox::Close, "Close"},
    };
    QMessageBox box(QMessageBox::Question, QStringLiteral("Torvane"), QStringLiteral("确定要退出吗？"));
    QMessageBox::StandardButtons all;
    for (const Case& c : cases)
        all |= c.button;
    box.setStandardButtons(all);
    QDialogButtonBox plain(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (const Case& c : cases) {
        const QString text = box.button(c.button)->text();
        EXPECT_FALSE(text.isEmpty()) << c.english;
        EXPECT_FALSE(hasEnglish(text)) << c.english << " shows " << text.toStdString();
    }
    EXPECT_FALSE(hasEnglish(plain.button(QDialogButtonBox::Ok)->text()));
    EXPECT_FALSE(hasEnglish(plain.button(QDialogButtonBox::Cancel)->text()));
}

TEST(ChineseTexts, FileDialogLabelsAndButtons)
{
    QTemporaryDir dir;
    struct Case {
        QFileDialog::AcceptMode mode;
        const char* name;
    };
    for (const Case& c : {Case{QFileDialog::AcceptOpen, "open"}, Case{QFileDialog::AcceptSave, "save"}}) {
        QFileDialog dialog(nullptr, QStringLiteral("导出"), dir.path(), QStringLiteral("Excel 文件 (*.xls)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(c.mode);
        dialog.show();
        for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto* l = dialog.findChild<QLabel*>(QLatin1String(label));
            ASSERT_NE(l, nullptr) << c.name << " " << label;
            EXPECT_FALSE(l->text().isEmpty()) << c.name << " " << label;
            EXPECT_FALSE(hasEnglish(l->text())) << c.name << " " << label << " shows " << l->text().toStdString();
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr) << c.name;
        for (QAbstractButton* b : buttons->buttons())
            EXPECT_FALSE(hasEnglish(b->text())) << c.name << " button " << b->text().toStdString();
        dialog.hide();
    }
}

TEST(ChineseTexts, CalendarAndEditMenu)
{
    QCalendarWidget calendar;
    calendar.setCurrentPage(2026, 12);
    calendar.show();
    bool monthShown = false;
    for (QWidget* w : calendar.findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == QStringLiteral("十二月"))
            monthShown = true;
    }
    EXPECT_TRUE(monthShown);
    EXPECT_FALSE(hasEnglish(calendar.locale().dayName(1, QLocale::ShortFormat)));

    QLineEdit edit(QStringLiteral("阀门"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    int texts = 0;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        ++texts;
        EXPECT_FALSE(hasEnglish(a->text())) << a->text().toStdString();
    }
    EXPECT_GT(texts, 0);
}

namespace {

struct BoxSeen {
    QWidget* parent = nullptr;
    bool onTop = false;
    QStringList buttons;
    QString text;
};

// Answers the next real box of the program with the button of the given role, recording it.
void answerNextBox(BoxSeen* seen, QMessageBox::StandardButton answer)
{
    QTimer::singleShot(0, [seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(seen, answer);
            return;
        }
        seen->parent = box->parentWidget();
        seen->onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen->text = box->text();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text();
        box->button(answer)->click();
    });
}

} // namespace

TEST(ChineseTexts, ProgramBoxesSpeakChineseAndOpenAboveAModalWindow)
{
    QWidget main;
    main.show();
    BoxSeen plain;
    answerNextBox(&plain, QMessageBox::Ok);
    torvane::InfoBox(&main, QStringLiteral("测试完成"));
    EXPECT_EQ(plain.parent, &main);
    EXPECT_TRUE(plain.onTop);
    ASSERT_EQ(plain.buttons.size(), 1);
    EXPECT_FALSE(hasEnglish(plain.buttons[0])) << plain.buttons[0].toStdString();

    BoxSeen question;
    answerNextBox(&question, QMessageBox::Yes);
    EXPECT_TRUE(torvane::ConfirmBox(&main, QStringLiteral("确定要退出吗？")));
    ASSERT_EQ(question.buttons.size(), 2);
    for (const QString& b : question.buttons)
        EXPECT_FALSE(hasEnglish(b)) << b.toStdString();

    // A window that is up modally (the after-run countdown) never covers a refusal meant for
    // the main window: the box belongs to it and opens above it.
    QDialog countdown(&main);
    countdown.setWindowModality(Qt::ApplicationModal);
    countdown.show();
    BoxSeen refusal;
    answerNextBox(&refusal, QMessageBox::Ok);
    torvane::InfoBox(&main, QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
    EXPECT_EQ(refusal.parent, &countdown);
    EXPECT_TRUE(refusal.onTop);
    EXPECT_EQ(refusal.text, QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
    countdown.hide();
}
