#pragma once

#include <QSize>
#include <QString>

// Every text the user sees, exactly as the program shows it.
namespace morvane::texts {

inline const QString caption = QStringLiteral("Morvane");

inline const QString overwriteQuestion = QStringLiteral("上書きしてよろしいでしょうか？");
inline const QString splitDone = QStringLiteral("分割完了");
inline const QString secondInstance = QStringLiteral("多重起動はできません。");
inline const QString pictureTooSmall
    = QStringLiteral("画像が小さすぎるため、この分割数では分割できません。");
/// %1 columns, %2 rows of tiles.
inline QString tooManyTiles(int columns, int rows)
{
    return QStringLiteral("タイルが多すぎます（%1 × %2 枚）。1 枚の画像から作れるタイルは 10000 "
                          "枚までです。")
        .arg(columns)
        .arg(rows);
}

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
inline const QString changedSinceLoaded
    = QStringLiteral("読み込んだ後で画像ファイルが変更されています。もう一度開いてください。");
inline const QString extensionNotAccepted
    = QStringLiteral("開けるのは拡張子が .bmp、.jpg、.png のファイルだけです。");
inline const QString nameNotUtf8 = QStringLiteral(
    "ファイル名の文字コードが UTF-8 ではないため開けません。ファイル名を変更してください。");

// Why a tile name template cannot be used.
inline const QString nameTemplateEmpty = QStringLiteral("名前が空です。");
inline const QString nameTemplateSlash = QStringLiteral("名前に / は使えません。");
inline const QString nameTemplateNul = QStringLiteral("名前に NUL 文字は使えません。");
inline const QString nameTemplateBraces
    = QStringLiteral("{ と } は {n} のように項目を囲むときだけ使えます。");
/// %1: the field as written, braces included.
inline const QString nameTemplateUnknownField
    = QStringLiteral("不明な項目です：%1（使えるのは {name}、{n}、{row}、{col}、{ext} です）。");
inline const QString nameTemplateNotDistinct = QStringLiteral(
    "タイルごとに違う名前になるよう、{n} か、{row} と {col} の両方を入れてください。");
/// A tile name refused by a split's plan.
inline const QString tileNameReserved = QStringLiteral(
    ".morvane- で始まる名前は Morvane が自分のファイルに使うため、タイルの名前にできません。");
/// A picture whose name, less its extension, is empty, "." or "..".
inline const QString noFolderFromPictureName = QStringLiteral(
    "画像のファイル名から保存先のフォルダ名を作れません。保存先のフォルダを指定して"
    "ください。");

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
inline const QString tileOptionsItem = QStringLiteral("タイルの設定(&T)...");
inline const QString tileOptionsButton = QStringLiteral("タイルの設定…");
inline const QString tileOptionsTip
    = QStringLiteral("タイルの形式、端の扱い、大きさ、名前、番号の順を選びます（Ctrl+T）");
inline const QString openFilter = QStringLiteral("画像ﾌｧｲﾙ(*.bmp,*.jpg,*png) (*.bmp *.jpg *png)");

// The progress dialog of loading or splitting that lasts longer than about a second.
inline const QString loadingPicture = QStringLiteral("読み込んでいます…");
inline const QString splittingPicture = QStringLiteral("分割しています…");
inline const QString stopButton = QStringLiteral("中止");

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
// What the window shows under its button of tile options other than the defaults, joined by
// "・".
inline const QString optionsSeparator = QStringLiteral("・");
inline const QString shownPng = QStringLiteral("PNG");
inline const QString shownJpeg = QStringLiteral("JPEG");
inline const QString shownSameFormat = QStringLiteral("元の形式");
inline QString shownQuality(int quality)
{
    return QStringLiteral("画質 %1").arg(quality);
}
inline const QString shownSpread = QStringLiteral("均等");
inline const QString shownPad = QStringLiteral("余白");
inline QString shownTileSize(int width, int height)
{
    return QStringLiteral("%1 × %2 px").arg(width).arg(height);
}
inline const QString shownNames = QStringLiteral("名前");
inline const QString shownColumnOrder = QStringLiteral("列順");
inline const QString shownPostingOrder = QStringLiteral("投稿順");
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
// Tiles that differ by a pixel, spread to take every pixel: "1333～1334 × 1000 px".
inline QString gridSummarySpread(int columns, int rows, QSize smallest, QSize largest)
{
    const auto range = [](int least, int most) {
        return least == most ? QString::number(least)
                             : QStringLiteral("%1～%2").arg(least).arg(most);
    };
    return QStringLiteral("%1 × %2 = %3枚（1枚 %4 × %5 px）")
        .arg(columns)
        .arg(rows)
        .arg(columns * rows)
        .arg(range(smallest.width(), largest.width()), range(smallest.height(), largest.height()));
}

// One line on standard error when the settings file cannot be read or written.
inline const QString settingsNotRead = QStringLiteral("設定ファイルを読み込めませんでした。");
inline const QString settingsNotWritten = QStringLiteral("設定ファイルを書き込めませんでした。");
// One line on standard error when the window's split could not tell the batch's record of its
// folder which tiles are no longer the batch's.
inline const QString recordNotUpdated = QStringLiteral("タイルの記録を更新できませんでした。");

// The batch command: reasons on standard error, after the path and a tab.
namespace batch {

inline const QString folderExists
    = QStringLiteral("保存先のフォルダがすでにあります。前回のタイルを置き換えるには --replace "
                     "を指定してください。");
/// %1: the tile's file name.
inline const QString tileKept
    = QStringLiteral("「%1」は前回の分割の後に変更されているため、削除しませんでした。");
inline const QString noPictures = QStringLiteral("このフォルダには開ける画像がありません。");
inline const QString interrupted = QStringLiteral("中断されました。");
inline const QString recordUnreadable
    = QStringLiteral("タイルの記録（.morvane-tiles.json）を読み込めません。");
inline const QString recordLocked
    = QStringLiteral("タイルの記録（.morvane-tiles.json）が別の処理に使われています。");
inline const QString noRecord
    = QStringLiteral("このフォルダにはタイルの記録（.morvane-tiles.json）がありません。");
inline const QString tileChanged = QStringLiteral("タイルが分割の後に変更されています。");
inline const QString tilesIncomplete
    = QStringLiteral("この画像のタイルがそろっていません（分割が途中で終わっています）。");
inline const QString unfinished
    = QStringLiteral("前回の分割が途中で終わっています。続きから作り直すには --replace "
                     "を指定してください。");
inline const QString tileNotDecoded = QStringLiteral("タイルを読み込めません。");
inline const QString shardsWithoutLocks
    = QStringLiteral("保存先のファイルシステムがロックに対応していないため、--shard "
                     "で分担する処理どうしで保存先を共有できません。--shard "
                     "を付けずに実行してください。");
/// The last field of a --join line whose tiles are JPEG.
inline const QString joinedFromJpeg
    = QStringLiteral("JPEG のタイルから復元したため、元の画像とは JPEG の劣化の分だけ異なります");

// Usage errors, each followed by the short usage.
inline const QString unknownOption = QStringLiteral("不明なオプションです：%1");
inline const QString repeatedOption = QStringLiteral("%1 が二度指定されています。");
inline const QString unexpectedValue = QStringLiteral("%1 には値を付けられません。");
inline const QString missingValue = QStringLiteral("%1 の値がありません。");
inline const QString badGrid = QStringLiteral(
    "分割数「%1」が正しくありません。列x行 の形で、それぞれ 1 から 10 まで（例：3x2）。");
inline const QString badJobs
    = QStringLiteral("--jobs の値「%1」が正しくありません。1 から 64 までの数です。");
inline const QString badShard
    = QStringLiteral("--shard の値「%1」が正しくありません。K/N の形で、N は 1 以上、K は 1 "
                     "から N までの数です（例：2/4）。");
inline const QString gridOrJoin
    = QStringLiteral("--grid、--tile、--join のどれか一つを指定してください。");
inline const QString badTile
    = QStringLiteral("タイルの大きさ「%1」が正しくありません。幅x高さ の形で、それぞれ 1 から "
                     "65535 まで（例：512x512）。");
/// %1 the option, %2 its value, %3 the words it takes.
inline const QString badChoice
    = QStringLiteral("%1 の値「%2」が正しくありません。%3 のどれかです。");
inline const QString badQuality
    = QStringLiteral("--quality の値「%1」が正しくありません。1 から 100 までの数です。");
inline const QString badPadColour = QStringLiteral(
    "--pad-colour の値「%1」が正しくありません。#RRGGBB の形です（例：#FFFFFF）。");
/// %1 the template, %2 what is wrong with it.
inline const QString badName = QStringLiteral("--name の値「%1」が正しくありません。%2");
inline const QString spreadWithTile
    = QStringLiteral("--edges spread は --tile と一緒には使えません。");
inline const QString qualityWithoutJpeg
    = QStringLiteral("--quality は --format jpeg か --format same と一緒にだけ使えます。");
inline const QString padColourWithoutPad
    = QStringLiteral("--pad-colour は --edges pad と一緒にだけ使えます。");
inline const QString notWithJoin = QStringLiteral("%1 は --join と一緒には使えません。");
inline const QString pathsWithJoin
    = QStringLiteral("--join にはフォルダを一つだけ指定してください：%1");
/// %1 the option.
inline const QString onlyWithJoin = QStringLiteral("%1 は --join と一緒にだけ使えます。");
inline const QString noPaths = QStringLiteral("画像またはフォルダを指定してください。");
inline const QString outputWithManyPictures = QStringLiteral(
    "記録に画像が %1 枚あるため、--output は使えません。--output を付けずに実行してください。");

// The usage, put together from the options.
inline const QString usageTitle = QStringLiteral("使い方：");
inline const QString usagePaths = QStringLiteral("画像またはフォルダ...");
inline const QString padColourUsage = QStringLiteral("#RRGGBB");
inline const QString moreHelp = QStringLiteral("詳しくは morvane --help をご覧ください。\n");

// Each option in the help: what its value is called there (none for a switch), and what the
// option does; the help puts the lines after the first under the first.
inline const QString gridValue = QStringLiteral("列x行");
inline const QString gridHelp
    = QStringLiteral("横に並ぶタイルの数と縦に並ぶ数。それぞれ 1 から 10（例：3x2）");
inline const QString tileValue = QStringLiteral("幅x高さ");
inline const QString tileHelp
    = QStringLiteral("--grid の代わりに、タイル 1 枚の大きさ（px）。それぞれ 1 から 65535\n"
                     "（例：512x512）。タイルは 1 枚の画像から 10000 枚まで");
inline const QString edgesValue = QStringLiteral("扱い");
inline const QString edgesHelp = QStringLiteral(
    "等分して余る右端と下端の扱い：\n"
    "  drop    同じ大きさのタイルにし、余りはどのタイルにも含めない（既定）\n"
    "  spread  タイルの大きさを 1 px まで違えて、すべての画素を分ける\n"
    "          （--grid だけ）\n"
    "  pad     大きさを切り上げ、画像からはみ出す部分を --pad-colour の色で埋める");
inline const QString padColourValue = QStringLiteral("色");
inline const QString padColourHelp
    = QStringLiteral("pad で埋める色、#RRGGBB（既定：#FFFFFF）。# がシェルのコメントに\n"
                     "ならないよう --pad-colour=#RRGGBB と書く");
inline const QString formatValue = QStringLiteral("形式");
inline const QString formatHelp
    = QStringLiteral("タイルの形式。既定は、PNG のデータを画像と同じ拡張子で書く：\n"
                     "  png     PNG、拡張子 .png\n"
                     "  jpeg    JPEG、拡張子 .jpg。JPEG の画像からは画像と同じ量子化テーブル\n"
                     "          と色差の間引きで、PNG と BMP の画像からは品質 90、4:2:0 で\n"
                     "  same    画像と同じ形式と拡張子（BMP は 24 ビットの BMP）");
inline const QString qualityValue = QStringLiteral("Q");
inline const QString qualityHelp
    = QStringLiteral("JPEG のタイルを品質 Q（1 から 100）の標準の量子化テーブルで書く。\n"
                     "JPEG の画像の色差の間引きはそのまま\n"
                     "（--format jpeg か same と一緒に）");
inline const QString nameValue = QStringLiteral("形");
inline const QString nameHelp
    = QStringLiteral("タイルの名前（既定：{name}_{n}.{ext}）。{name} 画像の名前、{n} 番号、\n"
                     "{row} 行、{col} 列（1 から）、{ext} 拡張子（点なし。ないときは前の点\n"
                     "も省く）。数はいちばん大きい値の桁数まで 0 で埋める。{n} か、{row} と\n"
                     "{col} の両方が要る。/ は使えない");
inline const QString orderValue = QStringLiteral("順");
inline const QString orderHelp
    = QStringLiteral("{n} の付け方：rows 左上から行ごと（既定）、columns 左の列から上から\n"
                     "下へ、posting 右下から逆順に（最後のタイルが 1）");
inline const QString folderValue = QStringLiteral("フォルダ");
inline const QString folderHelp = QStringLiteral(
    "保存先。既定は画像の横の、画像と同じ名前のフォルダ。相対パスは画像のフォルダから");
inline const QString replaceHelp
    = QStringLiteral("保存先がすでにあっても、前回書き出したタイルを削除して書き出す");
inline const QString dryRunHelp
    = QStringLiteral("何も書き込まずに、保存先・タイルの大きさ・最初と最後の名前を表示する");
inline const QString jobsValue = QStringLiteral("N");
inline const QString jobsHelp
    = QStringLiteral("同時に処理する画像の数（既定：コア数とメモリに合わせて自動）");
inline const QString shardValue = QStringLiteral("K/N");
inline const QString shardHelp
    = QStringLiteral("画像を名前で N 組に分け、K 組目（1 から N）だけを処理する。N 個の\n"
                     "morvane を K を変えて別々に（別のマシンでも）動かすと、重ならずに全体を\n"
                     "分担する。保存先がすでにあっても、この画像の記録がなければ使う");
inline const QString quietHelp = QStringLiteral("失敗だけを表示する");
inline const QString joinValue = QStringLiteral("フォルダ");
inline const QString joinHelp
    = QStringLiteral("フォルダに記録されたタイルから元の画像を組み立て、PNG で書き出す");
inline const QString outputValue = QStringLiteral("ファイル");
inline const QString outputHelp
    = QStringLiteral("--join の書き出し先（既定：フォルダの横の <名前>_joined.png）");
inline const QString helpHelp = QStringLiteral("この説明を表示する");
inline const QString versionHelp = QStringLiteral("バージョンを表示する");

/// %1 the usage, %2 the options, a line each.
inline const QString help = QStringLiteral(
    "画像を縦横に等分したタイルに切り分け、ウィンドウを開かずにまとめて書き出します。\n"
    "\n"
    "%1"
    "\n"
    "%2"
    "\n"
    "フォルダを指定すると、その中の .bmp、.jpg、.png の画像を名前順に処理します。\n"
    "透明な部分は白の上に重ねます。タイルには画像の色プロファイルだけを付け、ほかのメタデータは"
    "付けません。\n"
    "EXIF で向きが指定された画像は、正しい向きに直してから切ります。\n"
    "書き出したタイルは保存先の .morvane-tiles.json に記録され、--replace と --join "
    "はそれを使います。\n"
    "出力は 1 行に 1 件のタブ区切りで、各項目の \\、タブ、改行、その他の制御文字と UTF-8 "
    "でないバイトは \\\\、\\t、\\n、\\xNN と書きます。\n"
    "終了ステータス：0 すべて完了、1 失敗またはスキップした画像がある、2 使い方の誤り\n"
    "\n"
    "例：\n"
    "  morvane --grid 3x2 ~/写真/撮影\n"
    "  morvane --tile 512x512 --edges pad --format jpeg ~/写真/撮影\n"
    "  morvane --join ~/写真/撮影/cat\n"
    "\n"
    "4 つに分担する例（GNU parallel、Slurm のジョブ配列、Kubernetes の Indexed Job）：\n"
    "  parallel morvane --grid 3x2 --shard {}/4 ~/写真/撮影 ::: 1 2 3 4\n"
    "  sbatch --array=1-4 --wrap 'morvane --grid 3x2 --shard $SLURM_ARRAY_TASK_ID/4 撮影'\n"
    "  sh -c 'morvane --grid 3x2 --shard $((JOB_COMPLETION_INDEX + 1))/4 /data/撮影'\n");
/// %1 pictures done, %2 of them in all, %3 tiles written, %4 seconds.
inline const QString progress = QStringLiteral("%1 / %2 枚の画像、タイル %3 枚、%4 秒");

} // namespace batch

/// The headline, the path and the reason, one per line.
inline QString failure(const QString &headline, const QString &path, const QString &reason)
{
    return headline + QLatin1Char('\n') + path + QLatin1Char('\n') + reason;
}

// The window's tile options: one line on standard error when their file cannot be read or
// written, then why a file was not taken.
inline const QString tileOptionsNotRead
    = QStringLiteral("タイルの設定ファイルを読み込めませんでした。");
inline const QString tileOptionsNotWritten
    = QStringLiteral("タイルの設定ファイルを書き込めませんでした。");
/// %1 the byte where reading stopped, %2 the reader's own reason.
inline const QString tileOptionsNotJson
    = QStringLiteral("JSON として読めません（%1 バイト目：%2）。");
inline const QString tileOptionsNotObject = QStringLiteral("JSON のオブジェクトではありません。");
/// %1 the version this program reads.
inline const QString tileOptionsVersion = QStringLiteral("version が %1 ではありません。");
/// %1 the key.
inline const QString tileOptionsUnknownKey = QStringLiteral("不明な項目です：%1");
/// %1 the key, %2 what its value must be.
inline const QString tileOptionsBadValue = QStringLiteral("%1 の値が正しくありません。%2");
/// %1 the words, joined.
inline const QString tileOptionsChoice = QStringLiteral("%1 のどれかです。");
inline const QString tileOptionsQuality = QStringLiteral("0 から 100 までの整数です。");
inline const QString tileOptionsPad = QStringLiteral("#RRGGBB の形です（例：#FFFFFF）。");
/// %1 the longest side.
inline const QString tileOptionsTile
    = QStringLiteral("[幅, 高さ] の形で、それぞれ 1 から %1 までの整数です。");
inline const QString tileOptionsText = QStringLiteral("文字列です。");
inline const QString tileOptionsSpreadWithTile
    = QStringLiteral("edges の spread は tile と一緒には使えません。");

// The colour dialog.
inline const QString chooseColourTitle = QStringLiteral("色の選択");

// The tile options dialog: its controls, then what each is for, for screen readers.
inline const QString tileOptionsTitle = QStringLiteral("タイルの設定");
inline const QString tileCutGroup = QStringLiteral("切り方");
inline const QString tileSizeCheck = QStringLiteral("分割数の代わりにタイルの大きさで分ける(&S)");
inline const QString tileWidthLabel = QStringLiteral("幅(&W)：");
inline const QString tileHeightLabel = QStringLiteral("高さ(&H)：");
inline const QString pixelSuffix = QStringLiteral(" px");
inline const QString edgesLabel = QStringLiteral("余りの扱い(&E)：");
inline const QString edgesDrop = QStringLiteral("切り捨てる（タイルはすべて同じ大きさ）");
inline const QString edgesSpread = QStringLiteral("均等に分ける（大きさは 1 px まで違う）");
inline const QString edgesPad = QStringLiteral("色で埋める（大きさを切り上げる）");
inline const QString padColourButton = QStringLiteral("埋める色(&C)...");
inline const QString tileFormatGroup = QStringLiteral("形式");
inline const QString formatLabel = QStringLiteral("形式(&F)：");
inline const QString formatPicture = QStringLiteral("PNG（拡張子は画像と同じ）");
inline const QString formatPng = QStringLiteral("PNG");
inline const QString formatJpeg = QStringLiteral("JPEG");
inline const QString formatBmp = QStringLiteral("BMP");
inline const QString formatSame = QStringLiteral("画像と同じ形式");
/// %1 the picture's format.
inline const QString formatSameAs = QStringLiteral("画像と同じ形式（%1）");
inline const QString qualityCheck = QStringLiteral("JPEG の品質を指定する(&Q)");
inline const QString tileNamesGroup = QStringLiteral("名前");
inline const QString namesLabel = QStringLiteral("名前の形(&N)：");
inline const QString orderLabel = QStringLiteral("番号の順(&O)：");
inline const QString orderRows = QStringLiteral("左上から行ごと");
inline const QString orderColumns = QStringLiteral("左の列から上から下へ");
inline const QString orderPosting = QStringLiteral("右下から逆順に（最後のタイルが 1）");
/// %1 the top left tile's name, %2 the bottom right one's.
inline const QString namesExample = QStringLiteral("例：%1（左上）… %2（右下）");
inline const QString namesExampleOne = QStringLiteral("例：%1");
inline const QString namesExampleNeedsPicture
    = QStringLiteral("画像を開くと、ここに名前の例が表示されます。");
/// %1 why the template cannot be used.
inline const QString namesRefused = QStringLiteral("この名前の形は使えません。%1");
inline const QString restoreDefaults = QStringLiteral("既定に戻す(&D)");
inline const QString okButton = QStringLiteral("OK");
inline const QString cancelButton = QStringLiteral("キャンセル");

inline const QString tileSizeName = QStringLiteral("タイルの大きさで分ける");
inline const QString tileSizeDescription
    = QStringLiteral("オンにすると、縦と横の分割数ではなく、タイル 1 枚の幅と高さで分けます。");
inline const QString tileWidthName = QStringLiteral("タイルの幅");
inline const QString tileWidthDescription = QStringLiteral("タイル 1 枚の幅（px）です。");
inline const QString tileHeightName = QStringLiteral("タイルの高さ");
inline const QString tileHeightDescription = QStringLiteral("タイル 1 枚の高さ（px）です。");
inline const QString edgesName = QStringLiteral("余りの扱い");
inline const QString edgesDescription = QStringLiteral(
    "等分して余る右端と下端の扱いです。均等に分けるのは、分割数で分けるときだけです。");
inline const QString padColourName = QStringLiteral("埋める色");
/// %1 the colour, #rrggbb.
inline const QString padColourDescription
    = QStringLiteral("画像からはみ出す部分を埋める色です。いまの色は %1 です。");
inline const QString formatName = QStringLiteral("タイルの形式");
inline const QString formatDescription = QStringLiteral(
    "タイルを書き出す形式です。既定では PNG のデータを画像と同じ拡張子で書きます。");
inline const QString qualityCheckName = QStringLiteral("JPEG の品質を指定する");
inline const QString qualityCheckDescription = QStringLiteral(
    "オフのときは、JPEG の画像からは同じ量子化テーブルで、ほかの画像からは品質 90 で書きます。");
inline const QString qualityName = QStringLiteral("JPEG の品質");
inline const QString qualityDescription
    = QStringLiteral("JPEG のタイルの品質です。1 から 100 までで、大きいほどきれいになります。");
inline const QString namesName = QStringLiteral("名前の形");
inline const QString namesDescription
    = QStringLiteral("{name} 画像の名前、{n} 番号、{row} 行、{col} 列、{ext} 拡張子。{n} か、"
                     "{row} と {col} の両方が要ります。");
inline const QString orderName = QStringLiteral("番号の順");
inline const QString orderDescription = QStringLiteral("{n} に入る番号の付け方です。");
inline const QString restoreDefaultsName = QStringLiteral("既定に戻す");
inline const QString restoreDefaultsDescription
    = QStringLiteral("この画面のすべての項目を既定の値に戻します。");

// Splitting every picture of a folder from the window: the folder dialog, what will happen, the
// progress and the result list.
namespace folderSplit {

inline const QString menuItem = QStringLiteral("フォルダ内の画像を分割(&D)...");
inline const QString chooseFolder = QStringLiteral("分割する画像のフォルダを選択");
inline const QString checkingPictures = QStringLiteral("画像を確認しています…");
inline const QString splittingPictures = QStringLiteral("フォルダ内の画像を分割しています…");
inline const QString nothingToSplit
    = QStringLiteral("このフォルダには分割できる画像がありません。");
/// One picture that cannot be split, under nothingToSplit: its name and the reason.
inline QString refusedLine(const QString &name, const QString &reason)
{
    return QStringLiteral("%1：%2").arg(name, reason);
}
/// Under the refused pictures listed, when there are more of them.
inline QString moreRefused(qsizetype count)
{
    return QStringLiteral("ほか %1 枚").arg(count);
}
/// Asked once before anything is written: the pictures to split, their tiles and folders, the
/// pictures that cannot be split, and the folders there already, whose last tiles go.
inline QString question(qsizetype pictures, qint64 tiles, qsizetype folders, qsizetype refused,
                        qsizetype existing)
{
    QString text = QStringLiteral("%1 枚の画像を分割し、タイル %2 枚を画像ごとのフォルダ %3 "
                                  "個に書き出します。")
                       .arg(pictures)
                       .arg(tiles)
                       .arg(folders);
    if (refused > 0)
        text += QStringLiteral("\n分割できない画像が %1 枚あります（理由は最後に表示します）。")
                    .arg(refused);
    if (existing > 0)
        text += QStringLiteral("\nすでにあるフォルダ %1 個では、前回のタイルを削除してから書き出"
                               "します。")
                    .arg(existing);
    return text + QStringLiteral("\n\nよろしいでしょうか？");
}

// The result list.
inline const QString resultsTitle = QStringLiteral("分割の結果");
/// Above the list: how many pictures were split, could not be, and were not for the stop.
inline QString resultsSummary(qsizetype done, qsizetype notSplit, qsizetype notDone)
{
    QString text = QStringLiteral("%1 枚の画像を分割しました。").arg(done);
    if (notSplit > 0)
        text += QStringLiteral("分割できなかった画像が %1 枚あります。").arg(notSplit);
    if (notDone > 0)
        text += QStringLiteral("中止したため、%1 枚の画像は分割していません。").arg(notDone);
    return text;
}
inline const QString pictureColumn = QStringLiteral("画像");
inline const QString resultColumn = QStringLiteral("結果");
inline const QString detailColumn = QStringLiteral("保存先・理由");
inline const QString done = QStringLiteral("完了");
inline const QString refused = QStringLiteral("分割できません");
inline const QString failed = QStringLiteral("失敗");
inline const QString notDone = QStringLiteral("未処理");
/// Where a picture's tiles went: the folder as shown, the number of tiles.
inline QString doneDetail(const QString &folder, int tiles)
{
    return QStringLiteral("%1 にタイル %2 枚").arg(folder).arg(tiles);
}
/// A reason that is about another file than the picture: the reason, then that file.
inline QString reasonAbout(const QString &reason, const QString &path)
{
    return QStringLiteral("%1（%2）").arg(reason, path);
}
inline const QString takenBack = QStringLiteral("中止したため、書き出したタイルを削除しました。");
inline const QString notBegun = QStringLiteral("中止したため分割していません。");
inline const QString resultsHint
    = QStringLiteral("Enter キーかダブルクリックで、その画像のフォルダを開きます。");
inline const QString resultsName = QStringLiteral("画像ごとの分割の結果");
inline const QString closeButton = QStringLiteral("閉じる");
inline QString folderNotOpened(const QString &path)
{
    return QStringLiteral("フォルダを開けませんでした。\n%1").arg(path);
}

} // namespace folderSplit

} // namespace morvane::texts
