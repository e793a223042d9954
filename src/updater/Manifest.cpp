#include "updater/Manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>

namespace torvane::updater {

namespace {

const QByteArray kHeader = "torvane-release 1";

bool isLowerHex(const QByteArray& s)
{
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A decimal number without sign or leading zeros, within 63 bits.
std::optional<qint64> parseCount(const QByteArray& s)
{
    if (s.isEmpty() || s.size() > 18 || (s.size() > 1 && s.startsWith('0')))
        return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    return s.toLongLong();
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

bool hasControl(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

bool IsValidVersionText(const QString& version)
{
    return !version.isEmpty() && !hasControl(version);
}

bool IsValidLocalName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !hasControl(name);
}

QByteArray ReleaseManifest::format() const
{
    QByteArray out = kHeader + '\n';
    out += "release " + QByteArray::number(release) + '\n';
    out += "version " + version.toUtf8() + '\n';
    for (const ManifestFile& f : files)
        out += "file " + QByteArray::number(f.size) + ' ' + f.sha256.toHex() + ' ' + f.name.toUtf8() + '\n';
    return out;
}

std::optional<ReleaseManifest> ReleaseManifest::parse(const QByteArray& text)
{
    if (!text.endsWith('\n'))
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last line end
    if (lines.size() < 3 || lines[0] != kHeader || !lines[1].startsWith("release ") || !lines[2].startsWith("version "))
        return std::nullopt;
    ReleaseManifest m;
    const auto release = parseCount(lines[1].mid(8));
    const auto version = strictUtf8(lines[2].mid(8));
    if (!release || *release <= 0 || !version || !IsValidVersionText(*version))
        return std::nullopt;
    m.release = *release;
    m.version = *version;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // "file SIZE SHA256 NAME"
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 4 || parts[0] != "file")
            return std::nullopt;
        const auto size = parseCount(parts[1]);
        const QByteArray& hex = parts[2];
        const qsizetype nameStart = 5 + parts[1].size() + 1 + hex.size() + 1;
        const auto name = strictUtf8(line.mid(nameStart));
        if (!size || hex.size() != 64 || !isLowerHex(hex) || !name || !IsValidLocalName(*name) || m.file(*name))
            return std::nullopt;
        m.files.append({*name, *size, QByteArray::fromHex(hex)});
    }
    return m;
}

const ManifestFile* ReleaseManifest::file(const QString& name) const
{
    for (const ManifestFile& f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

bool FileDigest(const QString& path, qint64* size, QByteArray* sha256)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray buffer(1 << 16, '\0');
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        total += n;
    }
    *size = total;
    *sha256 = hash.result();
    return true;
}

bool FileMatches(const QString& path, const ManifestFile& entry)
{
    qint64 size = 0;
    QByteArray sha;
    return FileDigest(path, &size, &sha) && size == entry.size && sha == entry.sha256;
}

} // namespace torvane::updater
