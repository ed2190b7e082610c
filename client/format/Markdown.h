#pragma once

#include <QString>

namespace quillo::client {

// "&", "<", ">" and '"' as entity references; the apostrophe stays as it is.
QString htmlEscape(const QString &text);

// The composer's Markdown dialect as Matrix HTML: bold, italic, underline, strike, inline code,
// fenced code blocks, "> " quotes, [text](target) links and bare web addresses; line breaks
// become <br/>. Pure and total: every tag and attribute in the answer is one it makes itself.
// NUL characters in the text are dropped.
QString markdownToHtml(const QString &text);

} // namespace quillo::client
