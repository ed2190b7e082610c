/*
 * Sits in Qt's message handler chain and swallows log lines that isRoutine recognises by their
 * opening words, handing the rest to the handler installed before. Construction joins the chain
 * and destruction restores it, so the filter works while a ConsoleFilter object lives.
 */
#include "app/ConsoleFilter.h"

#include <QRegularExpression>
#include <atomic>

namespace quillo::app {

namespace {
// The message handler API has no user data, so the chain link lives here.
std::atomic<QtMessageHandler> g_previous { nullptr };

void filterMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (ConsoleFilter::isRoutine(message))
        return;
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
}
} // namespace

ConsoleFilter::ConsoleFilter()
{
    m_previous = qInstallMessageHandler(filterMessage);
    g_previous = m_previous;
}

ConsoleFilter::~ConsoleFilter()
{
    // Unhooked first: clearing the link while filterMessage is still installed would lose ordinary
    // lines too.
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
}

bool ConsoleFilter::isRoutine(const QString &message)
{
    // Anchored at the start and case-insensitive: "Opened crypto store" is dropped, "Failed:
    // opened crypto store" passes.
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\s*(?:"
            "(?:opening|opened|migrat\\w*|upgrad\\w*) (?:the )?crypto store"
            "|crypto store (?:opened|opening|migrat\\w*|upgrad\\w*)"
            "|(?:checking|checked) (?:the )?key backup|key backup (?:check|status|is not|found|version)"
            "|(?:bootstrapping|bootstrap) (?:cross-signing|secret storage)"
            "|cross-signing (?:bootstrap|keys? (?:already|found|ready))"
            "|secret storage (?:bootstrap|ready|already)"
            "|(?:matrixrtc|rtc) ?session ?manager"
            "|(?:received )?(?:room )?state (?:event )?for unknown room"
            ")"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(message).hasMatch();
}

} // namespace quillo::app
