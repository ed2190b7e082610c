#pragma once

#include "client/SessionInfo.h"

#include <QString>

#include <optional>

namespace quillo::tools {

// Reads a saved session from a file; refuses a file that others than its owner can read or
// write, since it holds an access token.
std::optional<client::SessionInfo> readTokenFile(const QString &path, QString *error);
// Writes the session to a new file readable by its owner alone.
bool writeTokenFile(const QString &path, const client::SessionInfo &session, QString *error);

} // namespace quillo::tools
