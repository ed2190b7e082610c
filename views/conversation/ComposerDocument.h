#pragma once

#include "ComposerFormats.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QStringList>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QTextCursor;

namespace quillo::views {

// The rich text of the composer, kept in the editor's own text document: marks are character
// formats, quotes and code blocks are block formats, and mentions are atomic "@label" /
// "#label" pieces. Exports the node tree drafts are stored in and the Markdown that is sent.
class ComposerDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY activeChanged)
    Q_PROPERTY(int selectionStart MEMBER m_selectionStart WRITE setSelectionStart NOTIFY activeChanged)
    Q_PROPERTY(int selectionEnd MEMBER m_selectionEnd WRITE setSelectionEnd NOTIFY activeChanged)
    // The keys of the marks and blocks at the caret or over the whole selection.
    Q_PROPERTY(QStringList active READ active NOTIFY activeChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY styleChanged)

public:
    explicit ComposerDocument(QObject *parent = nullptr);

    QQuickTextDocument *textDocument() const { return m_quickDocument; }
    void setTextDocument(QQuickTextDocument *document);
    // Works on a bare text document (no editor item).
    void setDocument(QTextDocument *document);
    QTextDocument *document() const { return m_doc; }

    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    void setSelectionStart(int position);
    void setSelectionEnd(int position);
    QStringList active() const;
    QColor accent() const { return m_style.accent; }
    void setAccent(const QColor &color);
    QColor codeBackground() const { return m_style.codeBackground; }
    void setCodeBackground(const QColor &color);

    // "bold", "italic", "underline", "strike", "code", "codeBlock" or "blockquote".
    Q_INVOKABLE void toggle(const QString &key);
    // Makes the range a link to a web address; false (and nothing changed) for anything else.
    Q_INVOKABLE bool setLink(int start, int end, const QString &href);
    // Replaces the range by a mention ("@") or conversation mention ("#") and a space; answers
    // where the caret goes.
    Q_INVOKABLE int insertMention(
        int start, int end, const QString &kind, const QString &id, const QString &label);

    // Whether the character at the position belongs to a mention.
    Q_INVOKABLE bool inMention(int position) const;

    // The node tree as JSON text, "" when the document holds no text.
    Q_INVOKABLE QString toJson() const;
    // Loads a tree; text that is not one gives an empty document.
    Q_INVOKABLE void load(const QString &json);
    Q_INVOKABLE void clear() { load({}); }
    Q_INVOKABLE QString markdown() const;

signals:
    void textDocumentChanged();
    void activeChanged();
    void styleChanged();

private:
    void onContentsChange(int from, int removed, int added);
    void onContentsChanged();
    void toggleMark(composer::Mark mark);
    void toggleBlock(const QString &key);
    // Changes the marks (and with `href`, the link) of every plain-text character of the range;
    // mentions and code lines keep theirs.
    void setMarks(int start, int end, const std::function<composer::Marks(composer::Marks)> &change,
        const QString *href = nullptr);
    composer::Marks marksAt(int position) const;
    // The marks every plain-text character of the range has.
    composer::Marks commonMarks(int start, int end) const;
    bool inCodeBlock(int position) const;
    // The edits that follow typing; each answers whether it changed anything.
    bool applyPendingMarks(int from, int added);
    void dropBorrowedPieces(int from, int added);
    void keepCodeBlocksPlain(int from, int to);
    void keepMentionsWhole(int from, int to, bool deleting);
    bool applyInputRules(int caret);
    bool wrapInputRule(const QTextCursor &line, const QString &before);

    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_doc;
    composer::Style m_style;
    int m_cursor = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_nextKey = 0;
    bool m_editing = false; // our own edits are not typing
    // Marks chosen at the caret for what is typed next there.
    struct Pending {
        int position;
        composer::Marks marks;
    };
    std::optional<Pending> m_pending;
    std::optional<Pending> m_changePending;
    // What the last edit touched, collected until the document says it is done.
    int m_changeFrom = -1, m_changeRemoved = 0, m_changeAdded = 0;
};

} // namespace quillo::views
