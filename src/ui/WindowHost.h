#pragma once
// What the windows of a subsystem need from the main window that hosts them, as small interfaces
// the main window implements: the command host (menus, tool bar, customer bar, start and stop
// commands, the parent window), the program host (databases, settings, installation, program
// directory, the run state and the status bar), the selection host (what is chosen, see
// SelectionHost.h) and the shared parts of the window's layout that subsystems fill or follow. A subsystem window reaches the main window only through
// these, never by looking up another subsystem's widget by its object name, so renaming a widget
// cannot silently cut a command off; tests can host a window on a small stand-in.

#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "store/Settings.h"
#include "ui/SelectionHost.h"

#include <QString>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolBox;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace torvane {

class TStatusBar;

// The menus of the main window's menu bar.
enum class HostMenu { Search, Sort, Engine, Fav, Tools, Export, View, Help };

class TCommandHost {
public:
    virtual ~TCommandHost() = default;
    // The window that owns the commands' actions, dialogs and message boxes.
    virtual QWidget* hostWindow() const = 0;
    // A menu of the menu bar (never null in the main window).
    virtual QMenu* hostMenu(HostMenu menu) const = 0;
    // Adds a command to the end of the main tool bar.
    virtual void addToolAction(QAction* action) = 0;
    // Adds an item above the favourites of the customer management bar, after the items added
    // before it.
    virtual void addCustomerBarItem(QWidget* item) = 0;
    // The start and stop commands of a harvest run (tool bar, menu and tray give them).
    virtual QAction* startCommand() const = 0;
    virtual QAction* stopCommand() const = 0;
};

class TProgramHost {
public:
    virtual ~TProgramHost() = default;
    virtual Connections& connections() = 0;
    virtual Settings& settings() = 0;
    virtual const InstallConfig& config() const = 0;
    // The program directory with a trailing separator.
    virtual QString programDir() const = 0;
    // A harvest run is active.
    virtual bool isRunning() const = 0;
    // The harvest's debug mode.
    virtual bool debugMode() const = 0;
    // Enables the start commands when idle, the stop commands otherwise.
    virtual void SetSearchButtons(bool idle) = 0;
    virtual void ShowStatus(const QString& text, int panel) = 0;
    virtual TStatusBar* statusPanels() const = 0;
    // The keyword of the last keyword run.
    virtual QString lastKeyword() const = 0;
    virtual void setLastKeyword(const QString& keyword) = 0;
};

// The shared parts of the main window's layout: the category and favourites trees, the two engine
// lists and the tabs around them, the result list with its pager bar, the keyword box and the
// debug log. The main window makes them; the subsystem windows fill and follow them.
struct TMainParts {
    QToolBox* groupBar = nullptr;      // search mode and customer management bars
    QTreeWidget* trvSort = nullptr;    // category tree
    QTreeWidget* trvFav = nullptr;     // favourites tree
    QTabWidget* pageControl = nullptr; // category list, keyword list, detail and query tabs
    QTreeWidget* lsvYX = nullptr;      // engines of the current category
    QTreeWidget* lsvYX2 = nullptr;     // engines of keyword runs
    QWidget* tabDetail = nullptr;      // the customer information tab
    QWidget* tabQuery = nullptr;       // the data query tab
    QLineEdit* edtKey = nullptr;
    QComboBox* cblDq = nullptr;
    QTreeWidget* lsvResult = nullptr;
    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrv = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;
    QLabel* lblPage = nullptr;
    QToolButton* btnAddFav = nullptr;
    QPlainTextEdit* mmoErr = nullptr;
    QAction* viewSearch = nullptr; // working mode: search
    QAction* viewGL = nullptr;     // working mode: customer management
};

// Everything a subsystem window may ask of its host.
class TWindowHost : public TCommandHost, public TProgramHost, public TSelectionHost {
public:
    virtual const TMainParts& parts() const = 0;
    // The current engine list itself (category or keyword list), whose rows the harvest view
    // reads and updates during a run; every other window asks the selection host.
    virtual QTreeWidget* currentEngineList() const = 0;
};

} // namespace torvane
