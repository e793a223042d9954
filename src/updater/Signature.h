#pragma once
// Detached Ed25519 signatures of release files. A ".sig" file holds the 64-byte signature of the
// whole file, written as 128 hexadecimal digits (a trailing line break is allowed).

#include <QByteArray>
#include <QString>

namespace torvane::updater {

// The signature of a ".sig" file's content; empty when it is not one.
QByteArray ParseSignature(const QByteArray& sigFileContent);
// The ".sig" file content for a signature.
QByteArray FormatSignature(const QByteArray& signature);

// True when signature (64 bytes) is a valid signature of the file's content with publicKey.
bool VerifyFileSignature(const QString& file, const QByteArray& signature, const QByteArray& publicKey);
// The signature of a file's content with a 64-byte secret key; empty when the file cannot be read.
QByteArray SignFile(const QString& file, const QByteArray& secretKey);

} // namespace torvane::updater
