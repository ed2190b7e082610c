/*
 * Shared includes for the profile tests, plus percent-encoding that keeps an id one path segment.
 */
#pragma once

#include "support/TestClient.h"
#include "support/Answer.h"
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QUrl>
#include <memory>

namespace quillo::test {

inline QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace quillo::test
