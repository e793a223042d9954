#pragma once
// A maker's release site on loopback for the updater's tests: the signed release manifest, its
// signature, the main program and the engine database under /web_search/, plus a program
// directory holding an installed release and a torvup.conf that points at the site.

#include "base/ProfileFile.h"
#include "loopback/LoopbackHttp.h"
#include "updater/Manifest.h"
#include "updater/Signature.h"
#include "updater/Upgrade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace torvane::test {

inline QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(g.bounded(256));
    return b;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

struct ReleaseSite {
    LoopbackHttpServer server;
    qint64 release = 2;
    QString version = QStringLiteral("2.0");
    // What the manifest describes (and signs), by local name ...
    std::map<QByteArray, QByteArray> signedFiles;
    // ... and what the site serves under each name; the same unless a test spoils it.
    std::map<QByteArray, QByteArray> files;
    // Replaces the manifest text or its signature file as served.
    std::optional<QByteArray> manifestOverride;
    std::optional<QByteArray> signatureOverride;
    // Replaces the answer for one path (e.g. "/web_search/torvane").
    std::map<QByteArray, HttpHandler> overrides;
    bool honourRange = true;
    QByteArray publicKey;
    QByteArray secretKey;
    std::mutex lock;

    ReleaseSite()
    {
        EXPECT_GE(sodium_init(), 0);
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
        publish("torvane", randomBytes(50 * 1024, 1));
        publish("main.rar", randomBytes(20 * 1024, 2));
        server.setFallback([this](const HttpRequest& r) { return answer(r); });
        EXPECT_TRUE(server.start());
    }

    void publish(const QByteArray& name, const QByteArray& content)
    {
        std::lock_guard<std::mutex> l(lock);
        files[name] = content;
        signedFiles[name] = content;
    }

    // The manifest of the signed files, as torvane-sign writes it.
    QByteArray manifest() const
    {
        updater::ReleaseManifest m;
        m.release = release;
        m.version = version;
        for (const auto& [name, content] : signedFiles)
            m.files.append({QString::fromUtf8(name), content.size(),
                            QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
        return m.format();
    }

    QByteArray signatureFile(const QByteArray& text) const
    {
        return updater::FormatSignature(updater::SignBytes(text, secretKey));
    }

    HttpResponse answer(const HttpRequest& r)
    {
        std::lock_guard<std::mutex> l(lock);
        const auto o = overrides.find(r.path);
        if (o != overrides.end())
            return o->second(r);
        const QByteArray text = manifestOverride.value_or(manifest());
        if (r.path == "/web_search/release.txt")
            return HttpResponse::text(text, 200, "text/plain");
        if (r.path == "/web_search/release.txt.sig")
            return HttpResponse::text(signatureOverride.value_or(signatureFile(text)), 200, "text/plain");
        for (const auto& [name, content] : files) {
            if (r.path != "/web_search/" + name)
                continue;
            const QByteArray range = r.header("Range");
            if (honourRange && range.startsWith("bytes=") && range.endsWith('-')) {
                const qint64 from = range.mid(6, range.size() - 7).toLongLong();
                HttpResponse p = HttpResponse::text(content.mid(from), 206, "application/octet-stream");
                p.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                  + QByteArray::number(content.size() - 1) + '/'
                                                  + QByteArray::number(content.size()));
                return p;
            }
            return HttpResponse::text(content, 200, "application/octet-stream");
        }
        return HttpResponse::text("not found", 404);
    }

    // Requests for one path, in order.
    QList<HttpRequest> requestsFor(const QByteArray& path) const
    {
        QList<HttpRequest> out;
        for (const HttpRequest& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }
};

// A program directory with release 1, version 1.0 installed: the program, main.jdb and ver.ini,
// and torvup.conf pointing at the site with its public key.
struct InstalledDir {
    QTemporaryDir tmp;
    QByteArray oldProgram = "old program";
    QByteArray oldDatabase = "old database";

    explicit InstalledDir(const ReleaseSite& site, bool withKey = true)
    {
        writeFile(file("torvane"), oldProgram);
        writeFile(file("main.jdb"), oldDatabase);
        EXPECT_TRUE(updater::WriteInstalled(path(), QStringLiteral("1.0"), 1));
        QFile conf(file("torvup.conf"));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Update]\nHost=127.0.0.1:" + QByteArray::number(site.server.port()) + "\nPublicKey="
                   + (withKey ? site.publicKey.toHex() : QByteArray()) + "\n");
    }
    QString path() const { return tmp.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }

    // Every file of the directory with a digest of its content and its modification time.
    QStringList snapshot() const
    {
        QStringList out;
        const QFileInfoList list = QDir(tmp.path()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& fi : list)
            out << fi.fileName() + ' '
                    + QCryptographicHash::hash(readAll(fi.filePath()), QCryptographicHash::Sha256).toHex() + ' '
                    + QString::number(fi.lastModified().toMSecsSinceEpoch());
        return out;
    }

    // Options whose program ending only records the executable it was asked to end.
    updater::UpgradeOptions options(QStringList* ended) const
    {
        updater::UpgradeOptions o = realOptions();
        o.endProgram = [ended](const QString& exe) {
            *ended << exe;
            return updater::EndOutcome{1, 0, false};
        };
        return o;
    }
    // Options that end real processes running this directory's program.
    updater::UpgradeOptions realOptions() const
    {
        updater::UpgradeOptions o;
        o.programDir = path();
        o.config = updater::UpdaterConfig::load(path());
        o.download.connectTimeoutMs = 5000;
        o.download.lowSpeedTimeMs = 5000;
        o.closeWaitMs = 5000;
        o.lockPollMs = 20;
        return o;
    }
};

} // namespace torvane::test
