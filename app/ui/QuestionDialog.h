#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QVariant>
#include <memory>

namespace quillo::app {

// The caller's options of a question.
struct DialogOptions {
    QString title;
    QString confirmLabel;
    QString placeholder; // prompt only
    bool danger = false;
    bool password = false; // prompt only

    static DialogOptions fromMap(const QVariantMap &map);
};

// The one open application-wide question. A new question replaces the open one, whose
// caller then receives the cancelled answer (false, or nothing).
class QuestionDialog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QuestionDialog() override;

    // kind is "confirm", "alert" or "prompt"; answers what resolve() is given.
    QFuture<QVariant> ask(const QString &kind, const QString &message, const DialogOptions &options);
    // Answers the open question and closes it; nothing happens when none is open.
    void resolve(const QVariant &value);
    // Answers the open question as cancelled.
    void cancel();

    // The question record for the view ({kind, message, title, ...}), or null when closed.
    QVariant record() const;
    bool isOpen() const { return bool(m_promise); }

signals:
    void changed();

private:
    void finish(const QVariant &value);

    std::unique_ptr<QPromise<QVariant>> m_promise;
    QVariantMap m_record;
};

// What the typed questions make of an answer.
bool confirmAnswer(const QVariant &value);
std::optional<QString> promptAnswer(const QVariant &value);

} // namespace quillo::app
