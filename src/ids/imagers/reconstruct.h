// Makes the image's rows from the stored ones: those of a slow finger are thinned out, those of a fast one repeated.
#pragma once

#include "ids/imagers/row_store.h"
#include "ids/imagers/swipe_image.h"

namespace ksr {

// How many image rows each stored row becomes: on average the nominal delay divided by its own.
std::vector<int> scheduleRows(std::span<const CurvePoint> points);

// Fills `image` and what `measures` says of the stored rows, for the direction that `measures` names. Too few rows, or
// too small an area, leave the image without any.
void irReconstruct(const IrSetup& setup, RowStore& store, SwipeImage& image, SwipeMeasures& measures);

}  // namespace ksr
