#pragma once

#include "client/media/MediaUpload.h"
#include "client/messages/AttachmentContent.h"
#include "client/messages/SendTracker.h"

namespace quillo::client {

// Uploads a file and sends it as a message with an optional caption. In an encrypted room the
// file is encrypted first and only the ciphertext leaves the device (as a nameless
// application/octet-stream); elsewhere it goes up with its name and type. Upload failures are
// the caller's; the message itself then has no echo. `stallMs`: an upload without progress for
// that long fails.
void sendAttachment(matrix::Client *client, const QString &roomId, const AttachmentFile &file,
    const QString &caption = {}, SendDone done = {}, int stallMs = MEDIA_UPLOAD_STALL_MS);

} // namespace quillo::client
