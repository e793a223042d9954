#pragma once
// Engine files (".cpt"): engines travelling between installations, one engine per line, and the
// copy and paste of an engine between categories of one library.
//
// A line holds 27 fields joined with "^", and a 28th, the next-page template, when the engine has
// one (readers that know 27 fields ignore it). Each field is encoded on its own: "^" -> 0x0C, CR LF ->
// 0x1E, LF -> 0x1F, space -> 0x14; any other control character (a lone CR, the four marks
// themselves), 0x7F and a surrogate without its pair are written as 0x10 followed by the code
// unit in four hex digits. Files of older writers never hold 0x10 and read as before. Lines end
// with CR LF; the text is GB18030. The reader splits lines at CR LF, CR or LF and decodes every
// field except the page count. The company-name template travels in plain text and is enciphered
// again on import.

#include "engines/Engine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace torvane {

class Database;

inline constexpr int kEngineFileFields = 27;
// A line longer than this (in bytes) is skipped by the reader; the rest of the file still imports.
inline constexpr qint64 kMaxEngineLineBytes = 16 * 1024 * 1024;

// The encoded line of one engine (without the line end), built from its list entry: field
// templates unescaped, table template and list address as stored, page parameters only when the
// entry belongs to the keyword list.
QString EncodeEngineLine(const TEngine& engine);
// Every engine's line followed by CR LF, as GB18030 bytes.
QByteArray EncodeEngineFile(const QList<TEngine>& engines);
// Writes the file in one step (the old file stays whole when writing fails).
bool WriteEngineFile(const QString& path, const QList<TEngine>& engines, QString* error = nullptr);

// The definition one line carries. Fields missing at the end of the line are empty; a line with
// fewer than three fields, or without a name, gives nothing.
std::optional<TEngine> DecodeEngineLine(const QString& line);

// Reads a file's lines (GB18030); lines beyond kMaxEngineLineBytes, and lines that are not text
// (invalid GB18030, control bytes other than the format's marks and tab), come back empty, so
// they are skipped like blank lines. False when the file cannot be read at all.
bool ReadEngineFileLines(const QString& path, QStringList* lines);

// Where a category node puts engines: kind 0 stores the node id in hy, every other kind in dq.
struct CategoryTarget {
    int hy = 0;
    int dq = 0;
    bool isRoot() const { return hy == 0 && dq == 0; }
};
CategoryTarget TargetOfNode(int kind, int id);
// True when a tree shows the engines of the target: a trade (hyb) or region (dqb) row of that id,
// or the window's keyword root (dq -1) or scheduled-task root (dq -2). *ok is false on a database
// error.
bool CategoryTargetExists(Database& main, CategoryTarget target, bool* ok = nullptr);

// Stores one imported engine with a new id in the category; bz = 1 for the keyword list. Values
// reach the statement only as bound parameters. Returns the new id, 0 on a database error.
int InsertImportedEngine(Database& main, const TEngine& engine, CategoryTarget target, bool keyword,
                         const QString& templateKey);

struct ImportResult {
    bool readable = false;   // false: the file could not be read at all
    QList<int> ids;          // new engine ids, in file order
    int skipped = 0;         // lines that stored nothing (blank, short, too long)
    QString error;           // a database error: nothing of the file was stored
    bool noCategory = false; // the target category does not exist: nothing was read or stored
    QString refusedEngine;   // an engine whose addresses are refused: nothing of the file was stored
    QString refusal;         // why that engine is refused (EngineAddressFaultText)
};
// Imports every line of a file into the category. A root target (hy and dq 0) imports nothing, a
// category that does not exist neither (noCategory). A file holding an engine whose addresses are
// refused (CheckEngineAddresses) stores nothing: the first such engine is named in the result.
ImportResult ImportEngineFile(Database& main, const QString& path, CategoryTarget target, bool keyword,
                              const QString& templateKey);

// The side file of a single-engine export: every engine row with that name, all columns as
// stored, as XML in "<id of the first row>.xml" in the folder. Returns the file written, or an
// empty text when there is no such row or writing failed.
QString WriteEngineSideFile(Database& main, const QString& engineName, const QString& folder);

// The file name proposed for an engine's export: its name with every "/" replaced by "_".
QString ProposedEngineFileName(const QString& engineName);

// Pastes a copy of an engine's stored row into a category: new id; definition columns copied
// (the next-page template among them); on the keyword list (keyword) page parameters copied and
// page count 0, else page parameters empty and page count copied; zdy set. Returns the new id, 0 when the source is gone, the
// target is a root, or the database fails.
int PasteEngine(Database& main, int sourceId, CategoryTarget target, bool keyword);

} // namespace torvane
