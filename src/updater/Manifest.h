#pragma once
// The release manifest: one signed text per release that names every file the updater may install,
// with its size and SHA-256, the release number and the version text. The updater trusts a
// downloaded file only through a manifest whose detached Ed25519 signature verifies with the public
// key of torvup.conf.
//
// Format (UTF-8, every line ended by a single "\n", no other line breaks):
//
//   torvane-release 1
//   release 7
//   version 2.0
//   file 53248 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 torvane
//   file 20480 60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752 main.rar
//
// "release" is a positive decimal integer that every release raises. "version" is the rest of its
// line, taken byte for byte (blanks included). Each "file" line gives the size in bytes, the
// SHA-256 in 64 lower-case hexadecimal digits and the local name (the rest of the line; a plain
// file name, no directory). The signature file holds the 64-byte signature of the manifest's exact
// bytes as 128 hexadecimal digits.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace torvane::updater {

struct ManifestFile {
    QString name;
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
    bool operator==(const ManifestFile&) const = default;
};

struct ReleaseManifest {
    qint64 release = 0;
    QString version;
    QList<ManifestFile> files;

    // The manifest's text (what is signed).
    QByteArray format() const;
    // The manifest of a text; nothing when the text is not a well-formed manifest.
    static std::optional<ReleaseManifest> parse(const QByteArray& text);
    // The entry of a local name; nullptr when the manifest does not list it.
    const ManifestFile* file(const QString& name) const;
};

// A version text may stand in a manifest: not empty, one line, no control characters.
bool IsValidVersionText(const QString& version);
// A local name may stand in a manifest: a plain file name without directory or control characters.
bool IsValidLocalName(const QString& name);

// The size and SHA-256 of a file on disk; false when it cannot be read.
bool FileDigest(const QString& path, qint64* size, QByteArray* sha256);

// True when the file has exactly the size and SHA-256 of the entry.
bool FileMatches(const QString& path, const ManifestFile& entry);

} // namespace torvane::updater
