#include "views/conversation/MessageEntries.h"

#include "state/ChatStore.h"
#include "views/conversation/HtmlSanitizer.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace quillo::views {

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kGroupMs = 5 * 60 * 1000;
constexpr int kHtmlCacheLimit = 4000;

// Qt's rich text has no panels: a code block becomes a one-cell table on a faint tint, inline
// code gets the same tint. Runs on sanitised HTML, whose tags carry no style of their own (and
// no tables, so the table marks a code block).
const QString kCodeStart = u"<table width=\"100%\" cellpadding=\"8\" bgcolor=\"#24808080\"><tr><td><pre>"_s;
const QString kCodeEnd = u"</pre></td></tr></table>"_s;

QString tintCode(QString html)
{
    // A block's closing line break would show as an empty last line.
    html.replace(u"\n</code></pre>"_s, u"</code></pre>"_s);
    html.replace(u"<pre>"_s, kCodeStart);
    html.replace(u"</pre>"_s, kCodeEnd);
    // Inline code only: a block's own <code> sits on the block's tint already.
    static const QRegularExpression inlineCode(u"(?<!<pre>)<code>"_s);
    html.replace(inlineCode, u"<code style=\"background-color:#24808080\">"_s);
    return html;
}
} // namespace

QVariantList htmlSegments(const QString &html)
{
    QVariantList out;
    if (!html.contains(kCodeStart))
        return out;
    auto part = [&](bool code, const QString &text) {
        if (!code && text.trimmed().isEmpty())
            return;
        const QString inner = code ? text.mid(kCodeStart.size(), text.size() - kCodeStart.size() - kCodeEnd.size()) : text;
        out.append(QVariantMap { { u"code"_s, code }, { u"html"_s, text },
            { u"lines"_s, code ? int(inner.count(u'\n') + inner.count(u"<br"_s) + 1) : 0 } });
    };
    qsizetype at = 0;
    while (true) {
        const qsizetype start = html.indexOf(kCodeStart, at);
        if (start < 0)
            break;
        const qsizetype end = html.indexOf(kCodeEnd, start);
        const qsizetype stop = end < 0 ? html.size() : end + kCodeEnd.size();
        part(false, html.mid(at, start - at));
        part(true, html.mid(start, stop - start));
        at = stop;
    }
    part(false, html.mid(at));
    return out;
}

QString dayLabel(const QDate &day, const QDate &today)
{
    if (day == today)
        return u"Today"_s;
    if (day == today.addDays(-1))
        return u"Yesterday"_s;
    return QLocale(QLocale::English).toString(day, u"dddd, MMMM d"_s);
}

QString fileSizeText(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    static const char *const units[] = { "B", "KB", "MB", "GB" };
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value < 10 && unit > 0 ? 1 : 0;
    return QString::number(value, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

QList<MessageEntry> buildEntries(const QList<client::MessageItem> &messages, const QString &newMarkerId,
    bool inThread, const QDateTime &now)
{
    QList<MessageEntry> out;
    // Room for a day divider every eighth message as well: beyond that the list grows once more,
    // copying entries that are large.
    out.reserve(messages.size() + messages.size() / 8 + 8);
    const QDate today = now.toLocalTime().date();
    QDate lastDay;
    // The local day of the last message and where it starts and ends: working out a local date
    // reads the time zone each time, so it is done once a day rather than once a message.
    QDate day;
    qint64 dayStart = 0, dayEnd = 0;
    const client::MessageItem *previous = nullptr; // the last message entry since a restart
    for (const client::MessageItem &m : messages) {
        if (!day.isValid() || m.ts < dayStart || m.ts >= dayEnd) {
            day = QDateTime::fromMSecsSinceEpoch(m.ts).toLocalTime().date();
            dayStart = day.startOfDay().toMSecsSinceEpoch();
            dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        }
        if (!lastDay.isValid() || day != lastDay) {
            lastDay = day;
            MessageEntry divider;
            divider.key = u"d-"_s + day.toString(Qt::ISODate);
            divider.kind = u"day"_s;
            divider.label = dayLabel(day, today);
            out.append(divider);
            previous = nullptr;
        }
        if (m.locked) {
            if (!out.isEmpty() && out.back().kind == u"locked"_s
                && out.back().permanent == m.lockedPermanent) {
                ++out.back().count;
            } else {
                MessageEntry run;
                run.key = u"lock-"_s + m.id;
                run.kind = u"locked"_s;
                run.count = 1;
                run.permanent = m.lockedPermanent;
                run.message = m;
                out.append(run);
            }
            previous = nullptr;
            continue;
        }
        if (!inThread && !newMarkerId.isEmpty() && m.id == newMarkerId) {
            MessageEntry marker;
            marker.key = u"newline"_s;
            marker.kind = u"newline"_s;
            out.append(marker);
            previous = nullptr;
        }
        MessageEntry entry;
        entry.key = m.id;
        entry.kind = u"message"_s;
        entry.message = m;
        entry.showHeader = !(previous && previous->sender == m.sender && m.ts - previous->ts < kGroupMs);
        out.append(entry);
        previous = &m;
    }
    return out;
}

MessageEntries::MessageEntries(QObject *parent)
    : state::KeyedListModel(parent)
{
}

QObject *MessageEntries::chat() const
{
    return m_chat;
}

void MessageEntries::setChat(QObject *chat)
{
    auto *store = qobject_cast<state::ChatStore *>(chat);
    if (store == m_chat)
        return;
    if (m_chat)
        disconnect(m_chat, nullptr, this, nullptr);
    m_chat = store;
    if (m_chat)
        connect(m_chat, &state::ChatStore::messagesChanged, this, &MessageEntries::rebuild);
    rebuild();
    emit chatChanged();
}

void MessageEntries::setInThread(bool on)
{
    if (m_inThread == on)
        return;
    m_inThread = on;
    m_built.clear();
    rebuild();
    emit inThreadChanged();
}

bool MessageEntries::onlyNotices() const
{
    for (const MessageEntry &e : m_rows) {
        if (e.kind == u"locked"_s || (e.kind == u"message"_s && !e.message.system))
            return false;
    }
    return true;
}

void MessageEntries::rebuild()
{
    setMessages(m_chat ? m_chat->messageItems() : QList<client::MessageItem>(),
        m_chat ? m_chat->newMarkerId() : QString(), QDateTime::currentDateTime());
}

bool MessageEntries::prependOlder(
    const QList<client::MessageItem> &messages, const QString &newMarkerId, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    const qsizetype added = messages.size() - m_built.size();
    if (m_rows.isEmpty() || m_built.isEmpty() || added <= 0 || newMarkerId != m_builtMarker
        || today != m_builtToday)
        return false;
    // The rows held stand for the tail of the new list, unchanged; a locked first message may
    // join a run that began in the page (left to the general path).
    const client::MessageItem &first = messages.at(added);
    if (first.locked
        || !std::equal(messages.cbegin() + added, messages.cend(), m_built.cbegin(), m_built.cend()))
        return false;
    // The page and the first message held: that message's own entries (day divider, marker,
    // header) now follow the page.
    QList<MessageEntry> head = buildEntries(messages.first(added + 1), newMarkerId, m_inThread, now);
    const qsizetype firstRow = rowOfKey(first.id);
    if (firstRow < 0 || head.isEmpty() || head.back().key != first.id)
        return false;
    // Entries before that message that stay as they are (a divider when the page ends a day
    // earlier) keep their rows; the others go, and the page's entries come in above.
    qsizetype kept = 0;
    while (kept < firstRow && kept + 1 < head.size()
        && head.at(head.size() - 2 - kept) == m_rows.at(firstRow - 1 - kept))
        ++kept;
    const qsizetype dropped = firstRow - kept;
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped) - 1);
        m_rows.remove(0, dropped);
        endRemoveRows();
    }
    MessageEntry boundary = head.takeLast();
    head.resize(head.size() - kept);
    if (!head.isEmpty()) {
        beginInsertRows({}, 0, int(head.size()) - 1);
        m_rows.insert(0, head.size(), MessageEntry());
        std::move(head.begin(), head.end(), m_rows.begin());
        endInsertRows();
    }
    const qsizetype at = head.size() + kept;
    if (!(m_rows.at(at) == boundary)) {
        m_rows[at] = std::move(boundary);
        emit dataChanged(index(int(at)), index(int(at)));
    }
    emit countChanged();
    return true;
}

void MessageEntries::setMessages(
    const QList<client::MessageItem> &messages, const QString &newMarkerId, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    if (!prependOlder(messages, newMarkerId, now)) {
        const QList<MessageEntry> next = buildEntries(messages, newMarkerId, m_inThread, now);
        syncRows(m_rows, next, [](const MessageEntry &e) { return e.key; });
    }
    m_built = messages;
    m_builtMarker = newMarkerId;
    m_builtToday = today;

    // What came in after the message that was last before (none when it is gone: another room).
    const QString lastBefore = std::exchange(m_lastId, messages.isEmpty() ? QString() : messages.back().id);
    if (lastBefore.isEmpty() || lastBefore == m_lastId)
        return;
    int others = 0;
    bool mine = false;
    bool after = false;
    for (const client::MessageItem &m : messages) {
        if (after) {
            mine = mine || m.isMe;
            others += !m.isMe && !m.system ? 1 : 0;
        }
        after = after || m.id == lastBefore;
    }
    if (after && (others > 0 || mine))
        emit tailAdded(others, mine);
}

int MessageEntries::rowOf(const QString &messageId) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == messageId
            || (m_rows[i].kind == u"locked"_s && m_rows[i].message.id == messageId))
            return i;
    }
    return -1;
}

int MessageEntries::rowOfKey(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return i;
    }
    return -1;
}

QString MessageEntries::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].key : QString();
}

QString MessageEntries::htmlFor(const client::MessageItem &m) const
{
    const bool formatted = !m.formattedBody.isEmpty();
    QString source = formatted ? m.formattedBody : (m.attachment ? m.attachment->caption : m.body);
    if (source.isEmpty())
        return {};
    const QString cacheKey = (formatted ? u"h"_s : u"p"_s) + source;
    const auto hit = m_htmlCache.constFind(cacheKey);
    if (hit != m_htmlCache.constEnd())
        return *hit;
    if (m_htmlCache.size() > kHtmlCacheLimit)
        m_htmlCache.clear();
    const QString html = formatted ? tintCode(sanitizeHtml(source)) : plainToHtml(source, true);
    m_htmlCache.insert(cacheKey, html);
    return html;
}

QVariant MessageEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MessageEntry &e = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return e.key;
    case KindRole:
        return e.kind;
    case LabelRole:
        return e.label;
    case CountRole:
        return e.count;
    case PermanentRole:
        return e.permanent;
    case ShowHeaderRole:
        return e.showHeader;
    case MessageRole:
        return QVariant::fromValue(e.message);
    case HtmlRole:
        return e.kind == u"message"_s ? htmlFor(e.message) : QString();
    case SizeTextRole:
        return e.message.attachment && e.message.attachment->size ? fileSizeText(*e.message.attachment->size)
                                                                  : QString();
    case SegmentsRole:
        return e.kind == u"message"_s ? htmlSegments(htmlFor(e.message)) : QVariantList();
    case PreviewUrlsRole:
        return e.kind == u"message"_s && !e.message.system ? previewAddresses(e.message.body) : QStringList();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageEntries::roleNames() const
{
    return { { KeyRole, "key" }, { KindRole, "kind" }, { LabelRole, "label" }, { CountRole, "count" },
        { PermanentRole, "permanent" }, { ShowHeaderRole, "showHeader" }, { MessageRole, "message" },
        { HtmlRole, "html" }, { SizeTextRole, "sizeText" }, { PreviewUrlsRole, "previewUrls" },
        { SegmentsRole, "segments" } };
}

} // namespace quillo::views
