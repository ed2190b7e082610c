#pragma once

#include <QString>

namespace quillo::test {

// "" when `html` is well-formed markup made only of the converter's own elements (a, strong, u,
// del, em, code, pre, blockquote, br), where only `a` carries an attribute, `href`, pointing at a
// web, mail or permalink address, and no link sits inside another; else what is wrong.
QString checkMessageHtml(const QString &html, const QString &permalinkPrefix);

} // namespace quillo::test
