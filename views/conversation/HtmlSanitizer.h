#pragma once

#include <QString>
#include <QStringList>

namespace quillo::views {

// Message HTML cut down to what a message may show: the allowed elements with their allowed
// attributes, addresses only with the schemes http, https, mailto and matrix, every link opening
// in a new window. Everything else goes; elements that hold script, style or embedded documents
// go with their content. The markup is read by an HTML5 parser (gumbo), so broken nesting,
// unclosed tags and character references end up as a browser would see them.
QString sanitizeHtml(const QString &html);

// A plain body as rich text: escaped, line breaks and runs of spaces kept, web addresses
// (http://, https://, www.) turned into links when `linkify` is on.
QString plainToHtml(const QString &body, bool linkify);

// A web address without the punctuation that ends the sentence around it.
QString trimAddress(const QString &address);

// The addresses of a plain body to preview: at most two, each once, trailing punctuation
// dropped, "www." addresses with https:// in front.
QStringList previewAddresses(const QString &body);

} // namespace quillo::views
