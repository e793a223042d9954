#pragma once
// The maintenance commands of the main window: duplicate removal ("过滤重复数据(&D)" in the tools
// menu and the toolbar button "过滤"), record formatting ("格式化记录(&F)") and compaction of the
// company database ("压缩数据库(&C)" in the export menu), and the recycle bin ("回收站(&B)").

#include <QObject>

namespace torvane {

class TEngineLibrary;
class TFavouritesView;
class TWindowHost;

class TCleanupCommands : public QObject {
    Q_OBJECT
public:
    // engines: the lists whose counts follow a cleanup; favourites: the tree shown again after
    // the recycle bin (either may be null on a host without them).
    TCleanupCommands(TWindowHost* main, TEngineLibrary* engines, TFavouritesView* favourites);

    // What the main window hands the two dialogs: the selected engine of the active engine list
    // and the selected category. On the keyword list the category is 0 for duplicate removal
    // and -1 (the keyword engines) for formatting.
    struct Handed {
        int engineId = 0;
        int tradeId = 0;
        int regionId = 0;
    };
    Handed handed(bool forFormatting) const;

public Q_SLOTS:
    void removeDuplicates();
    void formatRecords();
    void compactDatabase();
    // "回收站(&B)" in the tools menu.
    void showTrash();

private:
    void refreshEngineCounts();

    TWindowHost* m_main;
    TEngineLibrary* m_engines;
    TFavouritesView* m_favourites;
};

} // namespace torvane
