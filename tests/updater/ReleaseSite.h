#pragma once
// A maker's release site on loopback for the updater's tests: the version text, the main program
// and the engine database under /web_search/, each with its detached signature, plus a program
// directory holding an installed version and a torvup.conf that points at the site.

#include "base/ProfileFile.h"
#include "loopback/LoopbackHttp.h"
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
    QByteArray version = "2.0\r\n";
    // The remote files by name ("torvane", "main.rar") and their .sig contents.
    std::map<QByteArray, QByteArray> files;
    std::map<QByteArray, QByteArray> sigs;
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

    QByteArray sign(const QByteArray& content) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.constData()),
                             static_cast<unsigned long long>(content.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return updater::FormatSignature(sig);
    }

    void publish(const QByteArray& name, const QByteArray& content)
    {
        std::lock_guard<std::mutex> l(lock);
        files[name] = content;
        sigs[name] = sign(content);
    }

    HttpResponse answer(const HttpRequest& r)
    {
        std::lock_guard<std::mutex> l(lock);
        const auto o = overrides.find(r.path);
        if (o != overrides.end())
            return o->second(r);
        if (r.path == "/web_search/ver.txt")
            return HttpResponse::text(version, 200, "text/plain");
        for (const auto& [name, content] : files) {
            if (r.path == "/web_search/" + name + ".sig") {
                const auto s = sigs.find(name);
                if (s == sigs.end() || s->second.isEmpty())
                    return HttpResponse::text("not found", 404);
                return HttpResponse::text(s->second, 200, "text/plain");
            }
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

// A program directory with version 1.0 installed: the program, main.jdb and ver.ini, and
// torvup.conf pointing at the site with its public key.
struct InstalledDir {
    QTemporaryDir tmp;
    QByteArray oldProgram = "old program";
    QByteArray oldDatabase = "old database";

    explicit InstalledDir(const ReleaseSite& site, bool withKey = true)
    {
        writeFile(file("torvane"), oldProgram);
        writeFile(file("main.jdb"), oldDatabase);
        WriteProfileString(file("ver.ini"), QStringLiteral("版本"), QStringLiteral("版本"), QStringLiteral("1.0"));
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

    updater::UpgradeOptions options(QStringList* ended) const
    {
        updater::UpgradeOptions o;
        o.programDir = path();
        o.config = updater::UpdaterConfig::load(path());
        o.download.connectTimeoutMs = 5000;
        o.download.lowSpeedTimeMs = 5000;
        o.endProgram = [ended](const QString& exe) { *ended << exe; };
        return o;
    }
};

} // namespace torvane::test
