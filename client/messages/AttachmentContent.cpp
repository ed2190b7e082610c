/*
 * Builds the JSON content of an attachment message from the file and its caption, before any
 * upload. The MIME type decides the msgtype, and for images the bytes are decoded to learn width
 * and height. The caption decides whether body holds the caption or the file name.
 */
#include "client/messages/AttachmentContent.h"

#include "client/format/Markdown.h"

#include <QBuffer>
#include <QImageReader>

namespace quillo::client {

using namespace Qt::StringLiterals;

QString attachmentMsgtype(const QString &mimeType)
{
    const QString m = mimeType.trimmed().toLower();
    if (m.startsWith("image/"_L1))
        return u"m.image"_s;
    if (m.startsWith("video/"_L1))
        return u"m.video"_s;
    if (m.startsWith("audio/"_L1))
        return u"m.audio"_s;
    return u"m.file"_s;
}

std::optional<QSize> decodedImageSize(const QByteArray &bytes)
{
    // QBuffer wants a non-const array. The copy shares its data with bytes and must outlive both
    // the buffer and the reader.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A header alone can claim any size: only a picture that decodes counts.
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image.size();
}

QJsonObject attachmentContent(const AttachmentFile &file, const QString &caption)
{
    const QString msgtype = attachmentMsgtype(file.mimeType);
    QJsonObject info { { u"mimetype"_s, file.mimeType }, { u"size"_s, qint64(file.bytes.size()) } };
    if (msgtype == "m.image"_L1) {
        // An image that does not decode is still sent as m.image, just without w and h.
        if (const auto size = decodedImageSize(file.bytes)) {
            info.insert(u"w"_s, size->width());
            info.insert(u"h"_s, size->height());
        }
    }
    QJsonObject content { { u"msgtype"_s, msgtype }, { u"info"_s, info } };
    const QString text = caption.trimmed();
    if (text.isEmpty()) {
        content.insert(u"body"_s, file.name);
        return content;
    }
    content.insert(u"body"_s, text);
    content.insert(u"filename"_s, file.name);
    // Captions carry HTML only when the Markdown did something; no pills, no m.mentions.
    const QString html = markdownToHtml(text);
    // A caption whose HTML is merely its escaped text needs no formatted_body; "**hi**" turned
    // into bold differs from its escaped form and gets one.
    if (html != htmlEscape(text)) {
        content.insert(u"format"_s, u"org.matrix.custom.html"_s);
        content.insert(u"formatted_body"_s, html);
    }
    return content;
}

} // namespace quillo::client
