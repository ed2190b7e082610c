#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace quillo::matrix::crypto {

// The byte form every Matrix signature is computed over: object keys sorted by their UTF-8
// bytes, no whitespace, raw UTF-8 for non-ASCII text, only the escapes JSON requires.
QByteArray canonicalJson(const QJsonValue &value);
QByteArray canonicalJson(const QJsonObject &object);

} // namespace quillo::matrix::crypto
