#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <optional>

namespace quillo::client {

// A file the user picked: its name, MIME type and bytes.
struct AttachmentFile {
    QString name;
    QString mimeType;
    QByteArray bytes;
};

// "m.image", "m.video", "m.audio" or "m.file" by the MIME type's prefix.
QString attachmentMsgtype(const QString &mimeType);

// The natural pixel size of an image, when it decodes.
std::optional<QSize> decodedImageSize(const QByteArray &bytes);

// The message content of an attachment before its upload: `msgtype`, the body fields (the
// trimmed caption as `body` and the name as `filename`, with HTML when Markdown changes the
// caption; else the name as `body`) and `info`. The caller adds `url` or `file`.
QJsonObject attachmentContent(const AttachmentFile &file, const QString &caption);

} // namespace quillo::client
