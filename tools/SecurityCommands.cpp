// Devices and emoji verification from the command line, on the chat client's own operations.
#include "CliCommands.h"
#include "SasPrompt.h"

#include <QDateTime>
#include <QVariantMap>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {

// DEVICE id name verified|unverified lastSeen|- current|-
void devices(CliContext &cx, const QStringList &)
{
    cx.chat.getDevices(matrix::Callback<QVariantList>(cx.owner, [&cx](const QVariantList &list) {
        // An empty list counts as a failed read: an account with a signed-in device has at least
        // that one.
        if (list.isEmpty())
            return cx.fail(u"could not read the devices of this account"_s);
        for (const QVariant &v : list) {
            const QVariantMap d = v.toMap();
            // A missing time converts to 0, which prints as `-` below. A real one is in
            // milliseconds and shown in UTC: 1000 becomes 1970-01-01T00:00:01Z.
            const qint64 seen = d.value(u"lastSeenTs"_s).toLongLong();
            cx.out << "DEVICE\t" << d.value(u"id"_s).toString() << '\t'
                   << cliField(d.value(u"name"_s).toString()) << '\t'
                   << (d.value(u"verified"_s).toBool() ? "verified" : "unverified") << '\t'
                   << (seen > 0 ? QDateTime::fromMSecsSinceEpoch(seen, Qt::UTC).toString(Qt::ISODate)
                                : u"-"_s)
                   << '\t' << (d.value(u"isCurrent"_s).toBool() ? "current" : "-") << Qt::endl;
        }
        cx.finish(0);
    }));
}

// The password comes from the first line of standard input, never from the command line.
void signOutDevice(CliContext &cx, const QStringList &a)
{
    const QString device = a.first();
    // Checked before standard input is read, so the refusal does not first wait for a password.
    if (device == cx.client().deviceId())
        return cx.fail(u"this is the device in use: sign it out with logout"_s);
    // `readLine` leaves out the line break. At the end of input it gives a null string, which the
    // next check treats like an empty line.
    QString password = QTextStream(stdin).readLine();
    if (password.isEmpty())
        return cx.fail(u"the account's password is needed on standard input"_s);
    cx.chat.deleteDevice(
        device, password, matrix::Callback<matrix::VoidResult>(cx.owner, [&cx](matrix::VoidResult r) {
            if (!r.ok())
                return cx.fail(u"sign-out-device failed: "_s + r.error->message());
            cx.finish(0);
        }));
    // Has to come after `deleteDevice` has been handed the password; before it, the call would
    // receive a string of null characters.
    password.fill(u'\0');
}

// Follows the verification just started to its end: 0 when verified, 1 otherwise.
matrix::Callback<matrix::VoidResult> followVerification(CliContext &cx)
{
    // The prompt belongs to `cx.owner` as its QObject parent, so it lives on after this function
    // returns and needs no delete here.
    auto *prompt = new SasPrompt(cx.chat, cx.out, cx.options.confirmSas, cx.owner);
    // The outcome is what ends the command, so it is set before any record can reach the prompt.
    prompt->onOutcome = [&cx](bool verified) { cx.finish(verified ? 0 : 1); };
    cx.watchVerifications([prompt](const QVariant &record) { prompt->onRecord(record); });
    // This callback acts on failure alone. Success does not finish the command, because the emoji
    // still have to be compared and the prompt reports the end.
    return matrix::Callback<matrix::VoidResult>(cx.owner, [&cx](matrix::VoidResult r) {
        if (!r.ok())
            cx.fail(u"verification failed: "_s + r.error->message());
    });
}

void verifySelf(CliContext &cx, const QStringList &)
{
    // The argument is evaluated before the call is made, so the prompt is already watching when
    // the verification starts and no early record is missed.
    cx.chat.startSelfVerification(followVerification(cx));
}

void verifyUser(CliContext &cx, const QStringList &a)
{
    // `value(1)` gives an empty string when no device is named, where `at(1)` would be out of
    // range.
    cx.chat.startUserVerification(a.at(0), a.value(1), followVerification(cx));
}

const CliCommandRegistration regDevices { { u"devices"_s, 0, true,
    u"devices                    lists this account's devices: id, name, verified, last seen, current"_s,
    devices } };
// Needs DEVICE on the command line, while the password is left out of the usage form because
// arguments can be seen in process listings.
const CliCommandRegistration regSignOut { { u"sign-out-device"_s, 1, false,
    u"sign-out-device DEVICE     signs another device of this account out (password on standard input)"_s,
    signOutDevice } };
// The second usage line carries its own indentation to line up with the column of descriptions in
// the help text.
const CliCommandRegistration regVerifySelf { { u"verify-self"_s, 0, true,
    u"verify-self                verifies this device with another of the account by emoji (yes/no on\n"
    "                             standard input, or --confirm-sas)"_s,
    verifySelf } };
const CliCommandRegistration regVerify { { u"verify"_s, 1, true,
    u"verify USER [DEVICE]       verifies another user (or one device of theirs) by emoji"_s, verifyUser } };

} // namespace

} // namespace quillo::tools
