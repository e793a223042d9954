#pragma once
// The shared text cipher: DES in ECB mode over 8-byte blocks, written out here so that stored
// values stay readable by every installation.
//
// A text is enciphered as its GBK bytes padded with zero bytes to a multiple of 8; the result is
// written as lower-case hexadecimal, two digits per byte. The key is the first 8 bytes of a key
// text, padded with zero bytes when shorter.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace torvane {

// Refusal text for a plain text whose last byte is a zero byte (it could not be told apart from
// the padding when deciphered).
inline const QString kDesNullCharError = QStringLiteral("Error: the last char is NULL char.");

// One DES block (big-endian 64-bit value) with a 64-bit key; the parity bits of the key are
// ignored.
uint64_t DesEncryptBlock(uint64_t block, uint64_t key);
uint64_t DesDecryptBlock(uint64_t block, uint64_t key);

// The 8 key bytes of a key text: its first 8 GBK bytes, padded with zero bytes.
QByteArray DesKeyBytes(const QString& keyText);

// ECB over whole blocks; data must be a multiple of 8 bytes long (else an empty result).
QByteArray DesEncryptEcb(const QByteArray& data, const QByteArray& key8);
QByteArray DesDecryptEcb(const QByteArray& data, const QByteArray& key8);

// Enciphers the GBK bytes of a text and returns the hexadecimal cipher text. A text whose last
// byte is a zero byte is refused: the result is empty and *error receives kDesNullCharError.
QString DesEncryptText(const QString& text, const QString& keyText, QString* error = nullptr);

// Deciphers hexadecimal cipher text (upper or lower case) and drops the trailing zero bytes.
// Nothing when the text is not a whole number of hexadecimal blocks (empty, odd length, a
// character that is not a hexadecimal digit, a length that is not a multiple of 16 digits).
std::optional<QString> DesDecryptText(const QString& hex, const QString& keyText);

// A stored value that may be enciphered: its deciphered text, or the value as stored when it
// cannot be deciphered.
QString DesDecryptOrKeep(const QString& stored, const QString& keyText);

} // namespace torvane
