// The composer's Markdown through the converter: any text gives well-formed HTML made only of
// the converter's own markup, with links only to web, mail or permalink addresses.
#include "client/format/Markdown.h"

#include "FuzzMain.h"
#include "HtmlCheck.h"
#include "core/AppSettings.h"

using namespace quillo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString html = client::markdownToHtml(text);
    const QString problem
        = test::checkMessageHtml(html, core::AppSettings::get().permalinkBase + QStringLiteral("/#/"));
    if (!problem.isEmpty())
        fuzz::fail("converter made bad HTML:", (problem + QStringLiteral(" in ") + html).toUtf8());
    return 0;
}
