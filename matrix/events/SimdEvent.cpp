/*
 * Fills a RoomEvent in one forward walk over the parser's object, without building a QJsonObject.
 * readEvent first takes the object's raw bytes for the lazy `json` and `content`, then rewinds and
 * reads the fields in whatever order they come. Since "type" may follow "content", the nested
 * readers only collect values, and the fields that depend on the type are settled after the loop.
 */
#include "matrix/events/SimdEvent.h"

namespace quillo::matrix::simd {

namespace {

// The event's bytes: a share of the source buffer when they lie in it, else a copy. A share
// keeps the whole buffer alive and, like raw data, is not followed by a terminating zero.
QByteArray bytesOf(std::string_view raw, const SourceBytes &source)
{
    // The parser's view of an object runs on to the next token: the space before it is not ours.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
        raw.remove_suffix(1);
    const qsizetype size = qsizetype(raw.size());
    if (source.bytes && source.base) {
        // With base at the buffer's start, an event 200 bytes in and 50 long gives from = 200 and
        // shares bytes 200 to 249. A view that falls outside the buffer is copied instead.
        const QByteArray &whole = *source.bytes;
        const qptrdiff from = raw.data() - source.base;
        if (from >= 0 && from + size <= whole.size()) {
            if (from == 0 && size == whole.size())
                return whole;
            // Reading the header does not detach: nothing here writes to the buffer.
            if (QTypedArrayData<char> *header = const_cast<QByteArray &>(whole).data_ptr().d_ptr()) {
                // The QByteArray built below takes over a reference without adding one, so it is
                // counted here; otherwise the buffer would be freed while still shared. A buffer
                // without a header has no count to share and falls through to the copy.
                header->ref();
                char *start = const_cast<char *>(whole.constData()) + from;
                return QByteArray(QByteArray::DataPointer(header, start, size));
            }
        }
    }
    return QByteArray(raw.data(), size);
}

QString stringOf(od::value v)
{
    return readString(v).value_or(QString());
}

Relation readRelation(od::object rel)
{
    Relation r;
    for (auto f : rel) {
        const std::string_view key = keyOf(f);
        od::value v = f.value();
        if (key == "rel_type") {
            r.relType = stringOf(v);
        } else if (key == "event_id") {
            r.eventId = stringOf(v);
        } else if (key == "key") {
            r.key = stringOf(v);
        } else if (key == "is_falling_back") {
            bool b = false;
            // get() returns an error code, zero on success, so a value that is not a boolean reads
            // as false.
            r.isFallingBack = !v.get_bool().get(b) && b;
        } else if (key == "m.in_reply_to" && isObject(v)) {
            for (auto g : v.get_object()) {
                if (keyOf(g) == "event_id")
                    r.inReplyTo = stringOf(g.value());
            }
        }
    }
    return r;
}

// What readEvent may need from the content; redacts and sessionId are used only if the type turns
// out to match.
struct ContentFields {
    std::optional<Relation> relation;
    QString redacts;
    QString sessionId;
};

ContentFields readContent(od::object content)
{
    ContentFields c;
    for (auto f : content) {
        const std::string_view key = keyOf(f);
        od::value v = f.value();
        if (key == "m.relates_to") {
            // A repeated key replaces the earlier relation, even when the later value is unusable.
            c.relation.reset();
            if (isObject(v)) {
                Relation r = readRelation(v.get_object());
                // Same rule as parseRelation, so both ways of reading an event agree on what
                // counts as a relation.
                if (!r.relType.isEmpty() || !r.inReplyTo.isEmpty())
                    c.relation = std::move(r);
            }
        } else if (key == "redacts") {
            c.redacts = stringOf(v);
        } else if (key == "session_id") {
            c.sessionId = stringOf(v);
        }
    }
    return c;
}

} // namespace

bool readEvent(od::value value, RoomEvent &e, StringPool &pool, const SourceBytes &source)
{
    if (!isObject(value))
        return false;
    od::object o = value.get_object();
    std::string_view raw = o.raw_json();
    // Taking the raw bytes moved the parser past the object; without the rewind the loop below
    // could not read its fields.
    o.reset();
    const QByteArray bytes = bytesOf(raw, source);
    e.json = LazyJsonObject::fromBytes(bytes);
    e.content = LazyJsonObject::fromBytes(bytes, "content");

    ContentFields content;
    QString topRedacts;
    for (auto f : o) {
        const std::string_view key = keyOf(f);
        od::value v = f.value();
        if (key == "event_id") {
            e.eventId = stringOf(v);
        } else if (key == "type") {
            e.type = readString(v, &pool).value_or(QString());
        } else if (key == "sender") {
            e.sender = readString(v, &pool).value_or(QString());
        } else if (key == "state_key") {
            // Stays unset for a non-string, while "" gives a state event with an empty key.
            e.stateKey = readString(v, &pool);
        } else if (key == "origin_server_ts") {
            e.originServerTs = qMax<qint64>(0, asInteger(v).value_or(0));
        } else if (key == "content") {
            // Assigned as a whole, so a second "content" leaves nothing of the first behind.
            content = isObject(v) ? readContent(v.get_object()) : ContentFields();
        } else if (key == "redacts") {
            topRedacts = stringOf(v);
        } else if (key == "unsigned" && isObject(v)) {
            for (auto g : v.get_object()) {
                const std::string_view k = keyOf(g);
                if (k == "transaction_id")
                    e.transactionId = stringOf(g.value());
                else if (k == "redacted_because")
                    e.redacted = true;
            }
        }
    }
    // Only now is the type certain: in {"content":{"redacts":"$a"},"type":"m.room.redaction"} it
    // comes last, and "$a" is taken because no top-level target was seen.
    if (e.type == QLatin1String("m.room.redaction"))
        e.redacts = topRedacts.isEmpty() ? content.redacts : topRedacts;
    e.encrypted = e.type == QLatin1String("m.room.encrypted");
    if (e.encrypted)
        e.megolmSessionId = content.sessionId;
    e.relation = std::move(content.relation);
    return true;
}

} // namespace quillo::matrix::simd
