#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace morvane {
class FileQueries;
} // namespace morvane

namespace morvane::batch {

/// One picture as the command line names it: the path to show and the absolute one.
struct PictureSource
{
    QString shown; ///< bytes of a name that are not UTF-8 kept as nameKeepingBytes() keeps them
    QString absolute;
    QString reason; ///< why it is refused before it is read; empty when it is not
};

/// Part `index` (from 1) of `count` parts that a batch's pictures are dealt into by --shard.
struct Shard
{
    int index = 1;
    int count = 1;

    friend bool operator==(const Shard &, const Shard &) = default;
};

/// The part, from 1 to `count`, that the picture with the name `name` falls into: the 64-bit
/// FNV-1a hash of the name's bytes, modulo `count`, plus 1.
int shardOf(QByteArrayView name, int count);

/// The pictures the PATH words name, in order: a folder stands for the pictures directly inside
/// it that pass the window's extension test, in natural name order, listed now once. A picture
/// whose name is not UTF-8 comes with the window's reason for refusing it. Only the pictures of
/// `shard` are given, each picture by its path below the folder word it came from (a picture
/// word by its file name); a folder with no pictures at all is in every part.
QList<PictureSource> gatherPictures(const FileQueries &files, const QStringList &paths,
                                    const QString &startDirectory, const Shard &shard = {});

/// What the batch says of one picture: lines for standard output and for standard error, each
/// as its fields, and the same for a list that shows it rather than prints it.
struct PictureReport
{
    /// What became of the picture.
    enum class Outcome {
        Done, ///< cut; in a dry run, would be
        Refused, ///< not cut for what stands in its way, found before anything was written
        Failed,
        NotDone, ///< stopped, its tiles taken back or left as the run's caller asks, or not begun
    };

    QList<QStringList> out;
    QList<QStringList> err;
    bool failed = false; ///< failed or skipped
    bool interrupted = false;

    Outcome outcome = Outcome::Done;
    QString picture; ///< absolute
    QString folder; ///< absolute, where its tiles go; empty when its name makes no folder
    int tiles = 0; ///< tiles written; in a dry run, those a split would write
    QString failedPath; ///< what `reason` is about, as on standard error
    QString reason; ///< why it was not done; empty when it was

    /// Marks the picture failed, with a line on standard error: the path, a tab, the reason. A
    /// picture marked interrupted first is not done rather than failed.
    PictureReport &fail(const QString &path, const QString &why)
    {
        err.append({path, why});
        failed = true;
        outcome = interrupted ? Outcome::NotDone : Outcome::Failed;
        failedPath = path;
        reason = why;
        return *this;
    }
    /// As fail(), for a picture refused before anything was written for it.
    PictureReport &refuse(const QString &path, const QString &why)
    {
        fail(path, why);
        outcome = Outcome::Refused;
        return *this;
    }
};

/// One line as the batch prints it, without its line break: the fields separated by tabs, each
/// written by shownName() with its control characters escaped, so that the line is one record.
QString printedLine(const QStringList &fields);

} // namespace morvane::batch
