/*
 * Reads a file's identity, size and times with one stat call, so that two stamps can be compared.
 */
#include "core/FileStamp.h"

#include <QFile>
#include <sys/stat.h>

namespace quillo::core {

namespace {
qint64 nanoseconds(const struct timespec &t)
{
    // Widened before multiplying to avoid overflow: 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat st { };
    // Any stat failure, not just a missing file, gives the default stamp.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = nanoseconds(st.st_mtimespec);
    stamp.changedNs = nanoseconds(st.st_ctimespec);
#else
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    stamp.changedNs = nanoseconds(st.st_ctim);
#endif
    return stamp;
}

} // namespace quillo::core
