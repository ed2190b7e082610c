/*
 * Runs one question at a time as a promise paired with a record for the view. ask() fills both and
 * hands out the future, and resolve() or cancel() leads to finish(), which empties both and
 * delivers the answer. The promise pointer doubles as the open flag. confirmAnswer() and
 * promptAnswer() turn the untyped answer into a typed one.
 */
#include "app/ui/QuestionDialog.h"

namespace quillo::app {

DialogOptions DialogOptions::fromMap(const QVariantMap &map)
{
    DialogOptions o;
    o.title = map.value(QStringLiteral("title")).toString();
    o.confirmLabel = map.value(QStringLiteral("confirmLabel")).toString();
    o.placeholder = map.value(QStringLiteral("placeholder")).toString();
    o.danger = map.value(QStringLiteral("danger")).toBool();
    o.password = map.value(QStringLiteral("password")).toBool();
    return o;
}

QuestionDialog::~QuestionDialog()
{
    // Every caller gets an answer, even when the application goes away first.
    if (m_promise)
        cancel();
}

QFuture<QVariant> QuestionDialog::ask(
    const QString &kind, const QString &message, const DialogOptions &options)
{
    // The old question must be answered before its promise is overwritten, or its caller would get
    // no result.
    if (m_promise)
        cancel();
    m_promise = std::make_unique<QPromise<QVariant>>();
    m_promise->start();
    QFuture<QVariant> future = m_promise->future();
    // Password and placeholder are blanked unless the kind is "prompt", so the view can read them
    // without checking the kind.
    m_record = {
        { QStringLiteral("kind"), kind },
        { QStringLiteral("message"), message },
        { QStringLiteral("title"), options.title },
        { QStringLiteral("confirmLabel"), options.confirmLabel },
        { QStringLiteral("danger"), options.danger },
        { QStringLiteral("password"), kind == QLatin1String("prompt") && options.password },
        { QStringLiteral("placeholder"), kind == QLatin1String("prompt") ? options.placeholder : QString() },
    };
    emit changed();
    return future;
}

void QuestionDialog::resolve(const QVariant &value)
{
    if (m_promise)
        finish(value);
}

void QuestionDialog::cancel()
{
    if (!m_promise)
        return;
    // The kind has to be read here, because finish() clears the record.
    const bool confirm = m_record.value(QStringLiteral("kind")).toString() == QLatin1String("confirm");
    finish(confirm ? QVariant(false) : QVariant());
}

// Requires an open question: the promise is used without a null check, so both callers test it
// first.
void QuestionDialog::finish(const QVariant &value)
{
    // Closed before answering, so a caller that asks again from its answer opens a new one.
    std::unique_ptr<QPromise<QVariant>> promise = std::move(m_promise);
    m_record.clear();
    emit changed();
    promise->addResult(value);
    promise->finish();
}

QVariant QuestionDialog::record() const
{
    return m_promise ? QVariant(m_record) : QVariant();
}

// The type is checked first because toBool() would also turn a non-zero number or a text such as
// "yes" into true.
bool confirmAnswer(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QString> promptAnswer(const QVariant &value)
{
    // An empty text is still an answer; the invalid value that cancel() sends gives nullopt.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace quillo::app
