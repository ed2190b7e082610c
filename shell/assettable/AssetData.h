#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo::shell {

// Raw form of a compiled asset table, as written by quillo-assetpack. Entries are sorted by key
// (byte order) so that lookups can bisect; `blob` holds every entry's Brotli stream back to back.
struct AssetEntry
{
    const char *key;
    std::uint32_t offset;
    std::uint32_t compressedSize;
    std::uint32_t size;
};

struct AssetData
{
    const AssetEntry *entries;
    std::size_t count;
    const char *blob;
    std::size_t blobSize;
};

} // namespace quillo::shell
