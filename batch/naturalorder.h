#pragma once

#include <QString>

namespace morvane::batch {

/// Whether `a` comes before `b` in the order people sort names in: runs of digits compare by
/// their value ("img2" before "img10"), other characters letter case aside; names equal that
/// way fall back to plain character order, so the order is total.
bool naturalLess(const QString &a, const QString &b);

} // namespace morvane::batch
