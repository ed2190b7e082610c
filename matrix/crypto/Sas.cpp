/*
 * Runs one side of the SAS key agreement on libolm and derives from it the bytes, emoji and MACs
 * used to compare both sides. Constructing a Sas makes the key pair, and setTheirKey must succeed
 * before generateBytes or calculateMac return anything but an empty result. sasInfo and sasMacInfo
 * build the info strings for those two calls, and sasEmoji turns generated bytes into table
 * entries.
 */
#include "matrix/crypto/Sas.h"

#include "matrix/crypto/Secure.h"

#include <olm/olm.h>

namespace quillo::matrix::crypto {

Sas::Sas()
{
    QByteArray random = randomBytes(int(olm_create_sas_random_length(m_handle.get())));
    WipeOnExit wipeRandom(random);
    // On failure the public key stays empty, which is the one sign a caller gets that this object
    // cannot be used.
    if (olm_create_sas(m_handle.get(), random.data(), size_t(random.size())) == olm_error())
        return;
    QByteArray key(int(olm_sas_pubkey_length(m_handle.get())), Qt::Uninitialized);
    if (olm_sas_get_pubkey(m_handle.get(), key.data(), size_t(key.size())) != olm_error())
        m_publicKey = QString::fromLatin1(key);
}

bool Sas::setTheirKey(const QString &theirKey)
{
    QByteArray raw;
    // libolm reads the key as base64 and does not check its length on its own.
    if (!fromBase64(theirKey, &raw) || raw.size() != 32)
        return false;
    // The decoded bytes in `raw` serve for the length check alone. libolm gets the base64 text, in
    // a writable copy because it overwrites that buffer while decoding.
    QByteArray key = theirKey.toLatin1();
    m_hasTheirKey = olm_sas_set_their_key(m_handle.get(), key.data(), size_t(key.size())) != olm_error();
    return m_hasTheirKey;
}

QByteArray Sas::generateBytes(const QByteArray &info, int count) const
{
    if (!m_hasTheirKey || count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    if (olm_sas_generate_bytes(
            m_handle.get(), info.constData(), size_t(info.size()), out.data(), size_t(count))
        == olm_error())
        return {};
    return out;
}

QString Sas::calculateMac(const QByteArray &input, const QByteArray &info) const
{
    if (!m_hasTheirKey)
        return {};
    QByteArray out(int(olm_sas_mac_length(m_handle.get())), Qt::Uninitialized);
    // The fixed_base64 variant matters: the older olm_sas_calculate_mac encodes its result
    // incorrectly, and the two do not produce matching text.
    if (olm_sas_calculate_mac_fixed_base64(m_handle.get(), input.constData(), size_t(input.size()),
            info.constData(), size_t(info.size()), out.data(), size_t(out.size()))
        == olm_error())
        return {};
    return QString::fromLatin1(out).remove(QLatin1Char('='));
}

const QList<SasEmoji> &sasEmojiTable()
{
    // Built once, on first use. The position in the list is the 6-bit value that selects the
    // emoji, so reordering or dropping a row would make this side show different emoji from the
    // other.
    static const QList<SasEmoji> table = [] {
        const char *rows[][2] = { { "🐶", "Dog" }, { "🐱", "Cat" }, { "🦁", "Lion" }, { "🐎", "Horse" },
            { "🦄", "Unicorn" }, { "🐷", "Pig" }, { "🐘", "Elephant" }, { "🐰", "Rabbit" }, { "🐼", "Panda" },
            { "🐓", "Rooster" }, { "🐧", "Penguin" }, { "🐢", "Turtle" }, { "🐟", "Fish" }, { "🐙", "Octopus" },
            { "🦋", "Butterfly" }, { "🌷", "Flower" }, { "🌳", "Tree" }, { "🌵", "Cactus" },
            { "🍄", "Mushroom" }, { "🌏", "Globe" }, { "🌙", "Moon" }, { "☁️", "Cloud" }, { "🔥", "Fire" },
            { "🍌", "Banana" }, { "🍎", "Apple" }, { "🍓", "Strawberry" }, { "🌽", "Corn" }, { "🍕", "Pizza" },
            { "🎂", "Cake" }, { "❤️", "Heart" }, { "😀", "Smiley" }, { "🤖", "Robot" }, { "🎩", "Hat" },
            { "👓", "Glasses" }, { "🔧", "Spanner" }, { "🎅", "Santa" }, { "👍", "Thumbs Up" },
            { "☂️", "Umbrella" }, { "⌛", "Hourglass" }, { "⏰", "Clock" }, { "🎁", "Gift" },
            { "💡", "Light Bulb" }, { "📕", "Book" }, { "✏️", "Pencil" }, { "📎", "Paperclip" },
            { "✂️", "Scissors" }, { "🔒", "Lock" }, { "🔑", "Key" }, { "🔨", "Hammer" },
            { "☎️", "Telephone" }, { "🏁", "Flag" }, { "🚂", "Train" }, { "🚲", "Bicycle" },
            { "✈️", "Aeroplane" }, { "🚀", "Rocket" }, { "🏆", "Trophy" }, { "⚽", "Ball" },
            { "🎸", "Guitar" }, { "🎺", "Trumpet" }, { "🔔", "Bell" }, { "⚓", "Anchor" }, { "🎧", "Headphones" },
            { "📁", "Folder" }, { "📌", "Pin" } };
        QList<SasEmoji> out;
        for (const auto &row : rows)
            out.append({ QString::fromUtf8(row[0]), QString::fromLatin1(row[1]) });
        return out;
    }();
    return table;
}

QList<SasEmoji> sasEmoji(const QByteArray &sasBytes)
{
    if (sasBytes.size() < 6)
        return {};
    // Packs the six bytes into the low 48 bits, first byte highest.
    quint64 bits = 0;
    for (int i = 0; i < 6; ++i)
        bits = (bits << 8) | quint8(sasBytes[i]);
    QList<SasEmoji> out;
    // The shifts run 42, 36, down to 6, so the lowest six bits go unused. For the bytes 04 00 00
    // 00 00 00 the first group is 000001, index 1 (Cat), and the other six are index 0 (Dog). The
    // mask keeps the index within 0 to 63.
    for (int i = 0; i < 7; ++i)
        out.append(sasEmojiTable().at(int((bits >> (42 - 6 * i)) & 0x3f)));
    return out;
}

QString sasCommitment(const QString &publicKey, const QByteArray &canonicalStart)
{
    // The key is hashed as its base64 text, not as the 32 decoded bytes.
    return toBase64(sha256(publicKey.toUtf8() + canonicalStart));
}

QByteArray sasInfo(const SasParty &starter, const SasParty &accepter, const QString &transactionId)
{
    // Both sides must pass the same party as starter, whichever side they are on, since another
    // order gives other HKDF output.
    const QStringList parts { QStringLiteral("MATRIX_KEY_VERIFICATION_SAS"), starter.userId, starter.deviceId,
        starter.publicKey, accepter.userId, accepter.deviceId, accepter.publicKey, transactionId };
    return parts.join(QLatin1Char('|')).toUtf8();
}

QByteArray sasMacInfo(const QString &senderUser, const QString &senderDevice, const QString &receiverUser,
    const QString &receiverDevice, const QString &transactionId, const QString &keyId)
{
    // Unlike sasInfo, the parts are joined without a separator. Adding one would change the
    // derived MAC key.
    return (QStringLiteral("MATRIX_KEY_VERIFICATION_MAC") + senderUser + senderDevice + receiverUser
        + receiverDevice + transactionId + keyId)
        .toUtf8();
}

} // namespace quillo::matrix::crypto
