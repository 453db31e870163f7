#pragma once
// The pictures of the record list: the eight record images (note or link,
// with a favourite star and a lock as they apply), the tag and the notebook.
// Painted at run time for the screen's pixel ratio, so they are sharp at 1x
// and 2x; each size is painted once and kept.
#include "RecordListModel.h"

#include <QImage>

namespace quillo {

// The image at size x size logical pixels for a device pixel ratio.
QImage ListImagePicture(QuListImage image, int size, qreal devicePixelRatio);

} // namespace quillo
