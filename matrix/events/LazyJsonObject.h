#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace quillo::matrix {

// A JSON object kept as the bytes it arrived in and parsed only when first read. Most events of a
// large sync are stored and never looked at again, so they never pay for a QJsonObject.
// `member` names one key of the object in the bytes (an event's "content"); it is read instead.
// Reading is not thread-safe: like the rest of a room, it belongs to one thread.
class LazyJsonObject
{
public:
    LazyJsonObject() = default;
    explicit LazyJsonObject(const QJsonObject &object) : m_object(object) {}
    static LazyJsonObject fromBytes(const QByteArray &bytes, const char *member = nullptr);

    LazyJsonObject &operator=(const QJsonObject &object)
    {
        m_bytes.clear();
        m_member = nullptr;
        m_object = object;
        m_parsed = true;
        return *this;
    }

    const QJsonObject &object() const
    {
        if (!m_parsed)
            parse();
        return m_object;
    }
    operator const QJsonObject &() const { return object(); }

    template <typename Key>
    QJsonValue value(const Key &key) const { return object().value(key); }
    template <typename Key>
    QJsonValue operator[](const Key &key) const { return object().value(key); }
    template <typename Key>
    bool contains(const Key &key) const { return object().contains(key); }
    bool isEmpty() const { return object().isEmpty(); }
    qsizetype size() const { return object().size(); }
    QStringList keys() const { return object().keys(); }
    QJsonObject::const_iterator begin() const { return object().begin(); }
    QJsonObject::const_iterator end() const { return object().end(); }
    QJsonObject::const_iterator constBegin() const { return object().constBegin(); }
    QJsonObject::const_iterator constEnd() const { return object().constEnd(); }

    // False only when the key surely appears nowhere in the bytes (at any depth), told without
    // parsing them.
    bool mayContainKey(QLatin1String key) const;

    // Compact JSON: the bytes as received while the object was not replaced.
    QByteArray toBytes() const;
    // The bytes it was made from (empty when made from an object).
    const QByteArray &sourceBytes() const { return m_bytes; }

private:
    void parse() const;

    QByteArray m_bytes;
    const char *m_member = nullptr; // a static key name, never into this object
    mutable QJsonObject m_object;
    mutable bool m_parsed = true;
};

} // namespace quillo::matrix

Q_DECLARE_TYPEINFO(quillo::matrix::LazyJsonObject, Q_RELOCATABLE_TYPE);
