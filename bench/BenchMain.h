#pragma once
// What the benchmark programs share: their entry point (Qt's core classes need an application
// object) and a fresh program directory with the shipped databases.

#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "version.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace torvane::bench {

// Creates the shipped databases in the directory path (with its trailing separator) and opens
// them into db; the directory's installation values.
inline InstallConfig CreateProgramDatabases(const QString& path, Connections& db)
{
    const InstallConfig config = InstallConfig::load(path);
    CreateMissingDatabases(path, QStringLiteral(TORVANE_DATA_DIR), config);
    db.open(path, config);
    return config;
}

// A fresh temporary program directory with the shipped databases open in db; benchmarks derive
// from it and add their generated records in their own constructor.
struct ProgramDirectory {
    QTemporaryDir dir;
    Connections db;
    InstallConfig config;
    ProgramDirectory() { config = CreateProgramDatabases(dir.path() + QLatin1Char('/'), db); }
};

} // namespace torvane::bench

// Runs the benchmarks registered in this program inside a QCoreApplication.
#define TORVANE_BENCHMARK_MAIN()                                                                       \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        QCoreApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                           \
        benchmark::Shutdown();                                                                         \
        return 0;                                                                                      \
    }
