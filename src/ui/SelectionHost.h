#pragma once
// What is chosen in the main window, as the windows of a subsystem see it: the engine list in
// front (category list, keyword list or neither), the category of the category tree, the
// selected and the checked engine rows of the current engine list, and the record of the result
// list's current row, with a notifier whose signals say when one of them changed. The main
// window answers from its own lists; a stand-in host in a test answers what the test set. A
// command asks here instead of reading another subsystem's widgets.

#include "store/CompanyRecord.h"

#include <QList>
#include <QObject>

#include <optional>

namespace torvane {

// The engine list in front of the tabs; None while the customer information or the query tab is.
enum class EngineScope { Category, Keyword, None };

// The category of the category tree's current node: a trade or a region id, the other one 0
// (both 0 without a node, for a root or on the keyword list).
struct CategoryChoice {
    int tradeId = 0;
    int regionId = 0;
    bool operator==(const CategoryChoice&) const = default;
};

// Tells the subsystem windows that a part of the selection changed.
class TSelectionNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Another engine list came to the front, or the category tree's current node changed.
    void scopeChanged();
    // The current or the checked rows of the current engine list changed.
    void engineRowsChanged();
    // The result list's current row changed.
    void currentRecordChanged();
};

class TSelectionHost {
public:
    virtual ~TSelectionHost() = default;
    virtual TSelectionNotifier* selectionNotifier() const = 0;
    virtual EngineScope shownScope() const = 0;
    virtual CategoryChoice currentCategory() const = 0;
    // The engine of the current row of the engine list in front while that row is selected; 0
    // without one (or with no engine list in front).
    virtual int selectedEngineId() const = 0;
    // A row of the current engine list (the one the list commands and a run work on: the keyword
    // list while its tab is in front, the category list otherwise) is selected.
    virtual bool engineRowSelected() const = 0;
    // The engines of the checked rows of the current engine list, in display order.
    virtual QList<int> checkedEngineIds() const = 0;
    // The record of the result list's current row; none without a current row.
    virtual std::optional<CompanyRecord> currentRecord() const = 0;

    // The category the engine list in front stands for, as the commands hand it on: the current
    // node's trade and region for the category list, -1 and -1 (every engine) for the keyword
    // list, 0 and 0 without an engine list in front.
    CategoryChoice handedCategory() const
    {
        switch (shownScope()) {
        case EngineScope::Category:
            return currentCategory();
        case EngineScope::Keyword:
            return {-1, -1};
        case EngineScope::None:
            break;
        }
        return {};
    }
};

} // namespace torvane
