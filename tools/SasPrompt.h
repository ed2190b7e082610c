#pragma once

#include <QByteArray>
#include <QObject>
#include <QTextStream>
#include <QVariant>
#include <functional>

class QSocketNotifier;

namespace quillo::client {
class ChatClient;
}

namespace quillo::tools {

// Carries a tracked emoji verification through the terminal: prints the seven emoji as one
// `SAS` line, takes `yes` or `no` from standard input (or confirms at once when told to), and
// prints `VERIFIED user device` or `CANCELLED code`. The outcome is reported once every message
// of ours has reached the server, so the process may end right after.
class SasPrompt : public QObject {
    Q_OBJECT
public:
    SasPrompt(client::ChatClient &chat, QTextStream &out, bool confirmAtOnce, QObject *parent = nullptr);

    // Feed it every verification record the chat client reports.
    void onRecord(const QVariant &record);
    // Called with true when verified, false when cancelled.
    std::function<void(bool verified)> onOutcome;

private:
    void ask();
    void readInput();
    void takeLines();
    void answer(const QString &line);
    void settle(bool verified);

    client::ChatClient &m_chat;
    QTextStream &m_out;
    bool m_confirmAtOnce;
    bool m_shown = false;
    bool m_asking = false;
    bool m_settled = false;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_buffer;
};

} // namespace quillo::tools
