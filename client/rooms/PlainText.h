#pragma once

#include <QString>

namespace quillo::client {

// Markdown to one line of plain text for previews: code, images and links keep their text,
// full user ids shrink to "@localpart", emphasis marks and line-start marks go, white space
// collapses.
QString plainTextReduction(const QString &markdown);

// A message body without the quoted original of a reply ("> ..." lines up to the first blank
// line, or the leading run of quoted lines when there is no blank line).
QString stripReplyQuote(const QString &body);

} // namespace quillo::client
