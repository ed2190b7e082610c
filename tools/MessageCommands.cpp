// Writing and reading messages from the command line: say, reply, thread, edit, react, delete,
// attach and list.
#include "CliCommands.h"
#include "client/messages/AttachmentSend.h"
#include "client/messages/MessageList.h"
#include "client/messages/Reactions.h"
#include "client/messages/SendControl.h"
#include "client/messages/SendMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {

// Prints the event id of a sent message and ends the run.
client::SendDone printId(CliContext &cx)
{
    // The callback holds cx by reference and runs after the command has returned, so the context
    // must outlive it; Cli keeps it in a member for this.
    return client::SendDone(cx.owner, [&cx](matrix::Result<QString> r) {
        if (!r.ok())
            return cx.fail(u"send failed: "_s + r.error->message());
        cx.out << r.value << Qt::endl;
        cx.finish(0);
    });
}

// The counterpart of printId() for actions that print nothing on success; what names the action in
// the error message.
matrix::Callback<matrix::VoidResult> done(CliContext &cx, const QString &what)
{
    return matrix::Callback<matrix::VoidResult>(cx.owner, [&cx, what](matrix::VoidResult r) {
        if (!r.ok())
            return cx.fail(what + u" failed: "_s + r.error->message());
        cx.finish(0);
    });
}

QString joined(const QStringList &args, int from)
{
    // If from is past the last argument the result is an empty string, which is how attach gets an
    // empty caption.
    return args.mid(from).join(u' ');
}

// key:count, with a star for mine.
QString reactionsField(const QList<client::ReactionItem> &reactions)
{
    QStringList parts;
    // A key "+" with a count of 3 that includes mine becomes "+:3*".
    for (const client::ReactionItem &r : reactions)
        parts << r.key + u':' + QString::number(r.count) + (r.mine ? u"*"_s : QString());
    return parts.join(u',');
}

QString attachmentField(const std::optional<client::AttachmentInfo> &a)
{
    if (!a)
        return {};
    // For example "a.png|image/png|plain"; details of the encryption mark the file as encrypted.
    return a->name + u'|' + a->mimetype + u'|' + (a->encrypted.isEmpty() ? u"plain"_s : u"encrypted"_s);
}

void list(CliContext &cx, const QStringList &a)
{
    // An N that is not a number becomes 0, and the whole list is printed.
    const int n = a.value(1, u"20"_s).toInt();
    const QList<client::MessageItem> items = client::listMessages(cx.chat.client(), a[0]);
    // With 50 items and N at 20 this starts at index 30; if N is larger than the list, qMax keeps
    // the start at 0.
    for (const client::MessageItem &m : items.mid(n > 0 ? qMax<qsizetype>(0, items.size() - n) : 0)) {
        // Each item has the same number of columns: "-" stands for no status or no edit, while a
        // missing reply or attachment leaves its column empty. Body, reactions and attachment can
        // hold free text, so they go through cliField().
        cx.out << (m.system ? "JOIN\t" : "MSG\t") << m.id << '\t' << m.sender << '\t'
               << (m.status.isEmpty() ? u"-"_s : m.status) << '\t' << cliField(m.body) << '\t'
               << (m.edited ? "edited" : "-") << '\t' << cliField(reactionsField(m.reactions)) << '\t'
               << (m.replyTo ? m.replyTo->id : QString()) << '\t' << cliField(attachmentField(m.attachment))
               << Qt::endl;
    }
    cx.finish(0);
}

void attach(CliContext &cx, const QStringList &a)
{
    QFile f(a[1]);
    if (!f.open(QIODevice::ReadOnly))
        return cx.fail(u"cannot read "_s + a[1] + u": "_s + f.errorString());
    // The type is worked out from the file's name and content.
    const QString mime = QMimeDatabase().mimeTypeForFile(a[1]).name();
    // The whole file is read into memory before it is sent.
    client::sendAttachment(
        cx.chat.client(), a[0], { QFileInfo(a[1]).fileName(), mime, f.readAll() }, joined(a, 2), printId(cx));
}

// Being static, these objects add their commands before main() starts. The number is the least
// count of arguments after the command name, here ROOM and one word of text; true means that the
// command waits for the first sync.
const CliCommandRegistration say { { u"say"_s, 2, true,
    u"say ROOM TEXT...          send a message (Markdown)"_s, [](CliContext &cx, const QStringList &a) {
        client::sendMessage(cx.chat.client(), a[0], joined(a, 1), printId(cx));
    } } };
const CliCommandRegistration reply { { u"reply"_s, 3, true, u"reply ROOM EVENT TEXT...  answer a message"_s,
    [](CliContext &cx, const QStringList &a) {
        client::sendReply(cx.chat.client(), a[0], a[1], joined(a, 2), printId(cx));
    } } };
const CliCommandRegistration thread { { u"thread"_s, 3, true,
    u"thread ROOM ROOT TEXT...  write in a thread"_s, [](CliContext &cx, const QStringList &a) {
        client::sendThreadMessage(cx.chat.client(), a[0], a[1], joined(a, 2), printId(cx));
    } } };
const CliCommandRegistration edit { { u"edit"_s, 3, true,
    u"edit ROOM EVENT TEXT...   replace a message's text"_s, [](CliContext &cx, const QStringList &a) {
        client::editMessage(cx.chat.client(), a[0], a[1], joined(a, 2), printId(cx));
    } } };
// The same call adds or withdraws the reaction, and no event id is printed either way.
const CliCommandRegistration react { { u"react"_s, 3, true,
    u"react ROOM EVENT KEY      add or withdraw my reaction"_s, [](CliContext &cx, const QStringList &a) {
        client::toggleReaction(cx.chat.client(), a[0], a[1], a[2], done(cx, u"react"_s));
    } } };
const CliCommandRegistration remove { { u"delete"_s, 2, true, u"delete ROOM EVENT         redact a message"_s,
    [](CliContext &cx, const QStringList &a) {
        client::deleteMessage(cx.chat.client(), a[0], a[1], done(cx, u"delete"_s));
    } } };
// Two arguments are enough, since the caption is optional.
const CliCommandRegistration attachCommand { { u"attach"_s, 2, true,
    u"attach ROOM FILE [CAPTION...]  send a file"_s, attach } };
// Only ROOM is required; list() falls back to 20 for N.
const CliCommandRegistration listCommand { { u"list"_s, 1, true,
    u"list ROOM [N]             the last N messages as the message list shows them"_s, list } };

} // namespace

} // namespace quillo::tools
