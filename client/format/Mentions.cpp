/*
 * Rewrites converted HTML so that user ids, names and conversation names become links. The
 * constructor hides the links already there, and each pass hides the links it makes in the same
 * placeholder store, so a later pass sees only text not yet linked. userIds() reads the same
 * working text, so it must run before pillUserIds() replaces the ids it looks for.
 */
#include "client/format/Mentions.h"

#include "client/format/Markdown.h"
#include "core/AppSettings.h"

#include <QRegularExpression>

namespace quillo::client {

namespace {

using namespace Qt::StringLiterals;

// Letters beyond ASCII do not count as word characters, so they act as a boundary next to a name.
bool isWordChar(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
}

// A full user id whose server ends in a dot and two or more letters. The look-ahead keeps a
// longer server name, or one with a port, from matching by its first part.
const QRegularExpression &userIdPattern()
{
    // Dots after the id block the match only when a letter, digit or hyphen follows them, so the
    // full stop that ends a sentence stays outside the id.
    static const QRegularExpression re(
        uR"(@[a-z0-9._=\-/+]+:[a-z0-9.\-]*\.[a-z]{2,}(?![a-z0-9\-]|\.+[a-z0-9\-]|:[0-9]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString permalinkAnchor(const QString &id, const QString &contentHtml)
{
    return "<a href=\""_L1 + htmlEscape(permalinkPrefix() + id) + "\">"_L1 + contentHtml + "</a>"_L1;
}

} // namespace

QString permalinkPrefix()
{
    return core::AppSettings::get().permalinkBase + "/#/"_L1;
}

QString userPill(const QString &userId, const QString &label)
{
    // A label that is itself a user id already starts with "@"; dropping it keeps the pill from
    // reading "@@".
    const QString name = label.startsWith(u'@') ? label.mid(1) : label;
    return permalinkAnchor(userId, u'@' + htmlEscape(name));
}

// Keeps a reference to `scene`, so the scene must outlive the writer.
MentionWriter::MentionWriter(const QString &html, const MentionScene &scene)
    : m_scene(scene)
{
    // Nothing is mentioned inside a link the converter already made.
    static const QRegularExpression anchor(
        uR"(<a\b[\s\S]*?</a>)"_s, QRegularExpression::CaseInsensitiveOption);
    const QString text = withoutNul(html);
    qsizetype last = 0;
    auto it = anchor.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        m_html += QStringView(text).mid(last, m.capturedStart() - last);
        m_html += m_ph.protect(m.captured(0));
        last = m.capturedEnd();
    }
    m_html += QStringView(text).mid(last);
}

QStringList MentionWriter::userIds() const
{
    QStringList ids;
    auto it = userIdPattern().globalMatch(m_html);
    while (it.hasNext()) {
        const QString id = it.next().captured(0);
        if (id != m_scene.ownUserId && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

void MentionWriter::pillUserIds(const QHash<QString, QString> &labels)
{
    QString out;
    qsizetype last = 0;
    auto it = userIdPattern().globalMatch(m_html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString id = m.captured(0);
        // `last` stays put, so the user's own id is copied as plain text with the next stretch.
        if (id == m_scene.ownUserId)
            continue;
        out += QStringView(m_html).mid(last, m.capturedStart() - last);
        out += m_ph.protect(userPill(id, labels.value(id, id)));
        last = m.capturedEnd();
        m_changed = true;
        // An id outside the joined members still gets its pill but is not listed as a mention.
        if (m_scene.joined.contains(id))
            mention(id);
    }
    out += QStringView(m_html).mid(last);
    m_html = out;
}

void MentionWriter::pillNames()
{
    // The working text is escaped, so the name is escaped before the search. With the longest name
    // first, "@Ann Lee" is linked before "@Ann" could take its start.
    for (const MentionScene::Person &p : m_scene.people) {
        if (replaceBounded(u'@' + htmlEscape(p.name), [&] { return userPill(p.userId, p.name); }))
            mention(p.userId);
    }
}

void MentionWriter::linkConversations()
{
    for (const MentionScene::Conversation &c : m_scene.conversations) {
        const QString escaped = htmlEscape(c.name);
        replaceBounded(u'#' + escaped, [&] { return permalinkAnchor(c.target, u'#' + escaped); });
    }
}

template <typename F> bool MentionWriter::replaceBounded(const QString &pattern, F &&makeLink)
{
    static constexpr auto blocksBefore = [](QChar c) { return isWordChar(c) || c == u'@' || c == u'#'; };
    QString out;
    qsizetype last = 0;
    qsizetype at = m_html.indexOf(pattern);
    while (at >= 0) {
        const qsizetype end = at + pattern.size();
        // With the name "Ann", "@Anna" fails on the letter after it and "x@Ann" on the one before,
        // while "@Ann," matches.
        const bool free = (at == 0 || !blocksBefore(m_html[at - 1]))
            && (end == m_html.size() || !isWordChar(m_html[end]));
        if (!free) {
            at = m_html.indexOf(pattern, at + 1);
            continue;
        }
        out += QStringView(m_html).mid(last, at - last);
        out += m_ph.protect(makeLink());
        last = end;
        at = m_html.indexOf(pattern, end);
    }
    // Each replacement moves `last` past at least the leading "@" or "#", so 0 means nothing was
    // replaced.
    if (last == 0)
        return false;
    out += QStringView(m_html).mid(last);
    m_html = out;
    m_changed = true;
    return true;
}

void MentionWriter::mention(const QString &userId)
{
    if (!m_mentions.contains(userId))
        m_mentions.append(userId);
}

} // namespace quillo::client
