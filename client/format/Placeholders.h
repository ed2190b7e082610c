#pragma once

#include <QString>
#include <QStringList>

namespace quillo::client {

// Finished HTML fragments held out of the way of later rewriting steps. A fragment stands in the
// text as NUL, its index, NUL. Callers strip NUL from every outside string first (see
// `withoutNul`), so a NUL in the working text always belongs to a placeholder and user text can
// never name a fragment.
class Placeholders {
public:
    // Stores `html` (its own placeholders resolved first) and answers the placeholder for it.
    QString protect(const QString &html);
    // Replaces every placeholder by its fragment; a NUL that is not part of one is dropped.
    QString restore(const QString &text) const;

private:
    QStringList m_fragments;
};

QString withoutNul(QString text);

} // namespace quillo::client
