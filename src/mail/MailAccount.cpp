/*
 * Keeps the user's own mail account in the settings, with its password encrypted, and picks the
 * account a mail is sent through. WriteOwnMailAccount passes the password through SealSecret
 * before storing it; ReadOwnMailAccount runs the stored text through OpenSecret with one key after
 * another. Both secret functions get their key from keyBytes, which also initialises libsodium.
 * The built-in account comes straight from the configuration and needs no database.
 */
#include "mail/MailAccount.h"

#include "store/Settings.h"

#include <sodium.h>

#include <cctype>

#include <vector>

namespace torvane {

namespace {

// This mark decides whether a stored text is decrypted or taken as it stands. If it changed,
// values sealed earlier would be read as plain passwords.
const QString kSealMark = QStringLiteral("sealed:");
const QString kHost = QStringLiteral("yhSMailHost");
const QString kUser = QStringLiteral("yhSMailUser");
const QString kPass = QStringLiteral("yhSMailPass");
const QString kType = QStringLiteral("yhSMailType");

// Turns 64 hex digits, with blanks around them allowed, into the 32 bytes of a secretbox key. An
// empty or shorter key gives false, and *key is then not filled.
bool keyBytes(const QString& keyHex, QByteArray* key)
{
    // libsodium must be initialised before its other calls; repeating this is harmless, as just a
    // negative result means failure.
    if (sodium_init() < 0)
        return false;
    const QByteArray hex = keyHex.trimmed().toLatin1();
    if (hex.size() != int(crypto_secretbox_KEYBYTES) * 2)
        return false;
    // fromHex skips characters that are not hex digits, so they have to be refused beforehand.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    *key = QByteArray::fromHex(hex);
    return key->size() == int(crypto_secretbox_KEYBYTES);
}

} // namespace

bool IsSealedSecret(const QString& stored)
{
    return stored.startsWith(kSealMark);
}

// Each call draws a new nonce, so the same password gives a different text every time. An empty
// password is sealed too. Without a valid key *sealed is left untouched.
bool SealSecret(const QString& plain, const QString& keyHex, QString* sealed)
{
    QByteArray key;
    if (!keyBytes(keyHex, &key))
        return false;
    const QByteArray message = plain.toUtf8();
    // The layout is 24 bytes of nonce, 16 of authentication tag, then the cipher text, as long as
    // the message. An 8 byte password makes 48 bytes, or 64 base64 characters after the mark.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + size_t(message.size()));
    unsigned char* nonce = box.data();
    // A nonce must not repeat under one key; 24 random bytes make that practically impossible.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    *sealed = kSealMark
              + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(box.data()), qsizetype(box.size())).toBase64());
    return true;
}

bool OpenSecret(const QString& stored, const QString& keyHex, QString* plain)
{
    // Cleared first, so every failure below leaves an empty text.
    plain->clear();
    if (!IsSealedSecret(stored)) {
        *plain = stored;
        return true;
    }
    QByteArray key;
    if (!keyBytes(keyHex, &key))
        return false;
    const QByteArray box = QByteArray::fromBase64(stored.mid(kSealMark.size()).toLatin1());
    const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Anything under 40 bytes cannot hold nonce and tag, and the subtraction below would go
    // negative. Exactly 40 bytes is a sealed empty text.
    if (box.size() < overhead)
        return false;
    std::vector<unsigned char> message(size_t(box.size() - overhead));
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // The tag is checked as part of opening, so a wrong key or altered data fails here instead of
    // giving garbage. That lets ReadOwnMailAccount simply try its keys in turn.
    const bool ok = crypto_secretbox_open_easy(message.data(), nonce + crypto_secretbox_NONCEBYTES,
                                               size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                               reinterpret_cast<const unsigned char*>(key.constData()))
                    == 0;
    sodium_memzero(key.data(), size_t(key.size()));
    if (!ok)
        return false;
    *plain = QString::fromUtf8(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
    sodium_memzero(message.data(), message.size());
    return true;
}

MailAccount BuiltinMailAccount(const InstallConfig& config)
{
    // The values are matched to the struct by position: host, login, password.
    return {config.mailHost, config.mailUser, config.mailPassword};
}

MailAccount ReadOwnMailAccount(Database& company, const InstallConfig& config)
{
    MailAccount a;
    a.host = ReadSetting(company, kHost, config.mailPresetHost);
    a.login = ReadSetting(company, kUser, config.mailPresetUser);
    // Sealed with the user's key, or by an older installation with a key that moved beside it.
    const QString stored = ReadSetting(company, kPass, QString());
    // The current key comes first and the first that opens wins. An unsealed value is accepted in
    // the first round, even when that key is empty. If none opens, the last attempt has left the
    // password empty.
    for (const QString& key : QStringList{config.mailKey} + config.mailOldKeys)
        if (OpenSecret(stored, key, &a.password))
            break;
    return a;
}

bool WriteOwnMailAccount(Database& company, const InstallConfig& config, const MailAccount& account)
{
    QString sealed;
    // Sealing comes before the first write, but its failure does not stop the login and host from
    // being stored.
    const bool sealedOk = SealSecret(account.password, config.mailKey, &sealed);
    bool ok = WriteSetting(company, kUser, account.login);
    // The password is never written in the clear: without a key it is left as it was.
    ok = sealedOk && WriteSetting(company, kPass, sealed) && ok;
    // The write stands left of ok so that it runs even after an earlier failure. A false result
    // can therefore mean that part of the account was stored.
    ok = WriteSetting(company, kHost, account.host) && ok;
    return ok;
}

bool OwnMailAccountMode(Database& company)
{
    return ReadSetting(company, kType, QStringLiteral("0")) != QLatin1String("0");
}

bool WriteMailMode(Database& company, bool ownAccount)
{
    return WriteSetting(company, kType, ownAccount ? QStringLiteral("1") : QStringLiteral("0"));
}

// The stored mode is not looked at here; the caller decides, for instance with the result of
// OwnMailAccountMode.
MailAccount SendingMailAccount(Database& company, const InstallConfig& config, bool ownAccount)
{
    return ownAccount ? ReadOwnMailAccount(company, config) : BuiltinMailAccount(config);
}

} // namespace torvane
