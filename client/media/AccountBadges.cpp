#include "client/media/AccountBadges.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

QString countLabel(int count)
{
    return count > 99 ? u"99+"_s : QString::number(count);
}

std::optional<AccountBadge> AccountBadges::badge(const QString &userId) const
{
    const auto it = m_badges.constFind(userId);
    if (it == m_badges.cend())
        return std::nullopt;
    return *it;
}

void AccountBadges::set(const QString &userId, const AccountBadge &badge)
{
    const auto it = m_badges.constFind(userId);
    if (it != m_badges.cend() && *it == badge)
        return;
    m_badges.insert(userId, badge);
    emit changed();
}

void AccountBadges::remove(const QString &userId)
{
    if (m_badges.remove(userId))
        emit changed();
}

QVariantMap AccountBadges::entries() const
{
    QVariantMap out;
    for (auto it = m_badges.cbegin(); it != m_badges.cend(); ++it)
        out.insert(it.key(),
            QVariantMap { { u"total"_s, it->total }, { u"mentions"_s, it->mentions },
                { u"needsReauth"_s, it->needsReauth } });
    return out;
}

QVariant AccountBadges::rowBadge(const QString &userId) const
{
    const auto b = badge(userId);
    if (!b)
        return QVariant::fromValue(nullptr);
    if (b->needsReauth)
        return QVariantMap { { u"text"_s, u"sign in"_s }, { u"mention"_s, false },
            { u"needsReauth"_s, true } };
    if (b->total <= 0)
        return QVariant::fromValue(nullptr);
    return QVariantMap { { u"text"_s, countLabel(b->total) }, { u"mention"_s, b->mentions > 0 },
        { u"needsReauth"_s, false } };
}

} // namespace quillo::client
