#pragma once
// The settings store (table XTCS of the company database) and the process-wide settings.
//
// Worker threads of a harvest run read the process-wide settings while the user-interface
// thread may write them (dialogs, and the page fetcher's proxy flag), so every field is safe to
// read concurrently: numbers and flags are atomics, texts and times sit behind a small lock.

#include "base/Database.h"

#include <QList>
#include <QPair>
#include <QTime>

#include <atomic>
#include <mutex>

namespace torvane {

// A value of a type that cannot be read atomically, guarded by its own lock.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T v) : m_value(std::move(v)) {}
    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(T v)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(v);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

struct Settings {
    // Proxy of the online check.
    Guarded<QString> poryAddress;
    Guarded<QString> poryPort;
    std::atomic<bool> pory{false};
    // Addresses of the online check, separated by commas or blanks; empty: no checks.
    Guarded<QString> onlineCheckUrls{QStringLiteral("http://www.baidu.com/ http://www.bing.com/")};

    std::atomic<int> maxThread{10};
    std::atomic<int> maxSearch{5};
    std::atomic<int> searchTimeOut{30};
    std::atomic<int> autoSave{0};      // flush threshold in records, 0 = none
    std::atomic<int> maxPerPage{200};

    std::atomic<bool> qyslxz{false};   // pause per site
    std::atomic<int> searchSLXZ{100};  // records before the pause
    std::atomic<int> searchTopSecond{20};
    std::atomic<int> fetchRetries{2};  // a harvest tries a page that failed on the way again this often
    std::atomic<int> siteConnections{0}; // fetches in flight to one host at once, 0 = no limit
    std::atomic<int> siteDelayMs{0};     // least time between two requests to one host
    // How long an engine's claim holds without being renewed: a harvest that died loses its
    // engines to other harvests after this time.
    std::atomic<int> leaseSeconds{60};
    // How many days the recycle bin keeps removed records (0: until it is emptied). The bin reads
    // the stored value itself, so every program on a store purges by the same days.
    std::atomic<int> trashDays{30};
    // A PEM file of certificates https sites are trusted by besides the system's (the page
    // fetcher's FetchConfig::caFile); empty: the environment's CURL_CA_BUNDLE or SSL_CERT_FILE.
    Guarded<QString> caFile;

    std::atomic<bool> teskAuto{false};
    std::atomic<bool> teskAutoEnd{false};
    Guarded<QTime> teskStartTime{QTime(5, 0, 0)};
    Guarded<QTime> teskEndTime{QTime(5, 0, 0)};
    Guarded<QString> teskAutoZone{QStringLiteral("1,2,3,4,5,6,7,")};
    Guarded<QString> teskEngineId;

    std::atomic<bool> autoGJTX{false};
    std::atomic<int> autoGJIndex{0};

    Guarded<QString> lastKey;
    Guarded<QString> exportFormat{QStringLiteral("<邮件地址>")};
};

// The settings of the running program.
Settings& GlobalSettings();

// Reads one setting: no row gives the default; a row gives its value trimmed of blanks and
// control characters; a database error gives an empty text.
QString ReadSetting(Database& company, const QString& name, const QString& def);
// Inserts or replaces one setting; name and value are bound, so any text is stored unchanged.
// Errors are swallowed; returns whether the value was stored.
bool WriteSetting(Database& company, const QString& name, const QString& value);

// Conversion rules of the loader.
int IntegerOr(const QString& text, int def);     // decimal integer, else def
bool FlagOn(const QString& text);                // exactly "1"
int AutoSaveCount(const QString& text);          // index 0-7 to 0..2000; other index 0
QTime TimeOr(const QString& text, const QTime& def); // time of day, else def

// Fills every setting the program keeps in memory from the table. Loading into (or applying a
// key to) the process-wide settings also hands the fetch settings to the page fetcher.
void LoadSettings(Database& company, Settings& s);

// Every key the program keeps in memory, in the loader's order, with the text read when it has
// no row.
QList<QPair<QString, QString>> SettingKeyDefaults();
// Converts a stored text by the loader's rule of its key into the process-wide field; false for
// a key the loader does not know.
bool ApplySetting(Settings& s, const QString& key, const QString& text);
// The working value of a key as text: numbers in decimal, flags "1" or "0", times "H:mm:ss".
QString WorkingValue(const Settings& s, const QString& key);

} // namespace torvane
