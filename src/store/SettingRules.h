#pragma once
// The rules a setting's text must follow before it is stored: the ranges of the system parameters
// dialog's boxes and lists, flags, times, week days and engine id lists, and the dialog's checks
// with their messages. The dialog and `torvane-cli settings set` check values by these same rules,
// so a value the dialog could not produce is never stored from the command line either.

#include "base/Database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace torvane {

struct Settings;

enum class SettingRule {
    Text,     // any text, stored as given
    Flag,     // "0" or "1"
    Range,    // a decimal integer from min to max
    Time,     // a time of day, stored as "H:mm:ss"
    WeekDays, // week day numbers 1 (Monday) to 7 (Sunday), stored as ",1,3,5,"
    IdList,   // engine ids, stored joined by single commas
    Addresses, // http or https addresses separated by commas or blanks, stored joined by blanks
    PemFile,  // empty, or a readable file of PEM certificates, stored as its absolute path
};

struct SettingDef {
    QString key;
    QString caption; // the caption of the dialog's control, without a trailing colon
    SettingRule rule = SettingRule::Text;
    int min = 0;
    int max = 0;
};

// The keys that can be set, in the order the dialog stores them (FetchRetries, which no dialog
// shows, and the per-site limits last).
const QList<SettingDef>& EditableSettings();
// nullptr for a key that cannot be set.
const SettingDef* FindEditableSetting(const QString& key);

struct SettingCheck {
    bool ok = true;
    QString key;     // the key that failed (the control to focus)
    QString message; // the dialog's message
    QString text;    // on success: the text to store
};

// The dialog's checks on confirmation, in its order: thread count, page size, proxy address,
// proxy port. The first failure wins.
SettingCheck CheckDialogValues(int maxThread, int maxPerPage, bool pory, const QString& poryAddress,
                               const QString& poryPort);

// Checks a new value of one key by its rule. A proxy key is also checked together with the other
// proxy keys as stored (stored gives the stored text of another key), as the dialog checks them.
SettingCheck CheckSetting(const QString& key, const QString& value,
                          const std::function<QString(const QString&)>& stored);

// Writes one setting and updates the process-wide value at once, so a running program never
// needs a restart for it. A database refusal is silent; the process-wide value still changes.
void StoreSetting(Database& company, Settings& s, const QString& key, const QString& text);

// Week days: ",1,3,5," for Monday, Wednesday and Friday, an empty text for no day.
QString WeekDaysText(const std::array<bool, 7>& days);
// Day n (1 Monday ... 7 Sunday) is on when the text holds the digit n followed by a comma.
std::array<bool, 7> WeekDaysOf(const QString& zone);

// The addresses of a list separated by commas or blanks (the online check's OnlineCheckUrls).
QStringList AddressList(const QString& text);

// Removes the id at position index from a list of ids joined by single commas; the rest keeps
// that form. An index outside the list leaves it as it is.
QString RemoveIdAt(const QString& ids, int index);

} // namespace torvane
