#pragma once

#include <QString>

namespace quillo::app {

// Release versions compare part by part on "."; each part is its leading decimal number
// (0 when none) and a missing part counts as 0.
bool isNewerVersion(const QString &candidate, const QString &current);

} // namespace quillo::app
