/*
 * Sends a file in two steps: upload the bytes, then queue a room message that points at them. The
 * content is built up front and carried through the upload, and the URI from the server completes
 * it. If the upload fails, done gets the error and no message is queued.
 */
#include "client/messages/AttachmentSend.h"

#include "matrix/Client.h"
#include "matrix/crypto/Attachment.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

void sendAttachment(matrix::Client *client, const QString &roomId, const AttachmentFile &file,
    const QString &caption, SendDone done, int stallMs)
{
    if (!client) {
        done(matrix::Result<QString> {});
        return;
    }
    QJsonObject content = attachmentContent(file, caption);
    const matrix::Room *room = client->room(roomId);
    const bool encrypted = room && room->isEncrypted();
    QByteArray upload = file.bytes;
    QJsonObject fileInfo;
    if (encrypted) {
        matrix::crypto::EncryptedAttachment sealed = matrix::crypto::encryptAttachment(file.bytes);
        upload = std::move(sealed.ciphertext);
        fileInfo = sealed.file;
    }
    // Captures content by value because the answer may come after this function has returned;
    // mutable lets the URI be added. encrypted is captured too, so the content's form matches the
    // bytes that were uploaded.
    auto uploaded = [client, roomId, content, fileInfo, encrypted, done](matrix::Result<QString> r) mutable {
        if (!r.ok()) {
            done(matrix::Result<QString>::failure(*r.error));
            return;
        }
        // An encrypted file's URI goes inside "file", a plain one at the top level; attachmentInfo
        // reads both forms.
        if (encrypted) {
            fileInfo.insert(u"url"_s, r.value);
            content.insert(u"file"_s, fileInfo);
        } else {
            content.insert(u"url"_s, r.value);
        }
        queueAndTrack(client, roomId, u"m.room.message"_s, content, done);
    };
    // Nothing about the file (name, type) goes up beside its ciphertext.
    uploadMedia(client, upload, encrypted ? QString() : file.name,
        encrypted ? u"application/octet-stream"_s : file.mimeType,
        matrix::Callback<matrix::Result<QString>>(client, std::move(uploaded)), stallMs);
}

} // namespace quillo::client
