/*
 * Stores secrets either in the platform's keychain or in a hash in memory, behind the same three
 * calls. A keychain call builds a job and hands it to run(), which translates the outcome and
 * answers the caller. The memory store does its work at once but queues the answer, so callers see
 * the same delayed behaviour from both. In both, a callback is dropped if its context object has
 * been destroyed by then.
 */
#include "core/CredentialStore.h"

#include <QMetaObject>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace quillo::core {

namespace {

// isRead must be true only for a ReadPasswordJob, because the cast is unchecked. A missing entry
// gets its own status, so callers can tell it from a store that failed.
CredentialResult resultOf(const QKeychain::Job &job, bool isRead)
{
    CredentialResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = CredentialResult::Ok;
        if (isRead)
            result.data = static_cast<const QKeychain::ReadPasswordJob &>(job).binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.status = CredentialResult::NotFound;
        break;
    default:
        result.status = CredentialResult::Failed;
        result.errorString = job.errorString();
        break;
    }
    return result;
}

CredentialResult unavailable()
{
    return { CredentialResult::Failed, {}, QStringLiteral("credential store unavailable") };
}

// Starts the job and answers when it finishes; the job deletes itself afterwards.
void run(QKeychain::Job *job, bool isRead, bool missingIsOk, QObject *context, CredentialStore::Done done)
{
    // Never let QtKeychain keep a secret in a plain settings file.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    // A null guard alone is ambiguous: the context was destroyed, or none was given. `guarded`
    // records which, so a call without a context is still answered.
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, job,
        [guard, guarded = context != nullptr, isRead, missingIsOk, done = std::move(done)](
            QKeychain::Job *finished) {
            if (!done || (guarded && !guard))
                return;
            CredentialResult result = resultOf(*finished, isRead);
            // Set for removal only: an entry that is already gone is the state the caller wanted.
            if (missingIsOk && result.status == CredentialResult::NotFound)
                result.status = CredentialResult::Ok;
            done(result);
        });
    // Started only after the connection is made, so the finish cannot be missed.
    job->start();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QObject *parent)
    : CredentialStore(parent)
    , m_service(std::move(service))
{
}

void KeychainCredentialStore::read(const QString &key, QObject *context, Done done)
{
    // Has no parent: run() sets it to delete itself.
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // A missing entry is passed on as NotFound, not as success.
    run(job, true, false, context, std::move(done));
}

void KeychainCredentialStore::write(const QString &key, const QByteArray &secret, QObject *context, Done done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    // Binary data keeps the bytes as they are, with no text conversion.
    job->setBinaryData(secret);
    run(job, false, false, context, std::move(done));
}

void KeychainCredentialStore::remove(const QString &key, QObject *context, Done done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    run(job, false, true, context, std::move(done));
}

void MemoryCredentialStore::answerLater(CredentialResult result, QObject *context, Done done)
{
    QPointer<QObject> guard(context);
    // Answer from the event loop, as a real store does.
    QMetaObject::invokeMethod(
        this,
        [guard, guarded = context != nullptr, result = std::move(result), done = std::move(done)] {
            if (done && !(guarded && !guard))
                done(result);
        },
        Qt::QueuedConnection);
}

void MemoryCredentialStore::read(const QString &key, QObject *context, Done done)
{
    if (!m_available)
        return answerLater(unavailable(), context, std::move(done));
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return answerLater({ CredentialResult::NotFound, {}, {} }, context, std::move(done));
    // The value is copied now, so a write or remove made before the answer arrives does not change
    // it.
    answerLater({ CredentialResult::Ok, *it, {} }, context, std::move(done));
}

void MemoryCredentialStore::write(const QString &key, const QByteArray &secret, QObject *context, Done done)
{
    if (!m_available)
        return answerLater(unavailable(), context, std::move(done));
    // The entry changes during the call and only the answer waits, so contains() sees it before
    // `done` runs.
    m_entries.insert(key, secret);
    answerLater({ CredentialResult::Ok, {}, {} }, context, std::move(done));
}

void MemoryCredentialStore::remove(const QString &key, QObject *context, Done done)
{
    if (!m_available)
        return answerLater(unavailable(), context, std::move(done));
    m_entries.remove(key);
    // Succeeds whether or not the entry existed, as the keychain store does.
    answerLater({ CredentialResult::Ok, {}, {} }, context, std::move(done));
}

} // namespace quillo::core
