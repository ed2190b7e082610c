#pragma once

#include <QAbstractListModel>
#include <QSet>

namespace quillo::state {

// A list model whose rows follow a new list by key: rows are removed, moved, inserted and
// changed in place (never a reset), so that views keep their scroll position and selection.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    virtual int count() const = 0;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }

signals:
    void countChanged();

protected:
    template <typename T, typename KeyOf> void syncRows(QList<T> &rows, const QList<T> &next, KeyOf keyOf);
};

template <typename T, typename KeyOf>
void KeyedListModel::syncRows(QList<T> &rows, const QList<T> &next, KeyOf keyOf)
{
    const int before = int(rows.size());
    if (rows.isEmpty() && !next.isEmpty()) {
        beginInsertRows({}, 0, int(next.size()) - 1);
        rows = next;
        endInsertRows();
        emit countChanged();
        return;
    }
    QSet<QString> wanted;
    wanted.reserve(next.size());
    for (const T &item : next)
        wanted.insert(keyOf(item));
    // Runs of rows go out (and come in) in one change each: a view handles a page of history
    // or a whole new list at once instead of row by row.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(keyOf(rows[i])))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains(keyOf(rows[first - 1])))
            --first;
        beginRemoveRows({}, first, i);
        rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    QSet<QString> held;
    held.reserve(rows.size());
    for (const T &item : std::as_const(rows))
        held.insert(keyOf(item));
    for (int i = 0; i < next.size(); ++i) {
        const QString key = keyOf(next[i]);
        if (i < rows.size() && keyOf(rows[i]) == key) {
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        int from = -1;
        for (int k = i + 1; k < rows.size(); ++k) {
            if (keyOf(rows[k]) == key) {
                from = k;
                break;
            }
        }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, i);
            rows.move(from, i);
            endMoveRows();
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
        } else {
            int end = i + 1;
            while (end < next.size() && !held.contains(keyOf(next[end])))
                ++end;
            beginInsertRows({}, i, end - 1);
            QList<T> merged;
            merged.reserve(rows.size() + end - i);
            merged.append(rows.mid(0, i));
            merged.append(next.mid(i, end - i));
            merged.append(rows.mid(i));
            rows = std::move(merged);
            endInsertRows();
            i = end - 1;
        }
    }
    // Left over only when the new list repeats a key.
    if (rows.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(rows.size()) - 1);
        rows.resize(next.size());
        endRemoveRows();
    }
    if (rows.size() != before)
        emit countChanged();
}

} // namespace quillo::state
