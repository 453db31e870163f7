#pragma once
// The version text the program shows, built from the project's version.
#include <QString>

namespace quillo {

// "a.b.c.d" of a version of one to four numbers (0..65535) separated by
// dots, the missing ones 0; "?" for an empty or any other text.
QString VersionTextFromProject(const QString& projectVersion);

} // namespace quillo
