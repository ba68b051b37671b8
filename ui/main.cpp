#include "backgroundwork.h"
#include "batchcommand.h"
#include "commandline.h"
#include "desktop.h"
#include "dialogs.h"
#include "filesystem.h"
#include "form1.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "processes.h"
#include "settings.h"
#include "terminationwatcher.h"
#include "texts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Before any thread: the cuts' memory figures count no heap of a thread's own.
    morvane::shareOneHeapAmongThreads();
    // The batch command needs no display: it runs before anything of the window exists.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    morvane::RealFileSystem files;
    const morvane::RealImageCodec codec;
    if (morvane::batch::isBatchCommand(words)) {
        const QCoreApplication app(argc, argv);
        return morvane::batch::runBatchCommand(QCoreApplication::arguments().mid(1), files.roles(),
                                               codec);
    }

    // A window may stay open for hours over pictures of every size; a batch ends with its run
    // and keeps its freed blocks for the next picture, which is faster.
    morvane::returnLargeBlocksToTheSystem();
    QApplication app(argc, argv);
    // The program speaks Japanese whatever the desktop's language, so Qt's own buttons and
    // dialogs (はい, いいえ, the file dialog) do too, where the translation is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    morvane::RealDialogs dialogs;
    // One window at a time; a refused copy reads and writes nothing. Batch commands run beside
    // it and are not counted.
    if (morvane::anotherCopyRuns(morvane::RealProcessList(morvane::batch::commandWords()))) {
        dialogs.showMessage(morvane::texts::secondInstance, QString());
        return 0;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));

    morvane::RealDesktop desktop;
    morvane::RealBackgroundWork work;
    morvane::Form1 window(dialogs, files.roles(), codec, desktop, work,
                          morvane::settingsFiles(files, QCoreApplication::applicationDirPath()),
                          QCoreApplication::arguments());
    dialogs.setParent(&window);
    work.setParent(&window);
    // A signal, the end of the session or a quit from elsewhere closes the windows as the
    // user would, so the main window writes its settings; it writes them once. Work under way
    // is stopped first and the window closes once it has ended, also when the window is not
    // shown yet (a picture named on the command line, loading).
    const auto closeWindows = [&window, &work] {
        if (work.running())
            window.close();
        QApplication::closeAllWindows();
    };
    const morvane::TerminationWatcher watcher(closeWindows);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, closeWindows);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, closeWindows);
    window.show();
    QApplication::exec();
    return 0;
}
