// torvane-sign: makes key pairs and signed release manifests for the updater.
//
//   torvane-sign keygen
//       prints a new secret key and its public key (hex)
//   torvane-sign manifest SECRETKEY --release N --version TEXT [--out PATH] FILE...
//       writes the manifest of the files (local name = the file's name, its size and SHA-256) to
//       PATH (default release.txt) and its signature to PATH.sig
//   torvane-sign verify PUBLICKEY [MANIFEST]
//       checks MANIFEST (default release.txt) against MANIFEST.sig, and every file it lists
//       against the file of that name beside the manifest
//
// The public key goes into torvup.conf ([Update] PublicKey) of every installation; the secret
// key stays with the publisher and is never stored with the program. A key argument "-" is read
// from the first line of standard input instead, so it need not appear in the shell's history.
#include "updater/Manifest.h"
#include "updater/Signature.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace torvane::updater;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: torvane-sign keygen\n"
                 "       torvane-sign manifest SECRETKEY|- --release N --version TEXT [--out PATH] FILE...\n"
                 "       torvane-sign verify PUBLICKEY|- [MANIFEST]\n");
    return 2;
}

QByteArray keyArgument(const char* arg, size_t bytes)
{
    std::string text = arg;
    if (text == "-")
        std::getline(std::cin, text);
    const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(text).trimmed());
    return key.size() == qsizetype(bytes) ? key : QByteArray();
}

bool writeWhole(const QString& path, const QByteArray& content)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
}

int makeManifest(int argc, char** argv)
{
    QByteArray sk = keyArgument(argv[2], crypto_sign_SECRETKEYBYTES);
    if (sk.isEmpty()) {
        std::fprintf(stderr, "torvane-sign: the secret key must be %d hexadecimal digits\n",
                     int(2 * crypto_sign_SECRETKEYBYTES));
        return 2;
    }
    ReleaseManifest m;
    QString out = QStringLiteral("release.txt");
    QStringList files;
    bool haveVersion = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--release" || a == "--version" || a == "--out") && i + 1 < argc) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            if (a == "--release") {
                bool ok = false;
                m.release = value.toLongLong(&ok);
                if (!ok || m.release <= 0) {
                    std::fprintf(stderr, "torvane-sign: --release needs a positive whole number\n");
                    return 2;
                }
            } else if (a == "--version") {
                m.version = value;
                haveVersion = true;
            } else {
                out = value;
            }
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            files << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (m.release <= 0 || !haveVersion || files.isEmpty())
        return usage();
    if (!IsValidVersionText(m.version)) {
        std::fprintf(stderr, "torvane-sign: the version text must be one line without control characters\n");
        return 2;
    }
    for (const QString& path : files) {
        ManifestFile f;
        f.name = QFileInfo(path).fileName();
        if (!IsValidLocalName(f.name) || m.file(f.name)) {
            std::fprintf(stderr, "torvane-sign: %s: not a usable file name, or named twice\n", qPrintable(path));
            return 2;
        }
        if (!FileDigest(path, &f.size, &f.sha256)) {
            std::fprintf(stderr, "torvane-sign: cannot read %s\n", qPrintable(path));
            return 1;
        }
        m.files << f;
    }
    const QByteArray text = m.format();
    const QByteArray sig = SignBytes(text, sk);
    sodium_memzero(sk.data(), size_t(sk.size()));
    if (sig.isEmpty() || !writeWhole(out, text) || !writeWhole(out + QStringLiteral(".sig"), FormatSignature(sig))) {
        std::fprintf(stderr, "torvane-sign: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n%s.sig\n", qPrintable(out), qPrintable(out));
    return 0;
}

int verify(int argc, char** argv)
{
    const QByteArray pk = keyArgument(argv[2], crypto_sign_PUBLICKEYBYTES);
    const QString path = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("release.txt");
    QFile manifestFile(path);
    QFile sigFile(path + QStringLiteral(".sig"));
    const QByteArray text = manifestFile.open(QIODevice::ReadOnly) ? manifestFile.read(64 * 1024) : QByteArray();
    const QByteArray sig = sigFile.open(QIODevice::ReadOnly) ? ParseSignature(sigFile.read(4096)) : QByteArray();
    if (pk.isEmpty() || !VerifySignature(text, sig, pk)) {
        std::printf("%s: BAD signature\n", qPrintable(path));
        return 1;
    }
    const auto m = ReleaseManifest::parse(text);
    if (!m) {
        std::printf("%s: good signature, but not a release manifest\n", qPrintable(path));
        return 1;
    }
    std::printf("%s: good signature, release %lld, version \"%s\"\n", qPrintable(path),
                static_cast<long long>(m->release), m->version.toUtf8().constData());
    const QString dir = QFileInfo(path).absolutePath() + QLatin1Char('/');
    int bad = 0;
    for (const ManifestFile& f : m->files) {
        const bool ok = FileMatches(dir + f.name, f);
        bad += ok ? 0 : 1;
        std::printf("%s: %s\n", f.name.toUtf8().constData(), ok ? "matches" : "DOES NOT MATCH");
    }
    return bad ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0) {
        std::fprintf(stderr, "torvane-sign: the crypto library cannot start\n");
        return 1;
    }
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "keygen" && argc == 2) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        const QByteArray secret = QByteArray(reinterpret_cast<const char*>(sk), sizeof sk).toHex();
        const QByteArray pub = QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toHex();
        sodium_memzero(sk, sizeof sk);
        std::printf("secret key (keep it; never ship it): %s\npublic key (torvup.conf PublicKey): %s\n",
                    secret.constData(), pub.constData());
        return 0;
    }
    if (verb == "manifest" && argc >= 4)
        return makeManifest(argc, argv);
    if (verb == "verify" && (argc == 3 || argc == 4))
        return verify(argc, argv);
    return usage();
}
