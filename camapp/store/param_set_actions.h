#pragma once
#include <QString>

#include "store/frame_settings.h"

namespace tarn::app {

class DefaultsFile;
class ParamSetList;

// What the live-video window does with the named sets and the presets.
// The callers push the changed capture settings and refresh the view.
class ParamSetActions {
public:
    // Copies every set named name (the last one wins) into s; false if none.
    // Control is not part of a set and stays.
    static bool applySet(const ParamSetList& list, const QString& name, FrameSettings& s);
    // The preset's three gains (empty or missing give 0, low 8 bits kept).
    static void applyPreset(DefaultsFile& defaults, const QString& section, CapInfo& cap);
};

}  // namespace tarn::app
