#pragma once
// The main window: owns the two database connections and the process-wide state of the program
// for its whole life, runs the start-up sequence and hosts every subsystem's controls.

// The host interfaces bring the store types and the widget declarations the window shares.
#include "ui/WindowHost.h"

#include <QMainWindow>

#include <functional>

class QSplitter;
class QSystemTrayIcon;
class QToolBar;

namespace torvane {

class TEngineLibrary;
class TResultList;
class TDataQueryTab;
class TExportCommands;
class THarvestView;
class TfrmTip;
class TFavouritesView;
class TCleanupCommands;
class TSystemView;

// The refusal of a program directory that cannot be written, naming the folder.
QString ReadOnlyProgramDirText(const QString& programDir);
// The message of a start whose databases did not open: the files', or the team store's reason.
QString DatabaseFailureText(const Connections& db);

// Whether the desktop shows a notification area: QSystemTrayIcon's answer, unless replaced (tests
// replace it; an empty function restores the system's answer).
bool TrayAvailable();
void SetTrayAvailable(std::function<bool()> available);
// Replaces how the window shows a desktop notification (tests record them; an empty function
// restores the notification area's message).
void SetDesktopNotifier(std::function<void(const QString& title, const QString& text)> notify);

class TfrmMain : public QMainWindow, public TWindowHost {
    Q_OBJECT
public:
    // programDir: the program directory with a trailing separator (the executable's own by
    // default); settings: the process-wide settings object to fill.
    explicit TfrmMain(const QString& programDir = QString(), Settings* settings = nullptr,
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The start-up sequence. false: the application must end (a pending data conversion or a
    // database that cannot be opened); the reason has been shown.
    bool startup();

    void ShowStatus(const QString& text, int panel) override;
    void SetSearchButtons(bool idle) override;
    // A harvest run is active exactly while the start command is disabled.
    bool isRunning() const override;

    // The close asked for by SIGTERM, SIGINT or SIGHUP. Unlike a close by the user it is never
    // refused: a harvest run is stopped and its records and progress saved, records that an
    // earlier save kept get one more try, then the application's event loops end (dialogs
    // included), with exit code 1 when records could not be stored.
    void endBySignal(int signalNumber);
    bool ending() const { return m_ending; }

    // Hides the window to its icon in the notification area; a desktop without one keeps the
    // window on the task bar, minimised, so that it can always be brought back.
    void hideToTray();
    void restoreFromTray();
    // Shows the window in front of the others, from the tray or minimised (a second start of the
    // program asks for it).
    void bringToFront();
    // A desktop notification, through the notification area's icon; nothing on a desktop
    // without one.
    void notifyDesktop(const QString& text);

    QString programDir() const override { return m_programDir; }
    // The help file, opened as it is by the desktop.
    QString helpFile() const { return m_programDir + QStringLiteral("help.url"); }
    const InstallConfig& config() const override { return m_config; }
    Connections& connections() override { return m_db; }
    Settings& settings() override { return *m_settings; }
    TStatusBar* statusPanels() const override { return m_status; }

    // The keyword of the last keyword run; loaded from lastKey, written back at close.
    QString lastKeyword() const override { return m_lastKeyword; }
    void setLastKeyword(const QString& k) override { m_lastKeyword = k; }

    // The harvest's debug mode (switched by its menu command).
    bool debugMode() const override;

    // The host of the subsystem windows.
    QWidget* hostWindow() const override { return const_cast<TfrmMain*>(this); }
    QMenu* hostMenu(HostMenu menu) const override;
    void addToolAction(QAction* action) override;
    void addCustomerBarItem(QWidget* item) override;
    QAction* startCommand() const override { return m_B1; }
    QAction* stopCommand() const override { return m_S4; }
    const TMainParts& parts() const override { return m_parts; }

    // The selection host: answered by the engine library and the result list.
    TSelectionNotifier* selectionNotifier() const override { return m_selection; }
    EngineScope shownScope() const override;
    CategoryChoice currentCategory() const override;
    int selectedEngineId() const override;
    bool engineRowSelected() const override;
    QList<int> checkedEngineIds() const override;
    std::optional<CompanyRecord> currentRecord() const override;

    // Controls that later parts of the window fill.
    QTreeWidget* trvSort() const { return m_trvSort; }
    QTreeWidget* trvFav() const { return m_trvFav; }
    QTreeWidget* lsvYX() const { return m_lsvYX; }
    QTreeWidget* lsvYX2() const { return m_lsvYX2; }
    QTreeWidget* lsvResult() const { return m_lsvResult; }
    QTreeWidget* currentEngineList() const override;
    void setCurrentEngineList(QTreeWidget* list);
    TEngineLibrary* engineLibrary() const { return m_engines; }
    TResultList* resultList() const { return m_results; }
    TDataQueryTab* dataQuery() const { return m_query; }
    TExportCommands* exportCommands() const { return m_exports; }
    THarvestView* harvest() const { return m_harvest; }
    TSystemView* systemView() const { return m_system; }
    TfrmTip* tipWindow() const { return m_tip; }
    TFavouritesView* favourites() const { return m_favourites; }
    TCleanupCommands* cleanupCommands() const { return m_cleanup; }
    QToolBox* groupBar() const { return m_groupBar; }
    QTabWidget* pageControl() const { return m_pageControl; }
    QLineEdit* edtKey() const { return m_edtKey; }
    QComboBox* cblDq() const { return m_cblDq; }
    QPlainTextEdit* mmoErr() const { return m_mmoErr; }
    QMenu* menu(const QString& objectName) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void showSettings();

    QString m_programDir;
    InstallConfig m_config;
    Connections m_db;
    Settings* m_settings = nullptr;
    QString m_lastKeyword;
    bool m_started = false;
    bool m_ending = false;
    TMainParts m_parts;
    TSelectionNotifier* m_selection = nullptr;
    QMenu* m_menus[static_cast<int>(HostMenu::Help) + 1] = {};
    QWidget* m_customerBar = nullptr;
    int m_customerItems = 0;

    QToolBox* m_groupBar = nullptr;
    QWidget* m_leftPanel = nullptr;
    QTreeWidget* m_trvSort = nullptr;
    QTreeWidget* m_trvFav = nullptr;
    QToolButton* m_btnViewSort = nullptr;
    QTabWidget* m_pageControl = nullptr;
    QTreeWidget* m_lsvYX = nullptr;
    QTreeWidget* m_lsvYX2 = nullptr;
    QLineEdit* m_edtKey = nullptr;
    QComboBox* m_cblDq = nullptr;
    QTreeWidget* m_lsvResult = nullptr;
    QPlainTextEdit* m_mmoErr = nullptr;
    QLabel* m_pageLabel = nullptr;
    TEngineLibrary* m_engines = nullptr;
    TResultList* m_results = nullptr;
    TDataQueryTab* m_query = nullptr;
    TExportCommands* m_exports = nullptr;
    THarvestView* m_harvest = nullptr;
    TSystemView* m_system = nullptr;
    TfrmTip* m_tip = nullptr;
    TFavouritesView* m_favourites = nullptr;
    TCleanupCommands* m_cleanup = nullptr;
    TStatusBar* m_status = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_trayStart = nullptr;
    QAction* m_trayStop = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_B1 = nullptr;
    QAction* m_S4 = nullptr;
    QAction* m_dxmiStart = nullptr;
    QAction* m_dxmiEnd = nullptr;
};

} // namespace torvane
