#include "updater/Signature.h"

#include <cctype>

#include <sodium.h>

namespace torvane::updater {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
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

bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(data), static_cast<unsigned long long>(data.size()),
                                       bytes(publicKey))
        == 0;
}

QByteArray SignBytes(const QByteArray& data, const QByteArray& secretKey)
{
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray sig(crypto_sign_BYTES, '\0');
    if (crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, bytes(data),
                             static_cast<unsigned long long>(data.size()), bytes(secretKey))
        != 0)
        return {};
    return sig;
}

} // namespace torvane::updater
