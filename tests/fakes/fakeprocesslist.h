#pragma once

#include "processes.h"

#include <QString>
#include <QStringList>

namespace morvane {

/// The machine's processes as the test lists them.
class FakeProcessList final : public ProcessList
{
public:
    QString ownName() const override { return own; }
    QStringList processNames() const override { return names; }

    QString own = QStringLiteral("morvane");
    QStringList names; ///< every process, this one included when the test lists it
};

} // namespace morvane
