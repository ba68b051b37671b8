#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane {

/// Records every box and answers the question, the file dialog and the colour dialog as the test
/// scripts it.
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
    std::optional<QRgb> chooseColour(QRgb initial) override
    {
        colourQuestions.append(initial);
        return chosenColour;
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
    std::optional<QRgb> chosenColour; ///< nothing for a cancelled colour dialog
    std::optional<QString> chosenFolder;

    QList<Box> boxes;
    QString lastFilter;
    QList<QRgb> colourQuestions; ///< the colour each colour dialog opened on
    QStringList folderCaptions; ///< the caption of each folder dialog shown
    bool waitCursor = false;
    QList<bool> cursorChanges;
};

} // namespace morvane
