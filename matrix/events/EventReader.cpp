#include "matrix/events/EventReader.h"

#include "matrix/events/SimdEvent.h"

namespace quillo::matrix {

struct EventReader::Impl
{
    simdjson::ondemand::parser parser;
    simdjson::padded_string buffer;
    simd::StringPool pool;
};

EventReader::EventReader() : d(std::make_unique<Impl>()) {}

EventReader::~EventReader() = default;

RoomEvent EventReader::read(const QByteArray &bytes)
{
    RoomEvent e;
    try {
        d->buffer = simdjson::padded_string(bytes.constData(), size_t(bytes.size()));
        simdjson::ondemand::document doc = d->parser.iterate(d->buffer);
        simdjson::ondemand::value root = doc.get_value();
        if (!simd::readEvent(root, e, d->pool))
            return {};
        // Trailing bytes after the object mean the row is not one event.
        if (!simd::atEnd(doc))
            return {};
    } catch (const simd::Broken &) {
        return {};
    }
    // The bytes as stored, not the parser's copy of them.
    e.json = LazyJsonObject::fromBytes(bytes);
    e.content = LazyJsonObject::fromBytes(bytes, "content");
    return e;
}

} // namespace quillo::matrix
