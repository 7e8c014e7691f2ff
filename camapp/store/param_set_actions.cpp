/*
 * Applies a named parameter set or a white-balance preset to the capture settings in place,
 * reading the sets from a ParamSetList and the preset gains from a DefaultsFile.
 */
#include "store/param_set_actions.h"

#include <cstdlib>

#include "store/defaults_file.h"
#include "store/param_set_list.h"

namespace tarn::app {

bool ParamSetActions::applySet(const ParamSetList& list, const QString& name, FrameSettings& s) {
    bool any = false;
    for (const auto& set : list.sets()) {
        if (set.name() != name) continue;
        auto u32 = [&](SettingParam::Field f) { return static_cast<uint32_t>(set.number(f)); };
        // Gains keep only the low 8 bits: a stored 300 becomes 44.
        auto u8 = [&](SettingParam::Field f) { return static_cast<uint8_t>(set.number(f) & 0xFF); };
        s.cap.Exposure = u32(SettingParam::Exposure);
        s.cap.Gain[0] = u8(SettingParam::RedGain);
        s.cap.Gain[1] = u8(SettingParam::GreenGain);
        s.cap.Gain[2] = u8(SettingParam::BlueGain);
        s.cap.Height = u32(SettingParam::Height);
        s.cap.Width = u32(SettingParam::Width);
        s.cap.HorizontalOffset = u32(SettingParam::XOffset);
        s.cap.VerticalOffset = u32(SettingParam::YOffset);
        s.previewW = static_cast<int32_t>(u32(SettingParam::PreviewW));
        s.previewH = static_cast<int32_t>(u32(SettingParam::PreviewH));
        // The loop does not stop at a match, so a later set of the same name overwrites what an
        // earlier one wrote.
        any = true;
    }
    return any;
}

void ParamSetActions::applyPreset(DefaultsFile& defaults, const QString& section, CapInfo& cap) {
    QString r, g, b;
    // A missing section leaves all three strings empty; these parse as 0, so the gains become 0.
    if (defaults.sectionExists(section)) {
        r = defaults.readText(section, QStringLiteral("redgain"));
        g = defaults.readText(section, QStringLiteral("greengain"));
        b = defaults.readText(section, QStringLiteral("bluegain"));
    }
    auto gain = [](const QString& t) {
        // strtoll skips leading spaces, reads leading digits and stops at the first other
        // character: "31x" gives 31 and text with no digits gives 0, then the result is masked to
        // 8 bits.
        return static_cast<uint8_t>(std::strtoll(t.toLatin1().constData(), nullptr, 10) & 0xFF);
    };
    cap.Gain[0] = gain(r);
    cap.Gain[1] = gain(g);
    cap.Gain[2] = gain(b);
}

}  // namespace tarn::app
