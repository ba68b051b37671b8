/*
 * Invalid UTF-8 bytes travel through text as lone low surrogates, so a native name survives the
 * trip to text and back. nameKeepingBytes() makes such text, keptBytes() reverses it, and
 * shownName() writes it out for display. The last two find the bytes through isKeptByte(), whose
 * range must match the offset 0xdc00 used throughout.
 */
#include "filenames.h"

namespace morvane {

namespace {

// A byte kept by nameKeepingBytes() is a low surrogate that no high one comes before.
bool isKeptByte(const QString &text, qsizetype i)
{
    const char16_t unit = text.at(i).unicode();
    // A low surrogate after a high one is half of an ordinary character beyond U+FFFF and must
    // stay with its pair.
    return unit >= 0xdc80 && unit <= 0xdcff && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

} // namespace

QString nameKeepingBytes(const QByteArray &native)
{
    QString kept;
    for (qsizetype i = 0; i < native.size();) {
        const auto lead = uchar(native.at(i));
        // The lead byte only proposes a length; mid() returns fewer bytes at the end, and the
        // round trip below then fails.
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        const QByteArray sequence = native.mid(i, length);
        const QString decoded = QString::fromUtf8(sequence);
        // The decoder replaces what it cannot read, overlong forms and surrogates included, so
        // only a sequence that encodes back to itself was valid.
        if (lead >= 0x80 && (lead < 0xc2 || lead > 0xf4 || decoded.toUtf8() != sequence)) {
            kept += QChar(char16_t(0xdc00 + lead));
            // Advancing one byte lets valid text resume at once: E3 81 41 gives U+DCE3, U+DC81,
            // then "A".
            ++i;
        } else {
            kept += decoded;
            i += length;
        }
    }
    return kept;
}

QByteArray keptBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isKeptByte(text, i))
            continue;
        // Whole runs are encoded together so that surrogate pairs aren't split; between adjacent
        // kept bytes the run is empty.
        bytes += QStringView(text).mid(from, i - from).toUtf8();
        bytes += char(text.at(i).unicode() - 0xdc00);
        from = i + 1;
    }
    return bytes + QStringView(text).mid(from).toUtf8();
}

QString shownName(const QString &text, Controls controls)
{
    // Two digits with a leading zero, so 7 becomes \x07.
    const auto hex
        = [](uint value) { return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0')); };
    const bool escaped = controls == Controls::Escaped;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (isKeptByte(text, i))
            shown += hex(unit - 0xdc00);
        else if (!escaped || (unit >= 0x20 && unit != 0x7f && unit != u'\\'))
            shown += text.at(i);
        else if (unit == u'\\')
            shown += QStringLiteral("\\\\");
        else if (unit == u'\t')
            shown += QStringLiteral("\\t");
        else if (unit == u'\n')
            shown += QStringLiteral("\\n");
        else
            shown += hex(unit);
    }
    return shown;
}

} // namespace morvane
