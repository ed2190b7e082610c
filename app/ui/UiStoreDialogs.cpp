// The question dialog, the image-crop request, the overlay stack and the Escape hook.
#include "app/ui/UiStore.h"

#include <QJSEngine>
#include <QPointer>

namespace quillo::app {

namespace {
// Anything that is not an object, undefined and null included, gives default options.
DialogOptions optionsFrom(const QJSValue &options)
{
    return options.isObject() ? DialogOptions::fromMap(options.toVariant().toMap()) : DialogOptions {};
}

// Hands an answer to a QML callback, if one was given.
void answer(QJSValue callback, const QJSValueList &args)
{
    if (callback.isCallable())
        callback.call(args);
}
} // namespace

// The dialog answers with a plain QVariant, and the continuation turns it into the type this kind
// of question promises. If the dialog's future is cancelled rather than finished, the continuation
// is skipped and the returned future is cancelled too.
QFuture<bool> UiStore::showConfirm(const QString &message, const DialogOptions &options)
{
    return m_dialog.ask(QStringLiteral("confirm"), message, options).then([](const QVariant &v) {
        return confirmAnswer(v);
    });
}

QFuture<void> UiStore::showAlert(const QString &message, const DialogOptions &options)
{
    return m_dialog.ask(QStringLiteral("alert"), message, options).then([](const QVariant &) {});
}

QFuture<std::optional<QString>> UiStore::showPrompt(const QString &message, const DialogOptions &options)
{
    return m_dialog.ask(QStringLiteral("prompt"), message, options).then([](const QVariant &v) {
        return promptAnswer(v);
    });
}

// The QML form wraps the future form above. The callback is captured by value because the answer
// arrives after this call has returned.
void UiStore::showConfirm(const QString &message, const QJSValue &options, const QJSValue &callback)
{
    showConfirm(message, optionsFrom(options)).then([callback](bool ok) {
        answer(callback, { QJSValue(ok) });
    });
}

void UiStore::showAlert(const QString &message, const QJSValue &options, const QJSValue &callback)
{
    showAlert(message, optionsFrom(options)).then([callback] { answer(callback, {}); });
}

void UiStore::showPrompt(const QString &message, const QJSValue &options, const QJSValue &callback)
{
    showPrompt(message, optionsFrom(options)).then([callback](const std::optional<QString> &text) {
        // Null tells a prompt without an answer from one answered with empty text, which arrives
        // as "".
        answer(callback, { text ? QJSValue(*text) : QJSValue(QJSValue::NullValue) });
    });
}

void UiStore::resolveDialog(const QVariant &value)
{
    m_dialog.resolve(value);
}

QVariant UiStore::cropState() const
{
    // The promise, not the file, marks a request as open, so even an invalid file value yields a
    // map while a request is pending.
    if (!m_cropPromise)
        return {};
    return QVariantMap { { QStringLiteral("file"), m_cropFile } };
}

QFuture<QVariant> UiStore::cropImage(const QVariant &file)
{
    // A second request replaces the first, whose caller gets "cancelled".
    if (m_cropPromise)
        resolveCrop(QVariant());
    m_cropPromise = std::make_unique<QPromise<QVariant>>();
    m_cropPromise->start();
    m_cropFile = file;
    emit cropStateChanged();
    return m_cropPromise->future();
}

void UiStore::cropImage(const QVariant &file, const QJSValue &callback)
{
    // The store may be gone when the result arrives, hence the QPointer. Without an engine the
    // result can't be converted to a script value and is passed as its string form. An invalid
    // result means cancelled and becomes null.
    cropImage(file).then([self = QPointer<UiStore>(this), callback](const QVariant &result) {
        QJSEngine *engine = self ? qjsEngine(self.data()) : nullptr;
        if (!result.isValid())
            answer(callback, { QJSValue(QJSValue::NullValue) });
        else
            answer(callback, { engine ? engine->toScriptValue(result) : QJSValue(result.toString()) });
    });
}

void UiStore::resolveCrop(const QVariant &result)
{
    if (!m_cropPromise)
        return;
    // Moving the promise out empties m_cropPromise before the signal and the continuations run. A
    // callback that starts another crop therefore finds no pending request, and its new promise is
    // not touched by the lines below.
    std::unique_ptr<QPromise<QVariant>> promise = std::move(m_cropPromise);
    m_cropFile = QVariant();
    emit cropStateChanged();
    promise->addResult(result);
    promise->finish();
}

std::function<void()> UiStore::registerOverlay(std::function<void()> close)
{
    const int id = m_overlays.push(std::move(close));
    emit overlaysChanged();
    // The returned function unregisters the overlay by id, and does nothing once the store is
    // destroyed.
    return [self = QPointer<UiStore>(this), id] {
        if (self)
            self->removeOverlay(id);
    };
}

int UiStore::registerOverlay(const QJSValue &close)
{
    // A value that is not callable still takes a place in the stack; closing it then does nothing.
    // QML gets the id to hand to removeOverlay().
    const int id = m_overlays.push([close]() mutable {
        if (close.isCallable())
            close.call();
    });
    emit overlaysChanged();
    return id;
}

void UiStore::removeOverlay(int id)
{
    // Comparing sizes shows whether the id was found, so removing an unknown id emits nothing.
    const qsizetype before = m_overlays.size();
    m_overlays.remove(id);
    if (m_overlays.size() != before)
        emit overlaysChanged();
}

bool UiStore::closeTopOverlay()
{
    return m_overlays.closeTop();
}

void UiStore::setEscapeHook(std::function<bool()> hook)
{
    m_escapeHook = std::move(hook);
}

void UiStore::setEscapeHook(const QJSValue &hook)
{
    // Passing null or undefined removes the hook, after which callEscapeHook() returns false.
    if (!hook.isCallable()) {
        m_escapeHook = nullptr;
        return;
    }
    m_escapeHook = [hook]() mutable {
        // A hook that throws closed nothing.
        const QJSValue closed = hook.call();
        // A hook without a return value yields undefined, which counts as having closed nothing.
        return !closed.isError() && closed.toBool();
    };
}

void UiStore::clearEscapeHook()
{
    m_escapeHook = nullptr;
}

bool UiStore::callEscapeHook()
{
    if (!m_escapeHook)
        return false;
    // Copied: the hook may replace itself.
    const std::function<bool()> hook = m_escapeHook;
    return hook();
}

} // namespace quillo::app
