#pragma once

#include <QTemporaryDir>
#include <QString>

namespace quillo::test {

// A private data folder for one test: XDG paths point into it while it lives.
class TempHome
{
public:
    TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace quillo::test
