/*
 * Keeps the last stored receipt per type, thread and user in one flat hash, with a second hash of
 * the same keys for assumed ones. apply() walks the server's nesting of event id, type and user,
 * stores what differs and retires an assumption once its event is confirmed. Lookups rebuild the
 * key, while readersOf() and all() take it apart again, so the key's layout binds them together.
 */
#include "matrix/rooms/Receipts.h"

#include "matrix/http/Json.h"

namespace quillo::matrix {

using namespace Qt::StringLiterals;

// An unthreaded receipt has an empty middle part, which leaves two newlines in a row.
QString Receipts::key(const QString &type, const QString &thread, const QString &userId)
{
    return type + u'\n' + thread + u'\n' + userId;
}

bool Receipts::apply(const QJsonObject &content)
{
    bool changed = false;
    for (auto ev = content.begin(); ev != content.end(); ++ev) {
        if (!ev.value().isObject() || ev.key().isEmpty())
            continue;
        const QJsonObject types = ev.value().toObject();
        for (auto ty = types.begin(); ty != types.end(); ++ty) {
            if (ty.key() != "m.read"_L1 && ty.key() != "m.read.private"_L1)
                continue;
            const QJsonObject users = ty.value().toObject();
            for (auto u = users.begin(); u != users.end(); ++u) {
                const QJsonObject info = u.value().toObject();
                const QString thread = json::str(info, "thread_id"_L1);
                const Receipt r{ev.key(), json::integerOr(info, "ts"_L1, 0)};
                const QString k = key(ty.key(), thread, u.key());
                // Done before the unchanged check below, since the real receipt may already name
                // this event; an assumption for another event stays.
                if (const auto a = m_assumed.constFind(k); a != m_assumed.cend() && a->eventId == r.eventId)
                    m_assumed.erase(a);
                const auto old = m_receipts.constFind(k);
                // The same event with a new ts counts as unchanged and keeps the old ts; a
                // different event replaces the stored one whatever its ts.
                if (old != m_receipts.cend() && old->eventId == r.eventId)
                    continue;
                m_receipts.insert(k, r);
                changed = true;
            }
        }
    }
    return changed;
}

void Receipts::set(const QString &type, const QString &thread, const QString &userId, const Receipt &r)
{
    m_receipts.insert(key(type, thread, userId), r);
}

void Receipts::assume(const QString &type, const QString &thread, const QString &userId, const Receipt &r)
{
    m_assumed.insert(key(type, thread, userId), r);
}

std::optional<Receipt> Receipts::assumed(const QString &userId, const QString &type, const QString &thread) const
{
    const auto it = m_assumed.constFind(key(type, thread, userId));
    if (it == m_assumed.cend())
        return std::nullopt;
    return *it;
}

std::optional<Receipt> Receipts::get(const QString &userId, const QString &type, const QString &thread) const
{
    const auto it = m_receipts.constFind(key(type, thread, userId));
    if (it == m_receipts.cend())
        return std::nullopt;
    return *it;
}

std::optional<Receipt> Receipts::latestMain(const QString &userId, bool withAssumed) const
{
    std::optional<Receipt> best;
    for (const QString &type : {u"m.read"_s, u"m.read.private"_s})
        for (const QString &thread : {QString(), u"main"_s}) {
            // The strict comparison leaves ties to the receipt seen first: public before private,
            // then unthreaded before "main", then real before assumed. With a real one at 100 and
            // an assumed one at 150, the assumed one wins.
            if (auto r = get(userId, type, thread); r && (!best || r->ts > best->ts))
                best = r;
            if (!withAssumed)
                continue;
            if (auto r = assumed(userId, type, thread); r && (!best || r->ts > best->ts))
                best = r;
        }
    return best;
}

QStringList Receipts::readersOf(const QString &eventId) const
{
    QStringList out;
    for (auto it = m_receipts.cbegin(); it != m_receipts.cend(); ++it) {
        // The newline in the prefix keeps "m.read.private" keys out.
        if (it->eventId != eventId || !it.key().startsWith("m.read\n"_L1))
            continue;
        const QString user = it.key().section(u'\n', 2);
        // A user may hold receipts on the same event in several threads.
        if (!out.contains(user))
            out.append(user);
    }
    out.sort();
    return out;
}

QList<Receipts::Entry> Receipts::all() const
{
    QList<Entry> out;
    for (auto it = m_receipts.cbegin(); it != m_receipts.cend(); ++it) {
        // split() keeps empty parts, so an unthreaded key still gives three.
        const QStringList parts = it.key().split(u'\n');
        if (parts.size() == 3)
            out.append({parts[0], parts[1], parts[2], *it});
    }
    return out;
}

} // namespace quillo::matrix
