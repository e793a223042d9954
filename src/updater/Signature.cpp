#include "updater/Signature.h"

#include <QFile>

#include <cctype>

#include <sodium.h>

namespace torvane::updater {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The file's bytes, mapped when possible (release files may be large).
template <typename Fn>
bool withContent(const QString& path, Fn fn)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size == 0)
        return fn(reinterpret_cast<const unsigned char*>(""), 0);
    if (uchar* p = f.map(0, size)) {
        const bool r = fn(p, size);
        f.unmap(p);
        return r;
    }
    const QByteArray all = f.readAll();
    if (all.size() != size)
        return false;
    return fn(reinterpret_cast<const unsigned char*>(all.constData()), all.size());
}

} // namespace

QByteArray ParseSignature(const QByteArray& sigFileContent)
{
    const QByteArray hex = sigFileContent.trimmed();
    if (hex.size() != 2 * crypto_sign_BYTES)
        return {};
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(hex);
}

QByteArray FormatSignature(const QByteArray& signature)
{
    return signature.toHex() + '\n';
}

bool VerifyFileSignature(const QString& file, const QByteArray& signature, const QByteArray& publicKey)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return withContent(file, [&](const unsigned char* data, qint64 size) {
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), data,
                                           static_cast<unsigned long long>(size),
                                           reinterpret_cast<const unsigned char*>(publicKey.constData()))
            == 0;
    });
}

QByteArray SignFile(const QString& file, const QByteArray& secretKey)
{
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray sig(crypto_sign_BYTES, '\0');
    const bool ok = withContent(file, [&](const unsigned char* data, qint64 size) {
        return crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, data,
                                    static_cast<unsigned long long>(size),
                                    reinterpret_cast<const unsigned char*>(secretKey.constData()))
            == 0;
    });
    return ok ? sig : QByteArray();
}

} // namespace torvane::updater
