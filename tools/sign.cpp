// torvane-sign: makes key pairs and signs release files for the updater.
//
//   torvane-sign keygen                 prints a new secret key and its public key (hex)
//   torvane-sign sign SECRETKEY FILE... writes FILE.sig beside each file
//   torvane-sign verify PUBLICKEY FILE  checks FILE against FILE.sig
//
// The public key goes into torvup.conf ([Update] PublicKey) of every installation; the secret
// key stays with the publisher and is never stored with the program. A key argument "-" is read
// from the first line of standard input instead, so it need not appear in the shell's history.
#include "updater/Signature.h"

#include <QFile>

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
                 "       torvane-sign sign SECRETKEY|- FILE...\n"
                 "       torvane-sign verify PUBLICKEY FILE\n");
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
    if (verb == "sign" && argc >= 4) {
        QByteArray sk = keyArgument(argv[2], crypto_sign_SECRETKEYBYTES);
        if (sk.isEmpty()) {
            std::fprintf(stderr, "torvane-sign: the secret key must be %d hexadecimal digits\n",
                         int(2 * crypto_sign_SECRETKEYBYTES));
            return 2;
        }
        int failed = 0;
        for (int i = 3; i < argc; ++i) {
            const QString file = QString::fromLocal8Bit(argv[i]);
            const QByteArray sig = SignFile(file, sk);
            QFile out(file + QStringLiteral(".sig"));
            if (sig.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || out.write(FormatSignature(sig)) < 0) {
                std::fprintf(stderr, "torvane-sign: cannot sign %s\n", argv[i]);
                ++failed;
                continue;
            }
            std::printf("%s.sig\n", argv[i]);
        }
        sodium_memzero(sk.data(), size_t(sk.size()));
        return failed ? 1 : 0;
    }
    if (verb == "verify" && argc == 4) {
        const QByteArray pk = keyArgument(argv[2], crypto_sign_PUBLICKEYBYTES);
        const QString file = QString::fromLocal8Bit(argv[3]);
        QFile sigFile(file + QStringLiteral(".sig"));
        const QByteArray sig = sigFile.open(QIODevice::ReadOnly) ? ParseSignature(sigFile.read(4096)) : QByteArray();
        const bool ok = !pk.isEmpty() && VerifyFileSignature(file, sig, pk);
        std::printf("%s: %s\n", argv[3], ok ? "good signature" : "BAD signature");
        return ok ? 0 : 1;
    }
    return usage();
}
