#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace quillo::core {
class Host;
}

namespace quillo::state {

class ChatStore;
class SessionSource;

// Mounted by the root view while someone is signed in: keeps the chat store started for the
// active session (a different user resets it first), follows the other accounts' badges, and
// puts the unread total in the window title and the application badge. Going away resets the
// store and clears the badge.
class AuthedLayer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *chat READ chatObject WRITE setChatObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *sessions READ sessionsObject WRITE setSessionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *host READ hostObject WRITE setHostObject NOTIFY wiringChanged)
    // The window whose focus decides notifications and marking read.
    Q_PROPERTY(QObject *window READ windowObject WRITE setWindowObject NOTIFY wiringChanged)
public:
    explicit AuthedLayer(QObject *parent = nullptr);
    ~AuthedLayer() override;

    void classBegin() override { }
    void componentComplete() override;

    QObject *chatObject() const;
    void setChatObject(QObject *chat);
    QObject *sessionsObject() const;
    void setSessionsObject(QObject *sessions);
    QObject *hostObject() const;
    void setHostObject(QObject *host);
    QObject *windowObject() const;
    void setWindowObject(QObject *window);

signals:
    void wiringChanged();

private:
    void follow();
    void showCount();
    void followFocus();

    QPointer<ChatStore> m_chat;
    QPointer<SessionSource> m_sessions;
    QPointer<core::Host> m_host;
    QPointer<QObject> m_window;
    QString m_user; // the user the store was started for
    bool m_preparing = false;
    bool m_complete = false;
    quint64 m_prepareTicket = 0;
};

} // namespace quillo::state
