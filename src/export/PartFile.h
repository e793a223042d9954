#pragma once
// Export files are written beside their target as NAME.part and renamed over the target only
// when complete, so a failed or killed export never leaves a half file under the target's name.
// The writer holds an advisory lock on its part file; a part file that nobody holds is the
// leftover of a killed export, and the next export into that folder removes it.

#include <QString>

namespace torvane {

// The system's text for an errno value ("No such file or directory", "Permission denied").
QString SystemReason(int errnum);

class PartFile {
public:
    explicit PartFile(const QString& target);
    ~PartFile(); // removes the part file unless it was committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates (or empties) TARGET.part and locks it. False with *error naming the target and the
    // system's reason.
    bool open(QString* error);
    QString partPath() const { return m_part; }

    // Appends bytes; a failure is remembered and reported by commit().
    void write(const char* data, qsizetype size);

    // Flushes the file to disk and renames it to the target (or to another name given here).
    // False with *error when a write failed or the rename did not happen; the part file is gone
    // either way.
    bool commit(QString* error) { return commit(m_target, error); }
    bool commit(const QString& target, QString* error);
    // Removes the part file.
    void discard();

private:
    QString m_target;
    QString m_part;
    int m_fd = -1;
    int m_writeErrno = 0;
};

// Removes the part files of exports (NAME.part where NAME has an export file's extension) in the
// folder that no running export holds. Other files, and part files that are not regular files,
// are left alone.
void RemoveStaleExportParts(const QString& folder);

} // namespace torvane
