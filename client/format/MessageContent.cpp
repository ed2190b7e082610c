/*
 * Builds a message's content from what the user typed. The scene of people and rooms is read
 * first, the text is converted to HTML, and the user ids found in it are labelled from room state
 * or, failing that, from a profile lookup. Once no lookup is outstanding, finish() makes the links
 * and hands the content to the callback. A shared Build carries the work between these steps.
 */
#include "client/format/MessageContent.h"

#include "client/format/Markdown.h"
#include "client/format/Mentions.h"
#include "client/profiles/RemoteProfiles.h"
#include "matrix/Client.h"

#include <QJsonArray>
#include <algorithm>
#include <memory>

namespace quillo::client {

namespace {

using namespace Qt::StringLiterals;

bool longerFirst(const QString &a, const QString &b, const QString &tieA, const QString &tieB)
{
    // Equal lengths fall back to the user id or link target, so the order does not depend on how
    // the client lists them.
    return a.size() != b.size() ? a.size() > b.size() : tieA < tieB;
}

// Names come from other people's state events: NUL is dropped so none can touch a placeholder,
// and a name of white space only counts as none.
QString usableName(const QString &name)
{
    const QString clean = withoutNul(name);
    return clean.trimmed().isEmpty() ? QString() : clean;
}

MentionScene readScene(const matrix::Client &client, const matrix::Room *room)
{
    MentionScene scene;
    scene.ownUserId = client.userId();
    if (room) {
        for (const QString &userId : room->state().members(u"join"_s)) {
            scene.joined.insert(userId);
            if (userId == scene.ownUserId)
                continue;
            const QString name = usableName(room->state().member(userId).displayName);
            scene.people.append({ userId, name.isEmpty() ? withoutNul(userId) : name });
        }
    }
    std::sort(scene.people.begin(), scene.people.end(),
        [](const auto &a, const auto &b) { return longerFirst(a.name, b.name, a.userId, b.userId); });

    for (const matrix::Room *r : client.rooms()) {
        const QString name = usableName(r->displayName());
        if (name.isEmpty())
            continue;
        const QString alias = r->state().canonicalAlias();
        scene.conversations.append({ name, alias.isEmpty() ? r->id() : alias });
    }
    // A longer name goes first so "#dev-team" is not taken for "#dev" followed by "-team".
    std::sort(scene.conversations.begin(), scene.conversations.end(),
        [](const auto &a, const auto &b) { return longerFirst(a.name, b.name, a.target, b.target); });
    return scene;
}

// The display name the room's state gives a current member, else "".
QString memberName(const matrix::Room *room, const QString &userId)
{
    if (!room)
        return {};
    const matrix::MemberContent m = room->state().member(userId);
    // Invited people count too; for someone who has left, the name in the room state is not used.
    if (m.membership != "join"_L1 && m.membership != "invite"_L1)
        return {};
    return usableName(m.displayName);
}

// One build in flight: kept alive by the profile lookups it waits for.
struct Build {
    QJsonObject content;
    // The writer refers to this scene. Declared before the writer, the scene is destroyed after
    // it, and the shared Build keeps its address fixed.
    MentionScene scene;
    std::unique_ptr<MentionWriter> writer;
    QHash<QString, QString> labels;
    int pending = 0;
    matrix::Callback<QJsonObject> done;

    void finish()
    {
        // Full ids go first: in "@ann:server.org" the colon is a valid end for the name "ann", so
        // a name pass run earlier would break the id apart.
        writer->pillUserIds(labels);
        writer->pillNames();
        writer->linkConversations();
        if (writer->changed()) {
            content.insert("format"_L1, "org.matrix.custom.html"_L1);
            content.insert("formatted_body"_L1, writer->html());
        }
        if (!writer->mentions().isEmpty())
            content.insert("m.mentions"_L1,
                QJsonObject { { "user_ids"_L1, QJsonArray::fromStringList(writer->mentions()) } });
        done(content);
    }
};

} // namespace

void buildMessageContent(
    matrix::Client *client, const QString &roomId, const QString &text, matrix::Callback<QJsonObject> done)
{
    auto build = std::make_shared<Build>();
    build->content = QJsonObject { { "msgtype"_L1, "m.text"_L1 }, { "body"_L1, text } };
    build->done = std::move(done);
    if (!client) {
        build->done(build->content);
        return;
    }

    const matrix::Room *room = client->room(roomId);
    build->scene = readScene(*client, room);
    const QString html = markdownToHtml(text);
    build->writer = std::make_unique<MentionWriter>(html, build->scene);
    // Plain text such as "a & b" is the same on both sides; marks, links and line breaks make them
    // differ and so call for a formatted body.
    if (html != htmlEscape(text))
        build->writer->markChanged();

    QStringList lookups;
    for (const QString &userId : build->writer->userIds()) {
        const QString name = memberName(room, userId);
        if (name.isEmpty())
            lookups.append(userId);
        else
            build->labels.insert(userId, name);
    }
    if (lookups.isEmpty()) {
        build->finish();
        return;
    }
    // Set to the full count before the first request, so that a lookup answered at once cannot
    // reach zero while others are still to be sent.
    build->pending = int(lookups.size());
    for (const QString &userId : lookups) {
        // Not bound to a context: the build holds no pointer into the client.
        getRemoteProfile(client, userId,
            matrix::Callback<std::optional<RemoteProfile>>(nullptr, [build, userId](auto profile) {
                // A missing profile or blank name adds no label, and pillUserIds() then falls back
                // to the id.
                if (profile && !usableName(profile->displayName).isEmpty())
                    build->labels.insert(userId, usableName(profile->displayName));
                // Failed lookups count down as well. With two pending, the first answer leaves 1
                // and the second runs finish().
                if (--build->pending == 0)
                    build->finish();
            }));
    }
}

} // namespace quillo::client
