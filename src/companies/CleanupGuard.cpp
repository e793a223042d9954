#include "companies/CleanupGuard.h"

#include <QRegularExpression>

namespace torvane {

QList<EngineHold> HeldEnginesInCleanup(Database& main, const QString& condition, bool* ok)
{
    // The condition is " and engineid=N", " and engineid in (0,a,b)" or empty (all records).
    QList<int> ids;
    const QRegularExpression number(QStringLiteral("\\d+"));
    for (auto it = number.globalMatch(condition); it.hasNext();) {
        const int id = it.next().captured().toInt();
        if (id != 0)
            ids << id;
    }
    if (!condition.trimmed().isEmpty() && ids.isEmpty()) {
        *ok = true;
        return {}; // only the records under engine id 0, which no harvest claims
    }
    return HeldEngines(main, ids, ok);
}

} // namespace torvane
