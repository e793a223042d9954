#pragma once
// The encrypted file back end of Database: one SQLCipher connection per file, opened with its
// key, in WAL mode and with the busy time-out, and the plain files the program writes for
// others to read.

#include "base/DatabaseDriver.h"

#include <QString>

#include <memory>

namespace torvane {

// Opens an existing file with its key; nullptr with the reason in *error for a missing file, a
// wrong key or a damaged file (nothing is created).
std::unique_ptr<DatabaseDriver> OpenFileDatabase(const QString& path, const QString& key, QString* error);
// Opens a file without a key; creates it when create is set and it does not exist.
std::unique_ptr<DatabaseDriver> OpenPlainFileDatabase(const QString& path, bool create, QString* error);
// Creates a new file (it must not exist yet) with the key and runs a script in it; a failure
// leaves no file behind.
bool CreateFileDatabase(const QString& path, const QString& key, const QString& script, QString* error);

} // namespace torvane
