#pragma once

#include "client/SessionInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace quillo::core {
class CredentialStore;
}

namespace quillo::tools {

// The key that protects a session's crypto store. Answers an empty key with a reason when none
// could be had; the key itself is never logged.
using KeyDone = std::function<void(const QByteArray &key, const QString &error)>;

// Reads the key from a file readable by its owner alone, creating it (owner-only from the
// start) when it does not exist yet. Refuses a file others can read or write.
QByteArray readOrCreateKeyFile(const QString &path, QString *error);

// The credential store entry name of a session's key.
QString storeKeyEntry(const client::SessionInfo &session);

} // namespace quillo::tools
