/*
 * Turns a platform key, a last-seen time in milliseconds and the running system into short display
 * text, with no state shared between calls.
 */
#include "DeviceLabels.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSysInfo>
#include <cmath>

namespace quillo::views {

using namespace Qt::StringLiterals;

QString DeviceLabels::platformGlyph(const QString &platform)
{
    // Keys match exactly, in lower case; anything else gets the key glyph.
    static const QHash<QString, QString> glyphs { { u"web"_s, u"🌐"_s }, { u"macos"_s, u"💻"_s },
        { u"windows"_s, u"🪟"_s }, { u"linux"_s, u"🐧"_s }, { u"ios"_s, u"📱"_s },
        { u"android"_s, u"🤖"_s } };
    return glyphs.value(platform, u"🔑"_s);
}

QString DeviceLabels::lastActive(const QVariant &lastSeenTs, double nowMs)
{
    bool known = false;
    const qint64 ts = lastSeenTs.toLongLong(&known);
    if (!lastSeenTs.isValid() || lastSeenTs.isNull() || !known)
        return tr("unknown");
    // Rounding in steps shifts the limits: 89.5 minutes becomes 90, then 1.5 hours becomes "2 hr
    // ago". A time ahead of nowMs gives a negative value and reads "just now".
    const double minutes = std::round((nowMs - double(ts)) / 60000.0);
    if (minutes < 1)
        return tr("just now");
    if (minutes < 60)
        return tr("%1 min ago").arg(qint64(minutes));
    const double hours = std::round(minutes / 60.0);
    if (hours < 24)
        return tr("%1 hr ago").arg(qint64(hours));
    const double days = std::round(hours / 24.0);
    if (days < 7)
        return (days == 1 ? tr("%1 day") : tr("%1 days")).arg(qint64(days)) + tr(" ago");
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ts).date(), QLocale::ShortFormat);
}

QString DeviceLabels::platformLabel()
{
    // On Linux this names the distribution, so the kernel type decides there. That test stays last
    // because Android also runs a Linux kernel.
    const QString os = QSysInfo::productType();
    QString system = u"Unknown"_s;
    if (os == "ios"_L1)
        system = u"iOS"_s;
    else if (os == "android"_L1)
        system = u"Android"_s;
    else if (os == "macos"_L1 || os == "osx"_L1)
        system = u"macOS"_s;
    else if (os == "windows"_L1)
        system = u"Windows"_s;
    else if (QSysInfo::kernelType() == "linux"_L1)
        system = u"Linux"_s;
    return tr("Desktop") + u" · "_s + system;
}

} // namespace quillo::views
