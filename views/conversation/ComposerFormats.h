#pragma once

#include <QColor>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <string_view>
#include <utility>

namespace quillo::views::composer {

// The composer's marks, as bits. Their meaning lives in our own format properties; the looks
// (weight, slant, fonts, colours) are derived from them and never read back.
enum Mark : int {
    Bold = 1,
    Italic = 2,
    Underline = 4,
    Strike = 8,
    Code = 16,
};
using Marks = int;

// The marks in the order the node tree lists them, with their names there.
inline constexpr std::pair<Mark, std::string_view> kMarkNames[] = {
    { Bold, "bold" },
    { Italic, "italic" },
    { Underline, "underline" },
    { Strike, "strike" },
    { Code, "code" },
};
// The mark of that name; 0 for any other name.
Mark markNamed(QStringView name);

enum class Inline { Text, Mention, ChannelMention };
enum class BlockKind { Paragraph, Code };

enum Property : int {
    MarksProperty = QTextFormat::UserProperty + 1,
    HrefProperty,
    InlineKindProperty,
    PieceIdProperty, // the user or room id of a mention
    PieceLabelProperty,
    PieceKeyProperty, // tells two neighbouring mentions apart
    BlockKindProperty,
    QuoteDepthProperty,
};

struct Style {
    QColor accent { 0x3b, 0x82, 0xf6 };
    QColor codeBackground { 0x80, 0x80, 0x80, 0x30 };
    QString monoFamily;
};

// What one character carries.
struct Piece {
    Inline kind = Inline::Text;
    Marks marks = 0;
    QString href;
    QString id, label;
    int key = 0;
};

Piece pieceOf(const QTextCharFormat &format);
QTextCharFormat textFormat(Marks marks, const QString &href, const Style &style);
// "@label" or "#label" drawn as a pill; `key` keeps it apart from an identical neighbour.
QTextCharFormat pieceFormat(
    Inline kind, const QString &id, const QString &label, int key, const Style &style);
QString pieceText(Inline kind, const QString &label);
QTextCharFormat codeBlockTextFormat(const Style &style);

BlockKind blockKindOf(const QTextBlockFormat &format);
int quoteDepthOf(const QTextBlockFormat &format);
QTextBlockFormat blockFormat(BlockKind kind, int quoteDepth, const Style &style);

// Links keep only web addresses.
bool isWebAddress(const QString &text);

} // namespace quillo::views::composer
