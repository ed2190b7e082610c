#pragma once

#include <QString>
#include <QtGlobal>

namespace quillo::core {

// What identifies one version of a file cheaply (one stat call): an atomic replacement gives
// a new inode, an edit in place a new size or time. Two stamps of a missing file are equal.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const QString &path);
    bool operator==(const FileStamp &) const = default;
};

} // namespace quillo::core
