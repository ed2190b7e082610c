// The emoji picker's categories and their emoji, in the order the picker shows them. The two
// sequences of the flags joined by U+200D (rainbow and pirate flag) keep their joiner.
#include "EmojiData.h"

#include <QCoreApplication>

namespace quillo::views {

namespace {
// The compile-time form of a category: only pointers to literals, so the table needs no
// construction at start-up. emojiCategories() turns it into Qt strings.
struct RawCategory {
    const char *id;
    // The untranslated source text. The table only marks it for translation; the lookup happens
    // when the list is built, and must use the same context, "Emoji".
    const char *label;
    const char *icon;
    const char *items; // separated by single spaces
};

// clang-format off
constexpr RawCategory kCategories[] = {
    { "smileys", QT_TRANSLATE_NOOP("Emoji", "Smileys & People"), "😀",
        "😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😗 😚 😙 😋 😛 😜 🤪 😝 🤑 🤗 🤭 🤫 🤔 🤐 🤨 😐 😑 😶 😏 😒 🙄 😬 🤥 😌 😔 😪 🤤 😴 😷 🤒 🤕 🤢 🤮 🤧 🥵 🥶 🥴 😵 🤯 🤠 🥳 😎 🤓 🧐 😕 😟 🙁 😮 😯 😲 😳 🥺 😦 😧 😨 😰 😥 😢 😭 😱 😖 😣 😞 😓 😩 😫 🥱 😤 😡 😠 🤬 👋 🤚 ✋ 🖐️ 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 🙏 💪 🤝" },
    { "animals", QT_TRANSLATE_NOOP("Emoji", "Animals & Nature"), "🐻",
        "🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🐔 🐧 🐦 🐤 🦅 🦆 🦉 🦇 🐝 🦋 🐛 🐌 🐞 🐜 🕷️ 🐢 🐍 🐙 🦀 🐟 🐠 🐬 🐳 🦈 🐊 🐴 🦄 🐘 🦒 🌸 🌹 🌻 🌷 🌲 🌳 🌴 🌵 🍀 🍁 🍃 🔥 ⭐ ✨ 🌈 ☀️ 🌙 ⛅ ☁️ ⚡ ❄️ 💧 🌊" },
    { "food", QT_TRANSLATE_NOOP("Emoji", "Food & Drink"), "🍔",
        "🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🥑 🌽 🥕 🥔 🍞 🥐 🧀 🥚 🍳 🥓 🍗 🍖 🍔 🍟 🍕 🌭 🌮 🌯 🥗 🍝 🍜 🍣 🍱 🍰 🎂 🧁 🍪 🍩 🍦 🍫 🍿 🍬 🍭 ☕ 🍵 🧃 🥤 🍺 🍻 🍷 🍸 🍹 🥂 🍾" },
    { "activities", QT_TRANSLATE_NOOP("Emoji", "Activities"), "⚽",
        "⚽ 🏀 🏈 ⚾ 🥎 🎾 🏐 🏉 ⛳ 🏓 🏸 🥊 🥋 🎿 🛹 🏆 🥇 🥈 🥉 🎮 🕹️ 🎲 🎯 🎳 🎰 🎵 🎶 🎤 🎧 🎸 🥁 🎹 🎺 🎻 🎨 🎬 🎉 🎊 🎈 🎁" },
    { "travel", QT_TRANSLATE_NOOP("Emoji", "Travel & Places"), "✈️",
        "🚗 🚕 🚙 🚌 🚎 🏎️ 🚓 🚑 🚒 🚐 🚚 🚲 🛵 🏍️ ✈️ 🚀 🚁 🚂 🚆 🚇 🚢 ⛵ 🚤 ⚓ ⛽ 🚦 🗺️ 🗽 🗼 🏔️ ⛰️ 🌋 🏖️ 🏝️ 🏜️ 🏠 🏢 🏥 🏦 🏫" },
    { "objects", QT_TRANSLATE_NOOP("Emoji", "Objects"), "💡",
        "📱 💻 🖥️ ⌨️ 🖨️ 🖱️ 💾 💿 📷 📸 📹 📺 🔋 🔌 💡 🔦 🕯️ 💰 💵 💳 💎 🔧 🔨 🛠️ ⚙️ 🔑 🔒 🔓 🔔 📚 📖 ✏️ 🖊️ 📎 ✂️ 📋 📅 📌 📍 ✉️ 📧 📦 ⏰ ⌛ 🔍" },
    { "symbols", QT_TRANSLATE_NOOP("Emoji", "Symbols"), "❤️",
        "❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣️ 💕 💞 💓 💗 💖 💘 💝 💯 ✅ ☑️ ✔️ ❌ ❎ ⚠️ ❓ ❔ ❗ ❕ ➕ ➖ ➗ ✖️ ♾️ ♻️ ✳️ 🌟 💫 ☮️ ☯️ ⬆️ ⬇️ ⬅️ ➡️ 🔄 🔁 ▶️ ⏸️ ⏹️ 🔇 🔊" },
    { "flags", QT_TRANSLATE_NOOP("Emoji", "Flags"), "🏁",
        "🏁 🚩 🏳️ 🏴 🏳️‍🌈 🏴‍☠️ 🇺🇸 🇬🇧 🇨🇦 🇦🇺 🇩🇪 🇫🇷 🇪🇸 🇮🇹 🇯🇵 🇰🇷 🇨🇳 🇮🇳 🇧🇷 🇲🇽" },
};
// clang-format on
} // namespace

const QList<EmojiCategory> &emojiCategories()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The labels keep the language in force at that first call: a translator installed
    // later does not change them.
    static const QList<EmojiCategory> categories = [] {
        QList<EmojiCategory> out;
        for (const RawCategory &raw : kCategories) {
            // The split keeps empty parts, so a double, leading or trailing space in the table
            // would add an empty emoji. Icons and items need fromUtf8, as they lie outside
            // Latin-1; the ids are plain ASCII.
            out.append({ QString::fromLatin1(raw.id), QCoreApplication::translate("Emoji", raw.label),
                QString::fromUtf8(raw.icon), QString::fromUtf8(raw.items).split(QLatin1Char(' ')) });
        }
        return out;
    }();
    return categories;
}

} // namespace quillo::views
