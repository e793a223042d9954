#pragma once
// The engine editor's helpers for several list addresses and for copying templates: the address
// list kept in one list-address text joined with "^", the generator of address runs from a
// pattern with the wildcard "(*)", and the copy of an editor's templates into other engines.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace torvane {

class Database;

// The addresses of a list-address text (pieces between "^"), and back.
QStringList SplitListAddresses(const QString& text);
QString JoinListAddresses(const QStringList& addresses);

// Adding one address to the list: the trimmed address must not be empty nor already in the list
// (compared without case).
enum class BatchAddCheck { Ok, Empty, Exists };
BatchAddCheck CheckBatchAddress(const QStringList& list, const QString& address);
QString BatchAddMessage(BatchAddCheck check);

// Pasted text as a list: pieces separated by commas and white space; a double-quoted piece may
// hold both (a doubled quote inside it is one quote). Empty pieces are dropped.
QStringList SplitPastedAddresses(const QString& text);

// The wildcard generator's settings.
struct BatchGenerator {
    QString pattern;       // holds "(*)"
    bool letters = false;  // letters mode, else numbers
    int from = 0;
    int to = 0;
    int length = 2;        // numbers are padded with "0" on the left to this length
    int step = 1;
    QString fromLetter;
    QString toLetter;
};
enum class GeneratorCheck { Ok, AddressEmpty, NoWildcard, NumbersOrder, LengthZero, StepZero, LettersEmpty, LettersOrder };
GeneratorCheck CheckGenerator(const BatchGenerator& g);
QString GeneratorCheckMessage(GeneratorCheck check);
// The addresses in order; every "(*)" of the pattern takes the value. Other placeholders and
// expressions stay as they are.
QStringList GenerateAddresses(const BatchGenerator& g);

// Template copy: engines whose name begins with the keyword (every engine for an empty one), by id.
struct EngineNameRow {
    int id = 0;
    QString name;
};
QList<EngineNameRow> FindEnginesByNamePrefix(Database& main, const QString& keyword);
// The line of a row in the copy dialog's list ("id,name") and the id read back from such a line.
QString EngineNameLine(const EngineNameRow& row);
int EngineIdOfLine(const QString& line);
// Writes every template (engine column, template text as shown in the editor; the company-name
// template too, in plain text) into each engine. Columns that are not template columns of table
// engine are skipped. Returns the number of engines written.
int CopyTemplatesToEngines(Database& main, const QList<int>& engineIds,
                           const QList<QPair<QString, QString>>& templates);

} // namespace torvane
