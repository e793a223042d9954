#pragma once
// Fixtures shared by the tests.

#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QStringList>
#include <QTemporaryDir>

namespace torvane::test {

// A temporary program directory. With seed, it holds the two database files made from the
// shipped schema and seed scripts, and torvane.conf with the shipped keys.
class TempProgramDir {
public:
    explicit TempProgramDir(bool seed = true);
    QString path() const; // with a trailing separator
    QString file(const QString& name) const { return path() + name; }
    InstallConfig config() const { return InstallConfig::defaults(); }
    // Opens both databases of the directory.
    bool open(Connections& c) const { return c.open(path(), config()); }

private:
    QTemporaryDir m_dir;
};

// The folder of the shipped schema and seed scripts.
QString DataDir();

} // namespace torvane::test
