/*
 * Translates both ways between the composer's own properties and Qt's text formats. Building a
 * format writes the properties together with the looks derived from them, while reading one back
 * looks at the properties alone. An integer property that was not set reads as 0, so a format with
 * none of them counts as unmarked text in an unquoted paragraph.
 */
#include "ComposerFormats.h"

#include <QFont>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace quillo::views::composer {

namespace {
QString mono(const Style &style)
{
    return style.monoFamily.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                                      : style.monoFamily;
}
} // namespace

// The result can be ORed into a mark set unchecked: an unknown name, or "link", which is not a
// bit, adds nothing.
Mark markNamed(QStringView name)
{
    for (const auto &[mark, markName] : kMarkNames) {
        if (name == QLatin1StringView(markName.data(), qsizetype(markName.size())))
            return mark;
    }
    return Mark {};
}

// Fills one half of the piece: a mention leaves marks and href at their defaults, and text leaves
// id, label and key at theirs.
Piece pieceOf(const QTextCharFormat &format)
{
    Piece p;
    p.kind = static_cast<Inline>(format.intProperty(InlineKindProperty));
    if (p.kind != Inline::Text) {
        p.id = format.stringProperty(PieceIdProperty);
        p.label = format.stringProperty(PieceLabelProperty);
        p.key = format.intProperty(PieceKeyProperty);
        return p;
    }
    p.marks = format.intProperty(MarksProperty);
    p.href = format.stringProperty(HrefProperty);
    return p;
}

QTextCharFormat textFormat(Marks marks, const QString &href, const Style &style)
{
    QTextCharFormat f;
    f.setProperty(MarksProperty, marks);
    if (!href.isEmpty()) {
        f.setProperty(HrefProperty, href);
        f.setForeground(style.accent);
    }
    // The property above has already stored the full set, so Bold | Code is kept as 17 although
    // only the code look is drawn. A link's accent colour is set earlier too and survives this
    // return.
    if (marks & Code) {
        // Inline code ignores the other marks when sent, so it shows none of them either.
        f.setFontFamilies({ mono(style) });
        f.setBackground(style.codeBackground);
        return f;
    }
    f.setFontWeight(marks & Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(marks & Italic);
    f.setFontUnderline(marks & Underline);
    f.setFontStrikeOut(marks & Strike);
    return f;
}

QTextCharFormat pieceFormat(Inline kind, const QString &id, const QString &label, int key, const Style &style)
{
    QTextCharFormat f;
    f.setProperty(InlineKindProperty, static_cast<int>(kind));
    f.setProperty(PieceIdProperty, id);
    f.setProperty(PieceLabelProperty, label);
    f.setProperty(PieceKeyProperty, key);
    f.setForeground(style.accent);
    QColor tint = style.accent;
    tint.setAlphaF(0.15f);
    f.setBackground(tint);
    f.setFontWeight(QFont::DemiBold);
    return f;
}

QString pieceText(Inline kind, const QString &label)
{
    return (kind == Inline::Mention ? QStringLiteral("@") : QStringLiteral("#")) + label;
}

// Sets looks only. Read through pieceOf, a code line is therefore text without marks; what makes
// it code is its block format.
QTextCharFormat codeBlockTextFormat(const Style &style)
{
    QTextCharFormat f;
    f.setFontFamilies({ mono(style) });
    f.setBackground(style.codeBackground);
    return f;
}

BlockKind blockKindOf(const QTextBlockFormat &format)
{
    return static_cast<BlockKind>(format.intProperty(BlockKindProperty));
}

int quoteDepthOf(const QTextBlockFormat &format)
{
    return format.intProperty(QuoteDepthProperty);
}

QTextBlockFormat blockFormat(BlockKind kind, int quoteDepth, const Style &style)
{
    QTextBlockFormat f;
    f.setProperty(BlockKindProperty, static_cast<int>(kind));
    f.setProperty(QuoteDepthProperty, quoteDepth);
    // A code line in a quote of depth 2 gets 2 * 14 + 6 = 34.
    f.setLeftMargin(quoteDepth * 14 + (kind == BlockKind::Code ? 6 : 0));
    if (kind == BlockKind::Code)
        f.setBackground(style.codeBackground);
    return f;
}

bool isWebAddress(const QString &text)
{
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

} // namespace quillo::views::composer
