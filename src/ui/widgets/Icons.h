#pragma once
// The window's small line icons, drawn at run time so they stay sharp at any
// scale.
#include <QColor>
#include <QIcon>

namespace quillo {

enum class QuIcon { Back, Menu, Add, Done, Sync, Edit, Notebook, Arrow, Eye, Logo,
                    Open, Create, Option, MultiSelect, Favorite, Delete, Search,
                    // Favorite filled in its colour: "mark as favourite".
                    FavoriteFilled };

QIcon MakeIcon(QuIcon kind, const QColor& color = QColor(0x30, 0x30, 0x30));
// The same, drawn in onSelection where it stands on a selection (the
// selected mode).
QIcon MakeIcon(QuIcon kind, const QColor& color, const QColor& onSelection);

} // namespace quillo
