#pragma once
// The two SMTP accounts: the built-in one (values of torvane.conf) and the user's own one
// (settings yhSMailHost, yhSMailUser, yhSMailPass of XTCS), and the sending mode yhSMailType.
//
// The own account's password is stored sealed with the user's secret key (the file
// InstallConfig::mailKeyFile(), XSalsa20-Poly1305): "sealed:" followed by base64 of nonce and cipher text. A value without
// that mark is a password stored in the clear by an older version: it is read as it stands and
// sealed the next time the account is saved.

#include "base/Database.h"
#include "store/InstallConfig.h"

#include <QString>

namespace torvane {

struct MailAccount {
    QString host;     // host, optionally ":port"
    QString login;    // also the sender address
    QString password;
};

// Seals a text with the key (64 hex digits). False when the key is not a valid key.
bool SealSecret(const QString& plain, const QString& keyHex, QString* sealed);
// The text of a stored value: a sealed value is opened with the key, any other value is taken as
// it stands. False (and an empty text) when a sealed value does not open with the key.
bool OpenSecret(const QString& stored, const QString& keyHex, QString* plain);
bool IsSealedSecret(const QString& stored);

// The built-in account of the installation.
MailAccount BuiltinMailAccount(const InstallConfig& config);
// The own account as stored, with the installation's presets where nothing is stored (the
// preset password is empty). The password is opened with the user's key or one of the keys that
// open older passwords; a sealed value that opens with none gives an empty password.
MailAccount ReadOwnMailAccount(Database& company, const InstallConfig& config);
// Stores the own account: login, sealed password and host, as given (untrimmed). False when the
// password cannot be sealed (then nothing of the password is written) or a row was refused.
bool WriteOwnMailAccount(Database& company, const InstallConfig& config, const MailAccount& account);

// yhSMailType: "0" (or no row) is the built-in account, any other text the own account.
bool OwnMailAccountMode(Database& company);
bool WriteMailMode(Database& company, bool ownAccount);

// The account a mail goes through in the given mode.
MailAccount SendingMailAccount(Database& company, const InstallConfig& config, bool ownAccount);

} // namespace torvane
