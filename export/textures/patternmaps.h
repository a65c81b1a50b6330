// The host's checker, falloff and gamma maps, the renderer's randomising multi-sub map, Forest
// Pack's Forest Color map and the particle-diffuse map, with the helpers the pattern and
// gradient maps share (the UV noise group, warnings through the session's unsupported switch).
#pragma once

#include <functional>

#include "export/textures/texexport.h"
#include "platform/maxsdk/geom.h"

class ICurveCtl;
class UVGen;

namespace TUtils {
class DefFloatListParam;
class DefIntListParam;
}  // namespace TUtils

TUtils::TeskPlugin* exportTexChecker(TexExportContext* ctx);
// The dispatcher's entry: with the mix curve.
TUtils::TeskPlugin* exportTexFalloff(TexExportContext* ctx);
// mixCurve off: no curve, no output wrapper (the falloff inside its own mix curve).
TUtils::TeskPlugin* exportTexFalloffWith(TexExportContext* ctx, bool mixCurve);
TUtils::TeskPlugin* exportTexMaxGamma(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexMultiX(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexForestColor(TexExportContext* ctx);
TUtils::TeskPlugin* exportTexParticleDiffuse(TexExportContext* ctx);

// Installs the six translators in the texture dispatcher.
void registerPatternMapTranslators();

// ---- Shared by the pattern, gradient and blend maps ----

// Attaches tex as name when there is one, else color.
void setColorOrTexture(TUtils::TeskPlugin* plugin, const char* name, TUtils::TeskPlugin* tex, const Color& color);
// The plugin of a sub-map of ctx, translated with ctx's time, flags, name suffix and UVW
// options.
TUtils::TeskPlugin* translateSubMap(const TexExportContext& ctx, Texmap* map);

// With the generator's noise switch on: "uv_noise_on", "uv_noise_animate", "uv_noise_amount",
// "uv_noise_size", "un_noise_phase", "uv_noise_levels" from a standard UV generator at t.
void setUVNoiseParams(TUtils::TeskPlugin* plugin, UVGen* gen, TimeValue t);

// The session's "Unsupported: " warning, shown as its switch says; the session installs it
// (without a session nothing is shown).
using TexUnsupportedWarning = void (*)(const char* text);
void setTexUnsupportedWarning(TexUnsupportedWarning warn);
void warnTexUnsupported(const char* text);

// Forest Color asks Forest Pack's interface for its version (at least 512); a query set here
// answers instead (tests; null: ask the interface).
using ForestPackVersionQuery = std::function<int()>;  // the version, or -1 without the interface
void setForestPackVersionQuery(ForestPackVersionQuery query);

// Appends six floats (position, in- and out-tangent) and one point type (0 linear, 1 corner,
// 2 smooth) per point of curve 0 of a curve control, read at t.
void fillCurveLists(ICurveCtl* control, TimeValue t, TUtils::DefFloatListParam* points, TUtils::DefIntListParam* types);
