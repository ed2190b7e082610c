#include "matrix/events/LazyJsonObject.h"

#include <QJsonDocument>

namespace quillo::matrix {

LazyJsonObject LazyJsonObject::fromBytes(const QByteArray &bytes, const char *member)
{
    LazyJsonObject o;
    o.m_bytes = bytes;
    o.m_member = member;
    o.m_parsed = false;
    return o;
}

void LazyJsonObject::parse() const
{
    // Malformed or non-object bytes read as an empty object, as a missing field would.
    QJsonObject whole = QJsonDocument::fromJson(m_bytes).object();
    if (m_member) {
        const QJsonValue v = whole.value(QLatin1String(m_member));
        m_object = v.isObject() ? v.toObject() : QJsonObject();
    } else {
        m_object = std::move(whole);
    }
    m_parsed = true;
}

bool LazyJsonObject::mayContainKey(QLatin1String key) const
{
    if (m_parsed)
        return true; // parsed or built: the caller looks
    // An escaped key would not show as such in the bytes.
    if (m_bytes.contains("\\u"))
        return true;
    QByteArray quoted;
    quoted.reserve(key.size() + 2);
    quoted.append('"').append(key.data(), key.size()).append('"');
    return m_bytes.contains(quoted);
}

QByteArray LazyJsonObject::toBytes() const
{
    if (!m_parsed && !m_member)
        return m_bytes;
    if (!m_member && !m_bytes.isEmpty())
        return m_bytes;
    return QJsonDocument(object()).toJson(QJsonDocument::Compact);
}

} // namespace quillo::matrix
