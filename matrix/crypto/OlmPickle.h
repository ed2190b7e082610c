#pragma once

#include "matrix/crypto/Secure.h"

#include <olm/olm.h>

#include <QByteArray>
#include <QString>

namespace quillo::matrix::crypto {

// Every libolm object pickles and unpickles through the same four calls; these keep the
// buffer handling in one place. Pickles are encrypted by libolm with `key`.
template <typename T>
QByteArray olmPickle(T *object, size_t (*length)(const T *),
                     size_t (*pickle)(T *, const void *, size_t, void *, size_t), const QByteArray &key)
{
    QByteArray out(int(length(object)), Qt::Uninitialized);
    const size_t n = pickle(object, key.constData(), size_t(key.size()), out.data(), size_t(out.size()));
    out.truncate(n == olm_error() ? 0 : int(n));
    return out;
}

// Answers libolm's error text, or an empty string on success.
template <typename T>
QString olmUnpickle(T *object, size_t (*unpickle)(T *, const void *, size_t, void *, size_t),
                    const char *(*lastError)(const T *), const QByteArray &pickle, const QByteArray &key)
{
    QByteArray buffer = pickle;
    buffer.detach(); // decoded in place by libolm
    if (unpickle(object, key.constData(), size_t(key.size()), buffer.data(), size_t(buffer.size()))
        == olm_error())
        return QString::fromLatin1(lastError(object));
    wipe(buffer);
    return {};
}

} // namespace quillo::matrix::crypto
