#pragma once

#include <QString>

namespace quillo::client {

// Bold `**x**`, underline `__x__`, strike `~~x~~` and emphasis `*x*` on one line of already
// escaped text, in that order; each pair takes the shortest text of at least one character.
QString applyInlineMarks(const QString &escapedLine);

} // namespace quillo::client
