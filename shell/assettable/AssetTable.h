#pragma once

#include "shell/assettable/AssetData.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace quillo::shell {

// Read-only view of a compiled asset table. Lookups are by exact key ("/logo.png"); values are
// decompressed on every read, so only the compressed bytes stay in memory.
class AssetTable
{
public:
    explicit AssetTable(AssetData data);

    // The table compiled into the program from shell/assets, the fonts and the icons.
    static AssetTable builtIn();

    bool contains(QStringView key) const;
    // The decompressed content, or nothing when the key is absent or its data is damaged.
    std::optional<QByteArray> read(QStringView key) const;
    QStringList keys() const;
    // Keys that begin with `prefix`, in key order.
    QStringList keysUnder(QStringView prefix) const;

private:
    const AssetEntry *find(QStringView key) const;

    AssetData m_data;
};

} // namespace quillo::shell
