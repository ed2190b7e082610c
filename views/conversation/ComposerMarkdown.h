#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::views {

// The composer's document ({"type": "doc", ...}) as the Markdown dialect the chat client
// formats. Nothing in the text is escaped: what the user typed as marks stays marks.
// `permalinkPrefix` starts the links of conversation mentions.
QString composerMarkdown(const QJsonObject &doc, const QString &permalinkPrefix);

} // namespace quillo::views
