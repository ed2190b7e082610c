#pragma once

#include "matrix/Async.h"

#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// What the homeserver's URL preview service says of a web address. Empty fields are absent.
struct LinkPreviewInfo {
    QString url; // as asked
    QString title; // og:title
    QString description; // og:description
    QString siteName; // og:site_name
    QString image; // og:image when it is an mxc URI: its scaled thumbnail (600)
    bool operator==(const LinkPreviewInfo &) const = default;
};

// The preview of an address through the homeserver, or nothing (no client, the service is known
// not to exist, the page has no title, description or image, or the request failed). Answers,
// including "nothing", are kept for the program's life, so each address is asked once; after the
// server said it has no such service (404 or M_UNRECOGNIZED) nothing more is asked.
void getLinkPreview(matrix::Client *client, const QString &url,
    matrix::Callback<std::optional<LinkPreviewInfo>> done);

// Forgets every answer and what is known of the service (tests).
void forgetLinkPreviews();

} // namespace quillo::client
