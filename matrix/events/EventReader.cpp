/*
 * Parses event bytes with simdjson's on-demand parser, either into a whole RoomEvent or into just
 * the names of a member event. Both ways copy the bytes into a reused padded buffer, walk them
 * forward and refuse broken JSON or trailing data. Parser and buffer belong to the reader in one
 * case and to the thread in the other, so two threads must not share one EventReader at a time.
 */
#include "matrix/events/EventReader.h"

#include "matrix/events/SimdEvent.h"

namespace quillo::matrix {

// Parsed values point into this parser and buffer, so they hold only until the next read.
struct EventReader::Impl
{
    simdjson::ondemand::parser parser;
    QByteArray buffer;
    simd::StringPool pool;
};

EventReader::EventReader() : d(std::make_unique<Impl>()) {}

EventReader::~EventReader() = default;

RoomEvent EventReader::read(const QByteArray &bytes)
{
    RoomEvent e;
    try {
        // One scratch buffer with the room the parser reads past the end, reused row after row.
        d->buffer.resize(0);
        d->buffer.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        d->buffer.append(bytes);
        const char *base = d->buffer.constData();
        // The view is given the row's length as its text and the buffer's capacity as the room the
        // parser may touch.
        const simdjson::padded_string_view input(base, size_t(bytes.size()), size_t(d->buffer.capacity()));
        simdjson::ondemand::document doc = d->parser.iterate(input);
        simdjson::ondemand::value root = doc.get_value();
        // The copy starts at the row's first byte, so an offset from base is the same offset in
        // bytes.
        if (!simd::readEvent(root, e, d->pool, {&bytes, base}))
            return {};
        // Trailing bytes after the object mean the row is not one event.
        if (!simd::atEnd(doc))
            return {};
    } catch (const simd::Broken &) {
        // The event may be half filled when parsing breaks off, so an empty one is returned in its
        // place.
        return {};
    }
    return e;
}

std::optional<MemberNames> readMemberNames(const QByteArray &eventBytes)
{
    namespace od = simdjson::ondemand;
    thread_local od::parser parser;
    thread_local QByteArray buffer;
    try {
        buffer.resize(0);
        buffer.reserve(eventBytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        buffer.append(eventBytes.constData(), eventBytes.size());
        od::document doc = parser.iterate(
            simdjson::padded_string_view(buffer.constData(), size_t(eventBytes.size()), size_t(buffer.capacity())));
        od::value root = doc.get_value();
        if (!simd::isObject(root))
            return std::nullopt;
        MemberNames out;
        // A repeated key counts by its last value, as QtCore's reader has it.
        for (auto f : root.get_object()) {
            if (simd::keyOf(f) != "content")
                continue;
            od::value content = f.value();
            // Clearing first makes a later "content" replace an earlier one entirely: after one
            // with a displayname, a second with only a membership leaves the display name empty.
            out = {};
            if (!simd::isObject(content))
                continue;
            for (auto g : content.get_object()) {
                const std::string_view key = simd::keyOf(g);
                // A value that is not a string counts as empty, and also overrides an earlier one
                // under the same key.
                if (key == "membership")
                    out.membership = simd::readString(g.value()).value_or(QString());
                else if (key == "displayname")
                    out.displayName = simd::readString(g.value()).value_or(QString());
            }
        }
        if (!simd::atEnd(doc))
            return std::nullopt;
        return out;
    } catch (const simd::Broken &) {
        return std::nullopt;
    }
}

} // namespace quillo::matrix
