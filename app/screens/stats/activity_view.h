#pragma once
// The activity rail and focus figure as both statistics overlays show them: the core's days and
// figure pieces turned into what the kit's rail pieces draw.

#include <QList>
#include <vector>

#include "core/home_model/activity_map.h"
#include "kit/activity_rail.h"

// The pieces of the focus figure of `seconds`.
QList<QBFigurePart> focusFigureParts(qint64 seconds);

// The heat map's layout of the drawn months of `days`, each cell at `level(minutes)`; today is
// the last day.
QBHeatMap::Layout activityLayout(const std::vector<ActivityDay>& days, int (*level)(qint64 minutes));
