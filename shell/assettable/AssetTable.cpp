/*
 * Finds entries in a sorted, compiled-in table and decompresses them on demand. Both contains and
 * read go through find, a binary search, while key listings scan the whole table. The object
 * copies only the table's pointers and sizes, so the data behind them must outlive it and its
 * copies.
 */
#include "shell/assettable/AssetTable.h"

#include "core/Logging.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace quillo::shell {

AssetData builtInAssetData(); // generated at build time

AssetTable::AssetTable(AssetData data)
    : m_data(data)
{
}

AssetTable AssetTable::builtIn()
{
    return AssetTable(builtInAssetData());
}

// The search yields the first key not less than the wanted one, which may be a different key: with
// "/a.png" and "/c.png" stored, "/b.png" lands on "/c.png". The equality test turns that into
// null. The comparison must match the order the entries were sorted in.
const AssetEntry *AssetTable::find(QStringView key) const
{
    const QByteArray wanted = key.toUtf8();
    const AssetEntry *begin = m_data.entries;
    const AssetEntry *end = m_data.entries + m_data.count;
    const AssetEntry *it = std::lower_bound(begin, end, wanted, [](const AssetEntry &e, const QByteArray &k) {
        return std::strcmp(e.key, k.constData()) < 0;
    });
    if (it == end || wanted != it->key)
        return nullptr;
    return it;
}

bool AssetTable::contains(QStringView key) const
{
    return find(key) != nullptr;
}

std::optional<QByteArray> AssetTable::read(QStringView key) const
{
    const AssetEntry *entry = find(key);
    if (!entry)
        return std::nullopt;
    // An entry may end exactly at the blob's end: with 100 bytes, offset 90 and size 10 pass, size
    // 11 does not.
    if (std::size_t(entry->offset) + entry->compressedSize > m_data.blobSize) {
        qCWarning(lcShell) << "asset entry lies outside its table:" << entry->key;
        return std::nullopt;
    }
    QByteArray out(qsizetype(entry->size), Qt::Uninitialized);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t outSize = entry->size;
    const auto result = BrotliDecoderDecompress(entry->compressedSize,
                                                reinterpret_cast<const uint8_t *>(m_data.blob + entry->offset),
                                                &outSize, reinterpret_cast<uint8_t *>(out.data()));
    // The stored size is exact: a shorter or longer stream means the entry is damaged.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || outSize != entry->size) {
        qCWarning(lcShell) << "asset entry cannot be decompressed:" << entry->key;
        return std::nullopt;
    }
    return out;
}

QStringList AssetTable::keys() const
{
    return keysUnder(u"");
}

QStringList AssetTable::keysUnder(QStringView prefix) const
{
    QStringList out;
    for (std::size_t i = 0; i < m_data.count; ++i) {
        const QString key = QString::fromUtf8(m_data.entries[i].key);
        if (key.startsWith(prefix))
            out.append(key);
    }
    return out;
}

} // namespace quillo::shell
