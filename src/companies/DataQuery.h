#pragma once
// The data query: the fields the user ticked, with a text for each, and the harvest-date range,
// turned into the where-clause text that the result list pages through.

#include <QDate>
#include <QList>
#include <QString>

namespace torvane {

// One searchable field of the query form: its caption, its cominfo column and its edit box.
struct QueryField {
    QString caption;
    QString column;
    QString editName;
};

// The ten fields in the order of the form.
const QList<QueryField>& QueryFields();

struct QueryForm {
    struct Entry {
        QString column;   // one of the columns of QueryFields()
        QString text;     // as typed, not trimmed
    };
    QList<Entry> ticked;  // the ticked fields with their texts, in any order
    bool dateTicked = false;
    QDate from, to;       // harvest-date range, both days included
};

// "1=1" followed by one " and ..." part for the date range (when ticked) and for each ticked
// field whose text is not blank after trimming, in a fixed field order; a field ticked with
// several texts gives one part for each, in their order, so a record must match all of them.
// The typed text is a LIKE pattern with single quotes doubled: % and _ keep their pattern
// meaning, every other character (a backslash too) stands for itself. likeOperator and likeEscape
// are the store's (Database::likeOperator, likeEscape). Dates are written as the store writes
// loaddate ("yyyy-MM-dd HH:mm"), so the range runs from the first day 00:00 up to and including
// 00:00 of the day after the last one.
QString BuildQueryCondition(const QueryForm& form, const QString& likeOperator = QStringLiteral("like"),
                            const QString& likeEscape = QString());

} // namespace torvane
