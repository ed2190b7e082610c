/*
 * Drives one emoji verification through the terminal as a small state machine fed by records. The
 * emoji record leads either to an immediate confirmation or to a question, whose answer arrives
 * through a socket notifier, so the event loop keeps running while the user thinks. Input gathers
 * in `m_buffer` and is judged line by line for as long as `m_asking` is set. A done or cancelled
 * record ends the exchange in `settle`, which acts only once and calls `onOutcome`.
 */
#include "SasPrompt.h"

#include "CliCommands.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/Verifications.h"

#include <QSocketNotifier>
#include <QVariantMap>
#include <unistd.h>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {
// Gives null when there is no client or when its encryption object is not a `CryptoEngine`;
// `qobject_cast` also passes a null pointer through as null.
matrix::crypto::Verifications *verificationsOf(client::ChatClient &chat)
{
    auto *engine
        = chat.client() ? qobject_cast<matrix::crypto::CryptoEngine *>(chat.client()->encryption()) : nullptr;
    return engine ? engine->verifications() : nullptr;
}
} // namespace

SasPrompt::SasPrompt(client::ChatClient &chat, QTextStream &out, bool confirmAtOnce, QObject *parent)
    : QObject(parent)
    , m_chat(chat)
    , m_out(out)
    , m_confirmAtOnce(confirmAtOnce)
{
}

void SasPrompt::onRecord(const QVariant &record)
{
    const QVariantMap r = record.toMap();
    const QString phase = r.value(u"phase"_s).toString();
    // `m_shown` makes a repeated `sas` record harmless: the emoji are not printed twice and the
    // question is not asked again.
    if (phase == "sas"_L1 && !m_shown) {
        m_shown = true;
        QStringList emoji;
        for (const QVariant &e : r.value(u"emoji"_s).toList()) {
            const QVariantMap m = e.toMap();
            emoji << m.value(u"symbol"_s).toString() + u' ' + m.value(u"name"_s).toString();
        }
        m_out << "SAS\t" << emoji.join(u'\t') << Qt::endl;
        if (m_confirmAtOnce)
            m_chat.confirmVerificationSas();
        else
            ask();
    } else if (phase == "done"_L1) {
        m_out << "VERIFIED\t" << r.value(u"otherUserId"_s).toString() << '\t'
              << r.value(u"otherDeviceId"_s).toString() << Qt::endl;
        settle(true);
    } else if (phase == "cancelled"_L1) {
        m_out << "CANCELLED\t" << cliField(r.value(u"cancelCode"_s).toString()) << Qt::endl;
        settle(false);
    }
}

void SasPrompt::ask()
{
    // The question goes to stderr, apart from the records written to `m_out`.
    QTextStream(stderr) << "Do the emoji match? (yes/no)" << Qt::endl;
    // Must be set before `takeLines` is called, whose loop does not run without it.
    m_asking = true;
    if (!m_input) {
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &SasPrompt::readInput);
    }
    m_input->setEnabled(true);
    takeLines();
}

void SasPrompt::readInput()
{
    char chunk[512];
    // One read per activation takes what is there, up to 512 bytes. A line that arrives in parts
    // waits in `m_buffer` for its break.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // Zero (end of input) and a negative result (an error) both fall through to the closing steps
    // below.
    if (n > 0) {
        m_buffer.append(chunk, n);
        return takeLines();
    }
    // The input ended: a last line without its break still counts.
    m_input->setEnabled(false);
    if (!m_buffer.isEmpty() && !m_buffer.endsWith('\n'))
        m_buffer.append('\n');
    takeLines();
    if (m_asking) {
        // No one left to answer: a comparison nobody made is not a match.
        m_asking = false;
        m_chat.cancelVerification();
    }
}

void SasPrompt::takeLines()
{
    qsizetype end;
    // The flag is tested again for each line because `answer` may clear it. With "maybe" and "yes"
    // waiting, the first brings the reminder and the second confirms; lines after that stay in the
    // buffer.
    while (m_asking && (end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        answer(line);
    }
}

void SasPrompt::answer(const QString &line)
{
    if (line.compare("yes"_L1, Qt::CaseInsensitive) == 0 || line.compare("y"_L1, Qt::CaseInsensitive) == 0) {
        m_asking = false;
        m_chat.confirmVerificationSas();
    } else if (line.compare("no"_L1, Qt::CaseInsensitive) == 0
        || line.compare("n"_L1, Qt::CaseInsensitive) == 0) {
        // Cleared before the chat client is called, so input is no longer wanted whatever that
        // call sets off.
        m_asking = false;
        m_chat.rejectVerificationSas();
    } else {
        QTextStream(stderr) << "Please answer yes or no." << Qt::endl;
    }
    if (!m_asking && m_input)
        m_input->setEnabled(false);
}

void SasPrompt::settle(bool verified)
{
    if (m_settled)
        return;
    m_settled = true;
    m_asking = false;
    if (m_input)
        m_input->setEnabled(false);
    auto *verifications = verificationsOf(m_chat);
    // The last message may still be on its way, and the receiver of the outcome may end the
    // process. The report then waits for one `sent` signal, and the return keeps it from being
    // made twice.
    if (verifications && verifications->isSending()) {
        connect(
            verifications, &matrix::crypto::Verifications::sent, this,
            [this, verified] {
                if (onOutcome)
                    onOutcome(verified);
            },
            Qt::SingleShotConnection);
        return;
    }
    if (onOutcome)
        onOutcome(verified);
}

} // namespace quillo::tools
