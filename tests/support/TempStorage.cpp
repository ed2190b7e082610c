/*
 * Points XDG_DATA_HOME at a folder inside the object's own temporary directory, with
 * QStandardPaths in test mode.
 */
#include "support/TempStorage.h"

#include <QDir>
#include <QStandardPaths>

namespace quillo::test {

TempHome::TempHome()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
}

} // namespace quillo::test
