/*
 * Reads and sets the own status message, which travels as part of a presence write. The text goes
 * into AccountProfileState before the write is queued, because the queue fetches it through
 * getMyStatusMessage only when the request leaves.
 */
#include "client/profiles/StatusMessage.h"

#include "client/presence/PresenceWrites.h"
#include "client/profiles/AccountProfileState.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

namespace {

// Sends the status last set here (the write reads it as it leaves, so a retry carries the newest).
void sendStatus(QPointer<matrix::Client> client, int retry, matrix::Callback<VoidResult> done)
{
    if (!client)
        return;
    // The waits and the number of tries are ours here, not the HTTP layer's.
    PresenceWrites::of(client)->write(u"online"_s,
        matrix::Callback<matrix::Result<QJsonObject>>(client, [=](matrix::Result<QJsonObject> r) {
            if (r.ok()) {
                done(VoidResult {});
                return;
            }
            // retry starts at 0, so one call sends at most six requests: the first and five
            // retries.
            if (r.error->httpStatus != 429 || retry >= STATUS_MAX_RETRIES) {
                done(VoidResult::failure(*r.error));
                return;
            }
            // The client is the timer's context object, so a pending retry is dropped when the
            // client is destroyed.
            QTimer::singleShot(statusRetryDelayMs(r.error->retryAfterMs), client.data(),
                [=] { sendStatus(client, retry + 1, done); });
        }),
        0);
}

} // namespace

int statusRetryDelayMs(int retryAfterMs)
{
    if (retryAfterMs < 0)
        return STATUS_RETRY_DEFAULT_MS;
    // A requested wait of 500 stays 500, and 20000 is cut to 11000.
    return std::min(retryAfterMs, STATUS_RETRY_MAX_MS);
}

QString getMyStatusMessage(const matrix::Client *client)
{
    if (!client)
        return {};
    // A stored empty text counts too, so a cleared status hides the older one still in the
    // presence.
    if (const AccountProfileState *state = AccountProfileState::find(client); state && state->statusMessage)
        return *state->statusMessage;
    return matrix::json::str(client->presence(client->userId()), "status_msg"_L1);
}

void setMyStatusMessage(matrix::Client *client, const QString &text, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    const QString trimmed = text.trimmed();
    // The text stays stored even if sending fails, so later presence writes carry it.
    AccountProfileState::of(client)->statusMessage = trimmed;
    sendStatus(QPointer<matrix::Client>(client), 0, std::move(done));
}

} // namespace quillo::client
