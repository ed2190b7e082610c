#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace quillo::core {

struct CredentialResult {
    enum Status { Ok, NotFound, Failed };
    Status status = Failed;
    QByteArray data; // the secret, for a successful read
    QString errorString; // why it failed; never contains the secret
};

// The platform's protected store for secrets (tokens, store keys). Every call answers once,
// later, from the event loop, in the order the calls were made; the answer is skipped when
// `context` is gone by then (the same style as the Matrix library's callbacks). A store that
// cannot be reached answers Failed: callers keep the secret in memory for the run and never
// fall back to writing it anywhere else.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CredentialResult &)>;
    using QObject::QObject;

    virtual void read(const QString &key, QObject *context, Done done) = 0;
    virtual void write(const QString &key, const QByteArray &secret, QObject *context, Done done) = 0;
    // Removing an absent entry succeeds.
    virtual void remove(const QString &key, QObject *context, Done done) = 0;
};

// Secret Service on Linux, the keychain on macOS, through QtKeychain.
class KeychainCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    explicit KeychainCredentialStore(
        QString service = QStringLiteral("com.quillo.chat"), QObject *parent = nullptr);

    void read(const QString &key, QObject *context, Done done) override;
    void write(const QString &key, const QByteArray &secret, QObject *context, Done done) override;
    void remove(const QString &key, QObject *context, Done done) override;

private:
    QString m_service;
};

// Kept in this process only: for tests, and to stand in where no store exists.
// setAvailable(false) makes every call fail the way an unreachable store does.
class MemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;

    void read(const QString &key, QObject *context, Done done) override;
    void write(const QString &key, const QByteArray &secret, QObject *context, Done done) override;
    void remove(const QString &key, QObject *context, Done done) override;

    void setAvailable(bool available) { m_available = available; }
    bool contains(const QString &key) const { return m_entries.contains(key); }
    QByteArray entry(const QString &key) const { return m_entries.value(key); }
    QStringList keys() const { return m_entries.keys(); }

private:
    void answerLater(CredentialResult result, QObject *context, Done done);

    QHash<QString, QByteArray> m_entries;
    bool m_available = true;
};

} // namespace quillo::core
