#pragma once

#include "settings.h"

#include <QStringList>

namespace morvane {

/// Refuses writing exactly at the paths the test lists, whatever rights the test runs with
/// (root may write anywhere); grants it everywhere else.
class FakeWriteAccess final : public WriteAccess
{
public:
    bool mayWrite(const QString &path) const override { return !refused.contains(path); }

    QStringList refused;
};

} // namespace morvane
