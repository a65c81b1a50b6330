// Sampler, filter, raycaster, region, motion-blur and displacement settings.
#include "export/materials/settingssampling.h"

#include <string_view>

#include "export/materials/settingsframe.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/reference.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// Carries stored parameter-block values over into settings plugins. Where a plugin is a plain
// copy, a table pairs each plugin parameter with its block, parameter id and value type, and
// exportSettingsTable does the whole job. The sampler, motion blur and filter exports depend on
// session state or on other values, so they drive SettingsExport themselves: findSources() first,
// then create(), and values only after create() has answered true.
constexpr BlockID kImageSamplerBlock = 2, kSystemBlock = 11, kSamplerBlock = 12;
constexpr BlockID kDisplacementBlock = 16;

// The div_shade_subdivs row reads kImageSamplerBlock while the others read kSamplerBlock, so
// exportSettingsDMCSampler makes sure of that block before it uses this table.
const SettingsParamRow kSamplerFull[] = {
    {"adaptive_amount", kSamplerBlock, 96, kSettingsFloat},
    {"adaptive_threshold", kSamplerBlock, 97, kSettingsFloat},
    {"adaptive_min_samples", kSamplerBlock, 148, kSettingsInt},
    {"subdivs_mult", kSamplerBlock, 211, kSettingsFloat},
    {"path_sampler_type", kSamplerBlock, 257, kSettingsInt},
    {"div_shade_subdivs", kImageSamplerBlock, 334, kSettingsInt},
    {"use_local_subdivs", kSamplerBlock, 348, kSettingsInt},
    {"random_seed", kSamplerBlock, 345, kSettingsInt},
};
// Stored in the opposite sense to the plugin's time_dependent, so it can't be a plain table row.
constexpr ParamID kTimeIndependent = 94;

const SettingsParamRow kRegions[] = {
    {"xc", kSystemBlock, 47, kSettingsInt},      {"yc", kSystemBlock, 48, kSettingsInt},
    {"xymeans", kSystemBlock, 49, kSettingsInt}, {"seqtype", kSystemBlock, 50, kSettingsInt},
    {"reverse", kSystemBlock, 54, kSettingsInt},
};

const SettingsParamRow kRaycaster[] = {
    {"maxLevels", kSystemBlock, 44, kSettingsInt},        {"minLeafSize", kSystemBlock, 45, kSettingsFloat},
    {"faceLevelCoef", kSystemBlock, 46, kSettingsFloat},  {"dynMemLimit", kSystemBlock, 191, kSettingsInt},
    {"optLevel", kSystemBlock, 288, kSettingsInt},        {"embreeUse", kSystemBlock, 328, kSettingsInt},
    {"embreeUseMB", kSystemBlock, 329, kSettingsInt},     {"embreeHair", kSystemBlock, 339, kSettingsInt},
    {"embreeLowMemory", kSystemBlock, 331, kSettingsInt},
};

// Block 10: motion blur.
enum : ParamID {
  kMotionBlurOn = 65,
  kMotionBlurSubdivs = 66,
  kMotionBlurDuration = 73,
  kPrepassSamples = 74,
  kGeometrySamples = 76,
  kIntervalCenter = 162,
  kMotionBlurBias = 197,
};

const SettingsParamRow kDisplacement[] = {
    {"override_on", kDisplacementBlock, 192, kSettingsInt},   {"edgeLength", kDisplacementBlock, 193, kSettingsFloat},
    {"viewDependent", kDisplacementBlock, 194, kSettingsInt}, {"maxSubdivs", kDisplacementBlock, 195, kSettingsInt},
    {"tightBounds", kDisplacementBlock, 196, kSettingsInt},   {"amount", kDisplacementBlock, 233, kSettingsFloat},
    {"relative", kDisplacementBlock, 234, kSettingsInt},
};

// Block 2: the antialiasing filter.
enum : ParamID { kFilterOn = 6, kFilterSize = 7, kFilterBlur = 8, kFilterRinging = 9, kFilterObject = 185 };

// The two parts of a host filter's Class_ID and the plugin type that stands for it.
struct FilterRow {
  ULONG a, b;
  const char* type;
};
const FilterRow kFilters[] = {
    {0x77912301, 0, "FilterArea"},          {0x71605479, 0x6ADF0691, "FilterLanczos"},
    {0x604549A5, 0x092D680B, "FilterBox"},  {0x7D9B5FA5, 0x6AFC4DC9, "FilterTriangle"},
    {0x78EB498E, 0x406E1FA0, "FilterSinc"}, {0x6C3A4BBC, 0x08733347, "FilterMitNet"},
    {0x77912306, 0, "FilterCatmullRom"},    {0x77912330, 0, "FilterCookVariable"},
    {0x77912331, 0, "FilterGaussian"},
};

}  // namespace

// Both parts of the id have to match: (0x77912301, 0) gives "FilterArea", while the same first
// part with another second part gives null. The result points to a string literal, so the caller
// must not free it.
const char* imageFilterType(const Class_ID& cid) {
  for (const FilterRow& f : kFilters)
    if (cid == Class_ID(f.a, f.b)) return f.type;
  return nullptr;
}

// Null when the sources or the image sampler block are missing; in that case create() is never
// reached.
TeskPlugin* exportSettingsDMCSampler(const NodeUpdateFlags& flags) {
  SettingsExport e(*findSettingsPluginRow("SettingsDMCSampler"), flags);
  if (!e.findSources() || !e.block(kImageSamplerBlock)) return nullptr;
  if (e.create()) {
    // Inverts the stored switch: 0 becomes 1, and any other value becomes 0.
    e.addInt("time_dependent", settingsInt(e.mainBlock(), kTimeIndependent) == 0 ? 1 : 0);
    // An interactive session beside another production renderer samples its own way.
    if (!SceneExportState::useProductionSettings) {
      // Only these two values are set in this case; the other rows of kSamplerFull, such as
      // adaptive_amount, are not passed on.
      e.addFloat("subdivs_mult", 0.0f);
      e.addInt("use_local_subdivs", 0);
    } else {
      addSettingsParams(e, kSamplerFull);
    }
  }
  return e.finish();
}

TeskPlugin* exportSettingsRegionsGenerator(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsRegionsGenerator", flags, kRegions);
}

TeskPlugin* exportSettingsRaycaster(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsRaycaster", flags, kRaycaster);
}

TeskPlugin* exportSettingsDefaultDisplacement(const NodeUpdateFlags& flags) {
  return exportSettingsTable("SettingsDefaultDisplacement", flags, kDisplacement);
}

TeskPlugin* exportSettingsMotionBlur(const NodeUpdateFlags& flags) {
  SettingsExport e(*findSettingsPluginRow("SettingsMotionBlur"), flags);
  if (!e.findSources()) return nullptr;
  if (e.create()) {
    IParamBlock2* b = e.mainBlock();
    // Blur needs both the session's switch and the stored one. The conditional also reduces any
    // non-zero stored value to 1.
    const int on = SceneExportState::motionBlur && b->GetInt(kMotionBlurOn, 0) ? 1 : 0;
    e.addInt("on", on);
    e.addIntFrom("geom_samples", b, kGeometrySamples);
    e.addIntFrom("low_samples", b, kPrepassSamples);
    // Without blur a velocity element still needs the samples, not the blur's shape.
    SettingsSessionLink* session = settingsSessionLink();
    // The four shape values are left out only when blur is off and a session reports a velocity
    // element. With blur off and no session at all they are still written.
    if (on || !session || !session->hasVelocityRenderElement()) {
      e.addFloatFrom("duration", b, kMotionBlurDuration);
      e.addIntFrom("subdivs", b, kMotionBlurSubdivs);
      e.addFloatFrom("bias", b, kMotionBlurBias);
      e.addFloatFrom("interval_center", b, kIntervalCenter);
    }
  }
  return e.finish();
}

// Every check comes before create(), so a missing source, a filter switched off, an empty filter
// slot or a class without a row in kFilters ends the call with no filter made.
void exportImageFilter(const NodeUpdateFlags& flags) {
  SettingsExport e(*findSettingsPluginRow("FilterArea"), flags);
  if (!e.findSources()) return;
  IParamBlock2* b = e.mainBlock();
  if (!b->GetInt(kFilterOn, 0)) return;
  ReferenceTarget* filter = b->GetReferenceTarget(kFilterObject, 0);
  if (!filter) return;
  const float size = settingsFloat(b, kFilterSize), blur = settingsFloat(b, kFilterBlur),
              ringing = settingsFloat(b, kFilterRinging);
  // Looked up from the filter object's class on each call, so the type follows whatever filter the
  // host holds now.
  const char* type = imageFilterType(filter->ClassID());
  if (!type) return;
  // Made once per export session: without the replace switch the first filter stays, also
  // when the host's filter has changed class since (the factory would replace a plugin of
  // another type).
  const SettingsPluginRow& row = *findSettingsPluginRow("FilterArea");
  // Both conditions are needed: on the first call no plugin has this name yet, so the filter is
  // made even without the replace switch.
  if (!(flags.nodeFlags & NodeUpdateFlags::kReplace) && PluginManagerUtils::global().getPlugin(row.name)) return;
  // The row supplies the plugin's name and the argument its type, so a filter of another type is
  // still found under the FilterArea row's name.
  if (!e.create(type)) return;
  e.addFloat("size", size);
  // Compares the characters; comparing the two pointers would depend on how the literals are
  // stored. Only this type receives blur and ringing, the others just the size.
  if (std::string_view(type) == "FilterMitNet") {
    e.addFloat("blur", blur);
    e.addFloat("ringing", ringing);
  }
}
