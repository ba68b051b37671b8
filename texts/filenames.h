#pragma once

#include <QByteArray>
#include <QString>

namespace morvane {

/// A file name's bytes as text that keeps every one of them: valid UTF-8 decoded, every other
/// byte as the lone surrogate U+DC80 + its value, which decoded text never holds. Such text names
/// no file Qt can open; it is for showing.
QString nameKeepingBytes(const QByteArray &native);

/// The bytes that nameKeepingBytes() gave `text` for: its text as UTF-8, each kept byte as itself.
QByteArray keptBytes(const QString &text);

/// Whether shownName() leaves control characters as they are or writes them out.
enum class Controls { Kept, Escaped };

/// How the user sees text that may hold bytes kept by nameKeepingBytes(): each of them as `\xNN`.
/// With Controls::Escaped, also a backslash as `\\`, a tab as `\t`, a line break as `\n` and any
/// other control character as `\xNN`, so that the text holds no tab and no line break.
QString shownName(const QString &text, Controls controls = Controls::Kept);

} // namespace morvane
