/*
 * Two dialogs that build a list of addresses: TfrmplUrl edits the list, and TfrmPLAdd generates a
 * series from one pattern. The rows of the list widget are the only copy of the addresses while
 * TfrmplUrl is open, and addresses() reads them back. batchAdd runs TfrmPLAdd and appends what it
 * generated. The rules for valid input lie in the Check functions; the dialogs collect the values,
 * show the message and put the focus where the correction is needed.
 */
#include "engines/ui/PlUrlFrm.h"

#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "engines/ui/DialogParts.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The range has to be set before the value, because QSpinBox clamps to the range in force. A new
// box covers 0 to 99, so 500 set first would be cut to 99.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

} // namespace

// ---------------------------------------------------------------- TfrmPLAdd

TfrmPLAdd::TfrmPLAdd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPLAdd"));
    setWindowTitle(QStringLiteral("批量添加"));
    auto* layout = new QVBoxLayout(this);
    // Sets m_url, which the next line already uses.
    AddUrlRow(this, layout, &m_url);
    m_url->setMinimumWidth(380);

    auto* grid = new QGridLayout;
    // The numbers and letters run over a bounded range, so a run stays a list one can use.
    m_numbers = new QRadioButton(QStringLiteral("数字 从"), this);
    m_numbers->setObjectName(QStringLiteral("rbNumbers"));
    m_from = spin(this, "spnFrom", 0, 99999, 1);
    m_to = spin(this, "spnTo", 0, 99999, 10);
    // Length and step start at 1, so neither box can deliver a zero.
    m_length = spin(this, "spnLength", 1, 100, 2);
    m_step = spin(this, "spnStep", 1, 10000, 1);
    grid->addWidget(m_numbers, 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("至"), this), 0, 2);
    grid->addWidget(m_to, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("通配符长度："), this), 1, 0);
    grid->addWidget(m_length, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("步进值："), this), 1, 2);
    grid->addWidget(m_step, 1, 3);
    m_letters = new QRadioButton(QStringLiteral("字母 从"), this);
    m_letters->setObjectName(QStringLiteral("rbLetters"));
    m_fromLetter = new QLineEdit(this);
    m_fromLetter->setObjectName(QStringLiteral("edtFromLetter"));
    // One character at most, but the box may still be empty; that is reported by the check in
    // tryAccept.
    m_fromLetter->setMaxLength(1);
    m_toLetter = new QLineEdit(this);
    m_toLetter->setObjectName(QStringLiteral("edtToLetter"));
    m_toLetter->setMaxLength(1);
    grid->addWidget(m_letters, 2, 0);
    grid->addWidget(m_fromLetter, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("至"), this), 2, 2);
    grid->addWidget(m_toLetter, 2, 3);
    layout->addLayout(grid);

    for (const QString& hint : {QStringLiteral("参数提示："), QStringLiteral("(*)表示批量参数"),
                                QStringLiteral("(PAGENUM)表示页码"),
                                QStringLiteral("支持表达式，用<>括起来表示，例如<(PAGENUM)*60-1>"),
                                QStringLiteral("http://www.example.com/list_(*)_(PAGENUM).htm")})
        layout->addWidget(new QLabel(hint, this));

    auto* row = new QHBoxLayout;
    QPushButton* ok = DialogButton(this, "btnOK", QStringLiteral("确定(&O)"));
    QPushButton* cancel = DialogButton(this, "btnCancel", QStringLiteral("取消(&C)"));
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &TfrmPLAdd::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked() comes from the user's clicks and not from setChecked(), so setMode can set both
    // buttons without calling itself again.
    connect(m_numbers, &QRadioButton::clicked, this, [this] { setMode(false); });
    connect(m_letters, &QRadioButton::clicked, this, [this] { setMode(true); });
    // Starts with numbers, which also disables the two letter boxes.
    setMode(false);
}

// Keeps the radio buttons and the enabled fields in agreement. Disabled fields keep their values,
// so switching back and forth loses nothing.
void TfrmPLAdd::setMode(bool letters)
{
    m_numbers->setChecked(!letters);
    // Qt doesn't let the checked button of an exclusive pair be switched off directly. When
    // changing to letters it is this line that unchecks the numbers button.
    m_letters->setChecked(letters);
    for (QWidget* w : {static_cast<QWidget*>(m_from), static_cast<QWidget*>(m_to), static_cast<QWidget*>(m_length),
                       static_cast<QWidget*>(m_step)})
        w->setEnabled(!letters);
    m_fromLetter->setEnabled(letters);
    m_toLetter->setEnabled(letters);
}

// Reads the fields of both modes; the letters flag tells which set applies. Untouched boxes give
// letters = false, from 1 to 10, length 2, step 1.
BatchGenerator TfrmPLAdd::settings() const
{
    BatchGenerator g;
    g.pattern = m_url->text().trimmed();
    g.letters = m_letters->isChecked();
    g.from = m_from->value();
    g.to = m_to->value();
    g.length = m_length->value();
    g.step = m_step->value();
    g.fromLetter = m_fromLetter->text();
    g.toLetter = m_toLetter->text();
    return g;
}

// m_generated is filled only after the check has passed; otherwise the dialog stays open with the
// focus on the field to correct.
void TfrmPLAdd::tryAccept()
{
    const BatchGenerator g = settings();
    const GeneratorCheck check = CheckGenerator(g);
    if (check != GeneratorCheck::Ok) {
        InfoBox(this, GeneratorCheckMessage(check));
        // The address box is the fallback for every result that has no case of its own below.
        QWidget* field = m_url;
        switch (check) {
        // A wrong order is pointed out at the end value, here and for the letters.
        case GeneratorCheck::NumbersOrder: field = m_to; break;
        case GeneratorCheck::LengthZero: field = m_length; break;
        case GeneratorCheck::StepZero: field = m_step; break;
        case GeneratorCheck::LettersEmpty:
            // The first empty box from the left gets the focus: with "a" and nothing it is
            // m_toLetter, with both empty it is m_fromLetter. A single blank counts as empty.
            field = m_fromLetter->text().trimmed().isEmpty() ? m_fromLetter : m_toLetter;
            break;
        case GeneratorCheck::LettersOrder: field = m_toLetter; break;
        default: break;
        }
        field->setFocus();
        return;
    }
    m_generated = GenerateAddresses(g);
    accept();
}

// ---------------------------------------------------------------- TfrmplUrl

TfrmplUrl::TfrmplUrl(const QString& listText, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmplUrl"));
    setWindowTitle(QStringLiteral("批量网址"));
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    AddUrlRow(this, layout, &m_url);
    auto* middle = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstUrl"));
    middle->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    QPushButton* add = DialogButton(this, "btnAdd", QStringLiteral("添加(&A)"));
    QPushButton* batch = DialogButton(this, "btnBatchAdd", QStringLiteral("批量添加"));
    QPushButton* paste = DialogButton(this, "btnPaste", QStringLiteral("粘贴"));
    QPushButton* del = DialogButton(this, "btnDelete", QStringLiteral("删除(&D)"));
    QPushButton* clear = DialogButton(this, "btnClear", QStringLiteral("全部清空"));
    QPushButton* close = DialogButton(this, "btnClose", QStringLiteral("关闭"));
    for (QPushButton* b : {add, batch, paste, del, clear})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);

    // Each address of the caller's text becomes one row; from here on the text itself is no longer
    // used.
    m_list->addItems(SplitListAddresses(listText));
    connect(add, &QPushButton::clicked, this, &TfrmplUrl::add);
    connect(batch, &QPushButton::clicked, this, &TfrmplUrl::batchAdd);
    connect(paste, &QPushButton::clicked, this, &TfrmplUrl::paste);
    connect(del, &QPushButton::clicked, this, &TfrmplUrl::remove);
    connect(clear, &QPushButton::clicked, this, &TfrmplUrl::clearAll);
    // This button ends the dialog as accepted, whereas Esc rejects it as in any QDialog.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // A double click takes the row back into the address box for editing. It leaves the list and
    // returns only through add(); whatever stood in the box is overwritten.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!item || !item->isSelected())
            return;
        m_url->setText(item->text());
        // takeItem() gives up the list's ownership, so the item must be deleted here. Its text has
        // been copied before that.
        delete m_list->takeItem(m_list->row(item));
        m_url->setFocus();
    });
}

// Gives the rows from top to bottom; an empty list gives an empty result.
QStringList TfrmplUrl::addresses() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

void TfrmplUrl::add()
{
    // The new address is judged together with the rows already present, so the list is read afresh
    // for each call.
    const BatchAddCheck check = CheckBatchAddress(addresses(), m_url->text());
    if (check != BatchAddCheck::Ok) {
        InfoBox(this, BatchAddMessage(check));
        m_url->setFocus();
        return;
    }
    // Stored without surrounding blanks. The box keeps its text, so a similar address can be made
    // by changing a few characters.
    m_list->addItem(m_url->text().trimmed());
}

void TfrmplUrl::remove()
{
    // Qt can keep a current item that is no longer selected; testing both avoids deleting a row
    // that isn't highlighted.
    if (QListWidgetItem* item = m_list->currentItem(); item && item->isSelected())
        delete m_list->takeItem(m_list->row(item));
}

void TfrmplUrl::clearAll()
{
    // The question is asked even when the list is empty, and declining leaves every row in place.
    if (ConfirmBox(this, QStringLiteral("您确定全部清空该网址列表吗？")))
        m_list->clear();
}

// Replaces the list instead of adding to it, and without a question. The old rows go even when the
// clipboard holds no text.
void TfrmplUrl::paste()
{
    const QString text = QApplication::clipboard()->text();
    m_list->clear();
    m_list->addItems(SplitPastedAddresses(text));
}

// The generated rows go behind the existing ones; cancelling changes nothing. The generator lives
// on the stack, so its result is taken before the method returns.
void TfrmplUrl::batchAdd()
{
    TfrmPLAdd generator(this);
    if (ExecDialog(&generator) == QDialog::Accepted)
        m_list->addItems(generator.generated());
}

} // namespace torvane
