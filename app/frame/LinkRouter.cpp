#include "app/frame/LinkRouter.h"

#include "app/frame/ExternalAddress.h"

#include <QUrl>

namespace quillo::app {

LinkRouter::LinkRouter(core::Host &host, QString permalinkBase, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    while (permalinkBase.endsWith(u'/'))
        permalinkBase.chop(1);
    m_prefix = permalinkBase + QStringLiteral("/#/");
}

QString LinkRouter::permalinkTarget(const QString &address) const
{
    if (!address.startsWith(m_prefix, Qt::CaseInsensitive))
        return {};
    QString rest = address.mid(m_prefix.size());
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0)
        rest.truncate(query);
    const QString id = QUrl::fromPercentEncoding(rest.toUtf8());
    if (id.size() < 2 || !(id.startsWith(u'@') || id.startsWith(u'!') || id.startsWith(u'#')))
        return {};
    return id;
}

bool LinkRouter::route(const QString &address, const QString &label)
{
    const QString target = permalinkTarget(address);
    if (!target.isEmpty()) {
        emit permalink(target, label);
        return true;
    }
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return openExternalAddress(m_host, address);
    return false;
}

} // namespace quillo::app
