"""The few Markdown forms the demo messages use, turned into Matrix message HTML:
**bold**, *italic*, `code`, fenced code blocks, "> " quotes and [links](https://…)."""

import html
import re

INLINE = [
    (re.compile(r"\*\*(.+?)\*\*"), r"<strong>\1</strong>"),
    (re.compile(r"(?<![*\w])\*(?!\s)(.+?)(?<!\s)\*(?![*\w])"), r"<em>\1</em>"),
    (re.compile(r"\[([^\]]+)\]\((https?://[^)\s]+)\)"), r'<a href="\2">\1</a>'),
]
CODE = re.compile(r"`([^`]+)`")


def _inline(text):
    # Code spans first, kept out of the other rules.
    parts = CODE.split(text)
    out = []
    for i, part in enumerate(parts):
        if i % 2:
            out.append(f"<code>{html.escape(part, quote=False)}</code>")
            continue
        part = html.escape(part, quote=False)
        for pattern, repl in INLINE:
            part = pattern.sub(repl, part)
        out.append(part)
    return "".join(out)


def to_html(text):
    """The HTML for `text`, or None when it has no formatting."""
    lines = text.split("\n")
    blocks, i = [], 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            lang = line[3:].strip()
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            cls = f' class="language-{html.escape(lang)}"' if lang else ""
            blocks.append(f"<pre><code{cls}>{html.escape(chr(10).join(body), quote=False)}\n</code></pre>")
            i += 1
            continue
        if line.startswith("> "):
            quoted = []
            while i < len(lines) and lines[i].startswith("> "):
                quoted.append(_inline(lines[i][2:]))
                i += 1
            blocks.append("<blockquote>" + "<br>".join(quoted) + "</blockquote>")
            continue
        blocks.append(_inline(line) + ("<br>" if i + 1 < len(lines) and not lines[i + 1].startswith(("```", "> ")) else ""))
        i += 1
    out = "".join(blocks)
    return None if out == html.escape(text, quote=False) else out
