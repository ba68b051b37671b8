#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane {

/// Records every box and answers the question and the file dialog as the test scripts it.
class FakeDialogs final : public Dialogs
{
public:
    struct Box
    {
        enum Kind { Message, Error, Question };
        Kind kind;
        QString text;
        QString caption;
    };

    void showMessage(const QString &text, const QString &caption) override
    {
        boxes.append({Box::Message, text, caption});
    }
    void showError(const QString &text, const QString &caption) override
    {
        boxes.append({Box::Error, text, caption});
    }
    bool askYesNo(const QString &text, const QString &caption) override
    {
        boxes.append({Box::Question, text, caption});
        return answerYes;
    }
    std::optional<QString> chooseFileToOpen(const QString &filter) override
    {
        lastFilter = filter;
        return chosenFile;
    }
    std::optional<QString> chooseFolder(const QString &caption) override
    {
        folderCaptions.append(caption);
        return chosenFolder;
    }
    void setWaitCursor(bool waiting) override
    {
        waitCursor = waiting;
        cursorChanges.append(waiting);
    }

    bool answerYes = true;
    std::optional<QString> chosenFile;
    std::optional<QString> chosenFolder;

    QList<Box> boxes;
    QString lastFilter;
    QStringList folderCaptions; // each time the folder dialog was shown
    bool waitCursor = false;
    QList<bool> cursorChanges;
};

} // namespace morvane
