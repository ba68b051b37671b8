#pragma once

#include <QString>

// Every text the user sees, exactly as the program shows it.
namespace morvane::texts {

inline const QString caption = QStringLiteral("Morvane");

inline const QString overwriteQuestion = QStringLiteral("上書きしてよろしいでしょうか？");
inline const QString splitDone = QStringLiteral("分割完了");
inline const QString secondInstance = QStringLiteral("多重起動はできません。");
inline const QString pictureTooSmall
    = QStringLiteral("画像が小さすぎるため、この分割数では分割できません。");

inline const QString splitFailed = QStringLiteral("分割できませんでした。");
inline const QString openFailed = QStringLiteral("画像を開けませんでした。");

// Reasons, shown under the headline and the path.
inline const QString cannotCreateFolder = QStringLiteral("フォルダを作成できません。");
inline const QString cannotWriteFile = QStringLiteral("ファイルを書き込めません。");
inline const QString cannotDeleteFile = QStringLiteral("ファイルを削除できません。");
inline const QString diskFull = QStringLiteral("ディスクの空き容量が足りません。");
inline const QString accessDenied = QStringLiteral("アクセスが拒否されました。");
inline const QString badFileName
    = QStringLiteral("ファイル名が長すぎるか、使用できない文字が含まれています。");
inline const QString fileInTheWay = QStringLiteral("同じ名前のファイルがあります。");
inline const QString folderInTheWay = QStringLiteral("同じ名前のフォルダがあります。");
inline const QString fileNotFound = QStringLiteral("ファイルが見つかりません。");
inline const QString cannotReadFile = QStringLiteral("ファイルを読み込めません。");
inline const QString badImage
    = QStringLiteral("画像の形式が正しくないか、ファイルが壊れています。");
inline const QString imageTooLarge = QStringLiteral("画像が大きすぎてメモリに読み込めません。");
inline const QString extensionNotAccepted
    = QStringLiteral("開けるのは拡張子が .bmp、.jpg、.png のファイルだけです。");
inline const QString nameNotUtf8 = QStringLiteral(
    "ファイル名の文字コードが UTF-8 ではないため開けません。ファイル名を変更してください。");

// Main window.
inline const QString columnsLabel = QStringLiteral("縦：");
inline const QString rowsLabel = QStringLiteral("横：");
inline const QString folderLabel = QStringLiteral("保存先のフォルダ");
inline const QString splitButton = QStringLiteral("分割");
inline const QString fileMenu = QStringLiteral("ファイル(&F)");
inline const QString openItem = QStringLiteral("開く(&O)");
inline const QString exitItem = QStringLiteral("終了(&X)");
inline const QString helpMenu = QStringLiteral("ヘルプ(&H)");
inline const QString aboutItem = QStringLiteral("バージョン情報(&A)...");
// The open dialog's single entry: its label, then the patterns it lists. The third pattern
// has no dot on purpose, so every name ending in "png" is listed.
inline const QString openFilter = QStringLiteral("画像ﾌｧｲﾙ(*.bmp,*.jpg,*png) (*.bmp *.jpg *png)");

// About dialog.
inline const QString aboutTitle = QStringLiteral("Morvaneのバージョン情報");
// The version comes from the build, so the window, --version and the package agree.
inline const QString aboutVersion = QStringLiteral("Morvane ver " MORVANE_VERSION);
inline const QString aboutMaker = QStringLiteral("製作者：Pellimor");
inline const QString aboutOk = QStringLiteral("OK");
inline const QString cannotOpenAddress = QStringLiteral("アドレスを開けませんでした。");

// Main window, for screen readers.
inline const QString previewName = QStringLiteral("画像のプレビュー");

// The preview's tooltip and its description for screen readers.
inline QString tileTip(int number, const QString &fileName, int width, int height)
{
    return QStringLiteral("%1枚目：%2（%3 × %4 px）")
        .arg(number)
        .arg(fileName)
        .arg(width)
        .arg(height);
}
inline const QString outsideTiles = QStringLiteral("ここはどのタイルにも含まれません。");
inline QString leftOver(int right, int bottom)
{
    if (bottom == 0)
        return QStringLiteral("右端の %1 px はどのタイルにも含まれません。").arg(right);
    if (right == 0)
        return QStringLiteral("下端の %1 px はどのタイルにも含まれません。").arg(bottom);
    return QStringLiteral("右端の %1 px と下端の %2 px はどのタイルにも含まれません。")
        .arg(right)
        .arg(bottom);
}
inline QString gridSummary(int columns, int rows, int width, int height)
{
    return QStringLiteral("%1 × %2 = %3枚（1枚 %4 × %5 px）")
        .arg(columns)
        .arg(rows)
        .arg(columns * rows)
        .arg(width)
        .arg(height);
}

// One line on standard error when the settings file cannot be read or written.
inline const QString settingsNotRead = QStringLiteral("設定ファイルを読み込めませんでした。");
inline const QString settingsNotWritten = QStringLiteral("設定ファイルを書き込めませんでした。");

/// The headline, the path and the reason, one per line.
inline QString failure(const QString &headline, const QString &path, const QString &reason)
{
    return headline + QLatin1Char('\n') + path + QLatin1Char('\n') + reason;
}

} // namespace morvane::texts
