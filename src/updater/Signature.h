#pragma once
// Detached Ed25519 signatures of release manifests. A signature file holds the 64-byte signature
// of the manifest's bytes, written as 128 hexadecimal digits (a trailing line break is allowed).

#include <QByteArray>

namespace torvane::updater {

// The signature of a signature file's content; empty when it is not one.
QByteArray ParseSignature(const QByteArray& sigFileContent);
// The signature file content for a signature.
QByteArray FormatSignature(const QByteArray& signature);

// True when signature (64 bytes) is a valid signature of data with publicKey (32 bytes).
bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);
// The signature of data with a 64-byte secret key; empty when the key is not one.
QByteArray SignBytes(const QByteArray& data, const QByteArray& secretKey);

} // namespace torvane::updater
