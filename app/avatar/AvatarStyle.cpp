#include "app/avatar/AvatarStyle.h"

#include <array>
#include <cmath>

namespace quillo::app {

using namespace Qt::StringLiterals;

namespace {
constexpr std::array<const char *, 8> kPalette { "#e0729a", "#f0a93b", "#46b29d", "#6c8cff", "#b07cf0",
    "#e5644e", "#4db6ac", "#ef8e54" };
}

QColor AvatarStyle::colorFor(const QString &seed)
{
    quint32 h = 0;
    for (const QChar c : seed)
        h = h * 31u + c.unicode(); // unsigned arithmetic wraps modulo 2^32
    return QColor(QLatin1StringView(kPalette[h % kPalette.size()]));
}

QString AvatarStyle::initialOf(const QString &name)
{
    QString rest = name;
    if (rest.startsWith(u'@') || rest.startsWith(u'#'))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return u"?"_s;
    // A character outside the basic plane is two code units; keep it whole.
    const int length = rest.at(0).isHighSurrogate() && rest.size() > 1 ? 2 : 1;
    return rest.left(length).toUpper();
}

QColor AvatarStyle::presenceColor(const QString &presence)
{
    if (presence == "online"_L1)
        return QColor(u"#2bac76"_s);
    if (presence == "idle"_L1)
        return QColor(u"#d9a23a"_s);
    return QColor(Qt::transparent);
}

QString AvatarStyle::presenceTitle(const QString &presence)
{
    if (presence == "online"_L1)
        return tr("Online");
    if (presence == "idle"_L1)
        return tr("Away");
    return {};
}

int AvatarStyle::presenceDotSize(double size)
{
    return std::max(8, int(std::lround(0.3 * size)));
}

} // namespace quillo::app
