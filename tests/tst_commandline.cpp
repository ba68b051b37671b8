#include "commandline.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace morvane::batch;

namespace {

const QString resources = QStringLiteral(MORVANE_RESOURCES_DIR);

QString readText(const QString &name)
{
    QFile file(resources + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The options the command line takes; with `valuesOnly`, those that take a value.
QStringList takenOptions(bool valuesOnly)
{
    QStringList names;
    for (const OptionSpelling &option : optionSpellings()) {
        if (option.takesValue || !valuesOnly)
            names.append(option.name);
    }
    return names;
}

// Every capture of `pattern`'s first group in `text`, its words split at `separator`.
QStringList captured(const QString &text, const QString &pattern, const QString &separator)
{
    QStringList words;
    QRegularExpressionMatchIterator each
        = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (each.hasNext()) {
        for (const QString &word :
             each.next().captured(1).split(QRegularExpression(separator), Qt::SkipEmptyParts))
            words.append(word.trimmed());
    }
    return words;
}

// The text of a manual page's section, up to the next.
QString section(const QString &page, const QString &title)
{
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH ") + title + QLatin1Char('\n'));
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return start < 0 ? QString() : page.mid(start, end - start);
}

// The options the manual page names by `pattern`, "\-" read as "-".
QStringList manualOptions(const QString &text, const QString &pattern)
{
    return captured(text, pattern, QStringLiteral("\\s+")).replaceInStrings("\\-", "-");
}

QStringList without(const QStringList &list, const QStringList &others)
{
    QStringList left;
    for (const QString &each : list) {
        if (!others.contains(each))
            left.append(each);
    }
    return left;
}

} // namespace

// The manual page and the bash completion against the command line's own options: each tells
// of every one, and of none it does not take.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void documentsTellOfTheOptions_data();
    void documentsTellOfTheOptions();
};

void TestCommandLine::documentsTellOfTheOptions_data()
{
    QTest::addColumn<QStringList>("told"); // as the document names them
    QTest::addColumn<QStringList>("taken"); // as the command line takes them

    const QString completion = readText(QStringLiteral("morvane.bash-completion"));
    const QString manual = readText(QStringLiteral("morvane.1"));
    // An option as the manual page writes it, its headings in OPTIONS, and those with a value.
    const QString option = QStringLiteral("(\\\\-\\\\-[a-z]+(?:\\\\-[a-z]+)*)");
    const QString heading = QStringLiteral("^\\.TP\\n\\.BI? ") + option + QStringLiteral("\\b");
    const QString valueHeading = QStringLiteral("^\\.TP\\n\\.BI ") + option + QStringLiteral("\\b");
    const QString synopsis = section(manual, QStringLiteral("SYNOPSIS"));
    const QString options = section(manual, QStringLiteral("OPTIONS"));

    QTest::newRow("completion: the options offered")
        << captured(completion, QStringLiteral("compgen -W '(--[^']*)'"), QStringLiteral("\\s+"))
        << takenOptions(false);
    // Any other option in a case arm would take the next word for its value.
    QTest::newRow("completion: the options whose value is completed or left to the user")
        << captured(completion, QStringLiteral("^\\s*(--[a-z-]+(?:\\s*\\|\\s*--[a-z-]+)*)\\)"),
                    QStringLiteral("\\|"))
        << takenOptions(true);
    QTest::newRow("manual page: the synopsis")
        << manualOptions(synopsis, option) << takenOptions(false);
    QTest::newRow("manual page: the options described")
        << manualOptions(options, heading) << takenOptions(false);
    QTest::newRow("manual page: the options described with a value")
        << manualOptions(options, valueHeading) << takenOptions(true);
}

void TestCommandLine::documentsTellOfTheOptions()
{
    QFETCH(QStringList, told);
    QFETCH(QStringList, taken);
    QVERIFY(!told.isEmpty());
    const QStringList untold = without(taken, told);
    QVERIFY2(untold.isEmpty(), qPrintable(QStringLiteral("not told of: ") + untold.join(' ')));
    const QStringList unknown = without(told, taken);
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("told of, not taken: ") + unknown.join(' ')));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
