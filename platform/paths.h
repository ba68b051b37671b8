#pragma once

#include <QString>

// Path splitting on the last component, the text after the last '/'.
namespace morvane::paths {

/// The last component's text from its last dot, dot included; empty when it has no dot or
/// ends with one ("a.b.png" -> ".png", "scan" -> "", "name." -> "").
QString getExtension(const QString &path);

/// Whether the path's extension, lower-cased, is ".bmp", ".png" or ".jpg": the pictures the
/// program opens.
bool isAcceptedImagePath(const QString &path);

/// The last component: everything after the last '/'.
QString getFileName(const QString &path);

/// The last component up to, not including, its last dot; the whole component without a dot
/// (".png" -> "", "a.b.png" -> "a.b").
QString getFileNameWithoutExtension(const QString &path);

/// Everything before the last '/', without it; "/" for a file in the root; empty without '/'.
QString getDirectoryName(const QString &path);

/// `name` joined to `folder`; `name` itself when it is absolute or `folder` is empty.
QString combine(const QString &folder, const QString &name);

} // namespace morvane::paths
