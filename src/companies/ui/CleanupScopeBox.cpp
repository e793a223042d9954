/*
 * Makes the three radio buttons that choose a clean-up scope and later reads back which one is
 * checked. Both functions rely on a button's array index being its CleanupScope::Range value, so
 * the names, the captions and the enum must keep the same order.
 */
#include "companies/ui/CleanupScopeBox.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

namespace torvane {

QGroupBox* BuildCleanupScopeBox(const QString& title, const CleanupScope& scope, QRadioButton* (&buttons)[3],
                                QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QHBoxLayout(group);
    const char* names[] = {"rbAll", "rbEngine", "rbCategory"};
    const char* captions[] = {"所有数据", "当前引擎", "当前分类"};
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QRadioButton(QString::fromUtf8(captions[i]), group);
        buttons[i]->setObjectName(QLatin1String(names[i]));
        layout->addWidget(buttons[i]);
    }
    buttons[CleanupScope::AllData]->setChecked(true);
    buttons[CleanupScope::CurrentEngine]->setEnabled(scope.engineId != 0);
    // Either id is enough: trade 0 with region 5 enables the button, and so does a negative id.
    buttons[CleanupScope::CurrentCategory]->setEnabled(scope.tradeId != 0 || scope.regionId != 0);
    return group;
}

CleanupScope::Range CheckedCleanupScope(QRadioButton* const (&buttons)[3], CleanupScope::Range fallback)
{
    for (int i = 0; i < 3; ++i)
        if (buttons[i]->isChecked())
            return CleanupScope::Range(i);
    return fallback;
}

} // namespace torvane
