#pragma once

#include "shell/assettable/AssetTable.h"

#include <QQuickImageProvider>

namespace quillo::shell {

// Serves the table's images to the views: "image://assets/logo.png" reads the key "/logo.png".
class AssetImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto providerId = "assets";

    explicit AssetImageProvider(AssetTable table);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    AssetTable m_table;
};

} // namespace quillo::shell
