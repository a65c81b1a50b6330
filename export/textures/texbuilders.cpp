// The sub-plugin builders of the texture export: UVW generators, the output wrapper with its
// colour curves, combiners, the inverter, the colour-to-mono converter and the parameter-block
// adders.
#include "export/textures/texbuilders.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/exportstate.h"
#include "foundation/debugprint.h"
#include "foundation/hashmap.h"
#include "foundation/matrix.h"
#include "platform/core/paramdecl.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/interpparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sampledparams.h"
#include "plugins/transformparams.h"
#include "plugins/transformservices.h"

using TUtils::TeskPlugin;

namespace {

// Builds the helper plugins placed around an exported texture and fills in their parameters. A
// builder derives a name from its owner, asks newSubPlugin for that name, and sets parameters
// through attachTexParam, which registers them too. Combiners and the inverter first export the
// map they wrap, while wrapTextureOutput takes a finished texture and either returns it, changes
// it in place or puts a "TexOutput" over it. In-place changes are remembered in inPlaceRecords,
// the state shared between calls, so a repeated export starts from the original values until
// clearOutputWrapperRecords empties it.
constexpr float kEpsilon = 1e-6f;

// Asks the plugin manager for a plugin of this name and type, with replacement governed by the
// update flags. Callers such as combineColorTex use existed to hand back a plugin met before
// without setting its parameters a second time.
TeskPlugin* newSubPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags) {
  existed = false;
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = isReplaceSet(flags)});
}

void setInt(TeskPlugin* p, const char* name, int v) { attachTexParam(p, new TUtils::DefIntParam(name, v, 0)); }
void setFloat(TeskPlugin* p, const char* name, float v) { attachTexParam(p, new TUtils::DefFloatParam(name, v, 0)); }
void setAColor(TeskPlugin* p, const char* name, const TUtils::AColor& v) {
  attachTexParam(p, new TUtils::DefAColorParam(name, v, 0));
}
void setColor(TeskPlugin* p, const char* name, const Color& v) {
  attachTexParam(p, new TUtils::DefColorParam(name, TUtils::Color(v.r, v.g, v.b), 0));
}
void setPluginRef(TeskPlugin* p, const char* name, TeskPlugin* target) {
  attachTexParam(p, new TUtils::DefPluginParam(name, target, nullptr, 0));
}

TimeValue hostNow() { return GetCOREInterface()->GetTime(); }

// The length of text cut to at most max bytes without splitting a UTF-8 sequence.
size_t utf8Cut(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  // Stepping back over continuation bytes (10xxxxxx) lands on the start of a sequence. For the
  // bytes 61 C3 A9 and max 2, text[2] is A9, so n drops to 1, where C3 stops the loop and one byte
  // is kept. Reading text[max] is within bounds because length is greater than max here.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return n;
}

bool endsWith(const char* text, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length test has to come first, since otherwise the pointer would fall before the start of
  // a text shorter than the suffix.
  return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

// ---- In-place output wrapping ----

// What the output wrapper left in a texture it changed in place, so that meeting the map
// again (the translators wrap an existing plugin again) gives the same texture instead of
// applying the levels a second time.
struct InPlaceRecord {
  // The parameter, its value before the wrapper and its value afterwards. A later call trusts the
  // base only if the texture still has this same parameter object holding exactly the left value.
  TUtils::TeskPluginParameter* colorMult = nullptr;
  TUtils::AColor colorBase, colorLeft;
  TUtils::TeskPluginParameter* alphaMult = nullptr;
  float alphaBase = 1.0f, alphaLeft = 1.0f;
  TUtils::TeskPluginParameter* written[3] = {nullptr, nullptr, nullptr};  // the three ints of the last step
  std::string owner;  // the base name of the map whose output it applied
};
// Keyed by plugin address, so records must not outlive their plugins: a new plugin at a reused
// address could be taken for the old one.
std::map<TeskPlugin*, InPlaceRecord>& inPlaceRecords() {
  static std::map<TeskPlugin*, InPlaceRecord> records;
  return records;
}

// Compares parameter objects, not values. Without it, an invert the wrapper set to 1 would look
// like the texture's own on the next meeting and push the map off the in-place path. Empty slots
// cannot match because a null param is rejected first.
bool isOwnWrite(const InPlaceRecord* record, TUtils::TeskPluginParameter* param) {
  if (!record || !param) return false;
  for (TUtils::TeskPluginParameter* p : record->written)
    if (p == param) return true;
  return false;
}

// The int parameter name of texture is on, ignoring what the wrapper wrote itself.
bool intParamOn(TeskPlugin* texture, const char* name, const InPlaceRecord* record) {
  TUtils::TeskPluginParameter* p = texture->getParam(name);
  // A missing parameter counts as off.
  return p && !isOwnWrite(record, p) && p->getInt(0, 0.0) != 0;
}

// Sets name to base x factor, base being what the texture held before the wrapper changed
// it. Returns the parameter now holding the value.
TUtils::TeskPluginParameter* multiplyAColorFromBase(TeskPlugin* texture, const char* name, const TUtils::AColor& factor,
                                                    TUtils::TeskPluginParameter* ownParam,
                                                    const TUtils::AColor& ownLeft, const TUtils::AColor& ownBase,
                                                    TUtils::AColor& base) {
  TUtils::TeskPluginParameter* p = texture->getParam(name);
  // Same object and same value mean nothing else has touched the parameter since, so the stored
  // base still holds. With base 0.5 and factor 0.8 the first call leaves 0.4; the second computes
  // 0.5 x 0.8 = 0.4 again instead of 0.4 x 0.8 = 0.32.
  if (p && p == ownParam && p->getAColor(0, 0.0) == ownLeft) {
    base = ownBase;
    auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(p);
    if (settable) {
      // Alpha is taken from the factor and not multiplied, as setOrMultiplyAColorParam does on the
      // first meeting.
      settable->setAColor(TUtils::AColor(base.r * factor.r, base.g * factor.g, base.b * factor.b, factor.a), 0, 0.0);
      return p;
    }
  }
  // On a first meeting, or after an outside change, the current value becomes the new base, and a
  // missing parameter counts as white.
  base = p ? p->getAColor(0, 0.0) : TUtils::AColor(1, 1, 1, 1);
  setOrMultiplyAColorParam(texture, name, factor, 1);
  // Looked up again because setOrMultiplyAColorParam may have attached a new parameter in place of
  // p.
  return texture->getParam(name);
}

// The scalar counterpart of multiplyAColorFromBase, used for alpha_mult, with the same test for an
// untouched value and a base of 1 when the parameter is missing.
TUtils::TeskPluginParameter* multiplyFloatFromBase(TeskPlugin* texture, const char* name, float factor,
                                                   TUtils::TeskPluginParameter* ownParam, float ownLeft, float ownBase,
                                                   float& base) {
  TUtils::TeskPluginParameter* p = texture->getParam(name);
  if (p && p == ownParam && p->getFloat(0, 0.0) == ownLeft) {
    base = ownBase;
    auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(p);
    if (settable) {
      settable->setFloat(base * factor, 0, 0.0);
      return p;
    }
  }
  base = p ? p->getFloat(0, 0.0) : 1.0f;
  setOrMultiplyFloatParam(texture, name, factor, 1);
  return texture->getParam(name);
}

// Puts back the multipliers the wrapper changed and turns off the ints it wrote, where the
// texture still holds what the wrapper left.
void restoreInPlace(TeskPlugin* texture, const InPlaceRecord& record) {
  TUtils::TeskPluginParameter* color = texture->getParam("color_mult");
  // A value that differs from what the wrapper left was set by someone else and stays as it is.
  if (color && color == record.colorMult && color->getAColor(0, 0.0) == record.colorLeft)
    if (auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(color))
      settable->setAColor(record.colorBase, 0, 0.0);
  TUtils::TeskPluginParameter* alpha = texture->getParam("alpha_mult");
  if (alpha && alpha == record.alphaMult && alpha->getFloat(0, 0.0) == record.alphaLeft)
    if (auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(alpha))
      settable->setFloat(record.alphaBase, 0, 0.0);
  // Zero is the right value to go back to, since the in-place path is taken only when these ints
  // were missing or off, apart from the wrapper's own writes. Finding the pointer under one of the
  // names first confirms that the texture still holds that parameter before it is used.
  for (TUtils::TeskPluginParameter* written : record.written)
    for (const char* name : {"alpha_from_intensity", "invert", "invert_alpha"})
      if (written && texture->getParam(name) == written)
        if (auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(written))
          settable->setInt(0, 0, 0.0);
}

// ---- Colour curves ----

struct CurveLists {
  // Null points mark a channel that was not created, which is how makeColorCurve tells the mono
  // case from RGB.
  TUtils::DefFloatListParam* points = nullptr;
  TUtils::DefIntListParam* types = nullptr;
  // Stays 0 until a curve is read into the lists; fillCurveLists then stores the host's type plus
  // one.
  int outOfRange = 0;
};

CurveLists makeCurveLists(const char* points, const char* types) {
  CurveLists lists;
  // The lists go to the registry at once, before it is known whether a curve plugin will take
  // them.
  lists.points = ParamRegistry::add(new TUtils::DefFloatListParam(points, 0));
  lists.types = ParamRegistry::add(new TUtils::DefIntListParam(types, 0));
  return lists;
}

// Six floats (point, in-tangent, out-tangent) and one type per curve point: 0 not Bezier,
// 2 Bezier, 1 Bezier corner.
void fillCurveLists(ICurve* curve, TimeValue t, CurveLists& lists) {
  const int n = curve->GetNumPts();
  for (int i = 0; i < n; i++) {
    const CurvePoint cp = curve->GetPoint(t, i);
    const float values[6] = {cp.p.x, cp.p.y, cp.in.x, cp.in.y, cp.out.x, cp.out.y};
    // Writing at the current count appends, so a curve of 3 points adds 18 floats and 3 types, and
    // a second curve for the same channel would continue after the first.
    for (float v : values) lists.points->setFloat(v, lists.points->getCount(0.0), 0.0);
    int type = 0;
    // The corner flag matters only together with the Bezier flag; a corner point without it stays
    // type 0.
    if (cp.flags & CURVEP_BEZIER) type = (cp.flags & CURVEP_CORNER) ? 1 : 2;
    lists.types->setInt(type, lists.types->getCount(0.0), 0.0);
  }
  lists.outOfRange = curve->GetOutOfRangeType() + 1;
}

ICurveCtl* curveControlOf(ReferenceTarget* ref) {
  // The class ID is checked before the static_cast, so a reference of another class, or none,
  // gives null.
  if (!ref || ref->ClassID() != CURVE_CONTROL_CLASS_ID) return nullptr;
  return static_cast<ICurveCtl*>(ref);
}

// The "TexBezierCurveColor" that puts the output's colour curves in front of texture, or
// null when it cannot be made.
TeskPlugin* makeColorCurve(TeskPlugin* texture, TextureOutput* output, const char* baseName, bool rgb,
                           const NodeUpdateFlags& flags, TimeValue now) {
  // The red lists double as the mono lists: without rgb they are the only ones made, and the
  // single curve ends up under the "_r" names.
  CurveLists red = makeCurveLists("points_r", "types_r");
  CurveLists green, blue;
  if (rgb) {
    green = makeCurveLists("points_g", "types_g");
    blue = makeCurveLists("points_b", "types_b");
  }
  if (!rgb) {
    // The output keeps its mono curve control at reference 2 and the RGB one at reference 1.
    if (ICurveCtl* ctl = curveControlOf(output->GetReference(2))) {
      TUtils::debugPrintf("Mono curve found, with %i sub-curves, active is %i.\n", ctl->GetNumCurves(),
                          ctl->GetActiveCurve());
      if (ICurve* curve = ctl->GetControlCurve(0)) fillCurveLists(curve, now, red);
    }
  } else if (ICurveCtl* ctl = curveControlOf(output->GetReference(1))) {
    TUtils::debugPrintf("RGB curve found, with %i sub-curves, active is %i.\n", ctl->GetNumCurves(),
                        ctl->GetActiveCurve());
    for (int i = 0; i < ctl->GetNumCurves(); i++) {
      ICurve* curve = ctl->GetControlCurve(i);
      if (!curve) continue;
      COLORREF pen = 0;
      int width = 0, style = 0;
      curve->GetPenProperty(pen, width, style);
      // The pen colour tells which channel a curve belongs to. A COLORREF has red in the low byte,
      // then green, then blue, so 0x0000FF00 has an empty low byte and selects green. The first
      // non-zero byte wins, and a black pen matches no channel, so its curve is skipped.
      CurveLists* channel = (pen & 0xFF) ? &red : ((pen >> 8) & 0xFF) ? &green : ((pen >> 16) & 0xFF) ? &blue : nullptr;
      if (channel) fillCurveLists(curve, now, *channel);
    }
  }

  bool existed = false;
  TeskPlugin* bezier =
      newSubPlugin(plainSubName(baseName, nullptr, "_bezier").ptr(), "TexBezierCurveColor", existed, flags);
  // A curve plugin met before keeps its existing lists and input; the ones read above are not
  // attached to it.
  if (bezier && !existed) {
    setPluginRef(bezier, "input_color", texture);
    attachTexParam(bezier, red.points);
    attachTexParam(bezier, red.types);
    setInt(bezier, "out_of_range_type_r", red.outOfRange);
    if (green.points) {
      attachTexParam(bezier, green.points);
      attachTexParam(bezier, green.types);
      setInt(bezier, "out_of_range_type_g", green.outOfRange);
    }
    if (blue.points) {
      attachTexParam(bezier, blue.points);
      attachTexParam(bezier, blue.types);
      setInt(bezier, "out_of_range_type_b", blue.outOfRange);
    }
  }
  return bezier;
}

// "TexCombineFloat" of a float slot, or the "TexColorToFloat" without a texture. The last
// step writes the clamp or the result multiplier.
template <class Last>
TeskPlugin* combineFloat(const char* baseName, const char* slotName, TimeValue time, Texmap* map, float value,
                         float textureMultiplier, const NodeUpdateFlags& flags, Last last) {
  // The map is exported with the mono flag added because this slot wants a single number.
  TeskPlugin* texture = map ? exportTexmap(time, map, withMono(flags)) : nullptr;
  bool existed = false;
  if (!texture)
    return newSubPlugin(plainSubName(baseName, slotName, "_float").ptr(), "TexColorToFloat", existed, flags);
  TeskPlugin* combine =
      newSubPlugin(plainSubName(baseName, slotName, "_combine").ptr(), "TexCombineFloat", existed, flags);
  // An existing combiner is returned before any setter runs, so its value and texture link stay as
  // first written.
  if (!combine || existed) return combine;
  setFloat(combine, "value", value);
  setPluginRef(combine, "texture", texture);
  setFloat(combine, "texture_multiplier", textureMultiplier);
  // Runs after the common parameters so that the clamp or result multiplier comes last in the
  // plugin's parameter order.
  last(combine);
  return combine;
}

}  // namespace

// Forgets the bases of textures changed in place. A texture that survives this call with its
// levels applied would have them multiplied in again at the next wrap, so it belongs with the
// clearing of the textures themselves.
void clearOutputWrapperRecords() { inPlaceRecords().clear(); }

// ---- Sub-plugin names ----

TUtils::CharString plainSubName(const char* owner, const char* slot, const char* suffix) {
  // Plain concatenation without a length limit; callers pass a null slot when there is no middle
  // part. Use boundedSubName where the owner's name may be long.
  TUtils::CharString name(owner);
  name.append(slot);
  name.append(suffix);
  return name;
}

// Joins owner and suffix as plainSubName does while the result fits in the limit, and otherwise
// shortens the owner and inserts a hash. The same inputs give the same name, which lets a repeated
// export find its earlier sub-plugin.
TUtils::CharString boundedSubName(const char* owner, const char* suffix, bool noDouble, int maxLength) {
  const char* o = owner ? owner : "";
  const char* s = suffix ? suffix : "";
  // A zero or negative maxLength selects kMaxPluginName.
  const size_t max = static_cast<size_t>(maxLength > 0 ? maxLength : kMaxPluginName);
  size_t ownerLength = std::strlen(o);
  // With noDouble, an owner already ending in the suffix keeps its name, so "a_uvwgen" does not
  // become "a_uvwgen_uvwgen".
  if (noDouble && *s && endsWith(o, ownerLength, s)) s = "";
  const size_t suffixLength = std::strlen(s);
  if (ownerLength + suffixLength <= max) return plainSubName(o, nullptr, s);

  // The owner is cut; the hash of its whole name keeps sub-plugins of owners that share the
  // kept part apart, and the suffix keeps the name apart from the owner's.
  char tag[16];
  // The tag is '#' and eight hex digits, nine characters, well within the buffer. The hash covers
  // the owner before it is cut.
  std::snprintf(tag, sizeof tag, "#%08x", TUtils::hashlittle(o, ownerLength, 0));
  const size_t tagLength = std::strlen(tag);
  std::string name;
  // When suffix and tag alone would fill the limit, the name is just the shortened owner with
  // neither of them.
  if (suffixLength + tagLength >= max) {
    name.assign(o, utf8Cut(o, ownerLength, max));
  } else {
    // With a limit of 20, the suffix "_uvwgen" takes 7 bytes and the tag 9, which leaves 4 bytes
    // of the owner. utf8Cut may keep fewer so as not to split a character.
    name.assign(o, utf8Cut(o, ownerLength, max - suffixLength - tagLength));
    name += tag;
    name += s;
  }
  return TUtils::CharString(name.c_str());
}

// ---- Parameters ----

void attachTexParam(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) {
  // Null parameters are ignored. A parameter is registered even when plugin is null, so callers
  // can pass a new object straight in without checking the plugin first.
  if (!param) return;
  ParamRegistry::add(param);
  if (plugin) plugin->setParameter(param);
}

bool texTypeDeclaresParam(TeskPlugin* plugin, const char* name) {
  // Asks the plugin type's description, not the plugin's current values: a parameter can be
  // declared here while getParam still returns null because it was not set.
  TUtils::TeskParameterListDesc* desc = name ? TUtils::getParameterListDesc(plugin) : nullptr;
  return desc && desc->findParamDef(name);
}

// ---- UVW generators ----

TeskPlugin* exportUVWGen(UVGen* uvGen, const char* textureName, const NodeUpdateFlags& flags, UVWGenOptions* options,
                         int skipTiling) {
  // Picks the generator type from the slot type and then the UVW source. The result is null
  // without a UVGen or for a source that has no matching generator, and callers have to allow for
  // that.
  if (!uvGen) return nullptr;
  const TUtils::CharString name = boundedSubName(textureName, "_uvwgen", true);
  UVWGenOptions opts;
  if (options) opts = *options;
  const int slotType = uvGen->GetSlotType();
  const int source = uvGen->GetUVWSource();
  bool existed = false;

  // Slots other than texture slots get an environment mapping, whatever the source.
  if (slotType != MAPSLOT_TEXTURE) {
    TeskPlugin* gen = newSubPlugin(name.ptr(), "UVWGenEnvironment", existed, flags);
    if (!gen || existed) return gen;
    int code = source;
    if (uvGen->IsStdUVGen())
      if (StdUVGen* std = dynamic_cast<StdUVGen*>(uvGen)) code = std->GetCoordMapping(0);
    static const char* const kMappings[] = {"max_spherical", "max_cylindrical", "max_shrink_wrap", "screen"};
    // Codes 1 to 4 index the table from zero, so 4 gives "screen". Other codes leave mapping_type
    // unset.
    if (code >= 1 && code <= 4) attachTexParam(gen, new TUtils::DefStringParam("mapping_type", kMappings[code - 1], 0));
    // Tiling is forced on and skipTiling is not passed along, so the caller's choice about tiling
    // applies only to the channel generator below.
    opts.applyTiling = 1;
    setUVWGenCommonParams(gen, uvGen, opts, 0);
    return gen;
  }
  if (source == 0) {
    TeskPlugin* gen = newSubPlugin(name.ptr(), "UVWGenChannel", existed, flags);
    if (!gen || existed) return gen;
    setInt(gen, "uvw_channel", uvGen->GetMapChannel());
    setUVWGenCommonParams(gen, uvGen, opts, skipTiling);
    // The scene-wide override becomes the input of the channel generator, so its own transform and
    // tiling are still written.
    if (SceneExportState::uvwgenOverride) setPluginRef(gen, "uvwgen", SceneExportState::uvwgenOverride);
    return gen;
  }
  // Source 1 maps by the object's bounding box and source 3 by the world plane; both use forced
  // tiling as the environment does.
  if (source == 1 || source == 3) {
    TeskPlugin* gen = newSubPlugin(name.ptr(), source == 1 ? "UVWGenObjectBBox" : "UVWGenPlanarWorld", existed, flags);
    if (!gen || existed) return gen;
    opts.applyTiling = 1;
    setUVWGenCommonParams(gen, uvGen, opts, 0);
    return gen;
  }
  return nullptr;
}

void setUVWGenCommonParams(TeskPlugin* generator, UVGen* uvGen, const UVWGenOptions& options, int skipTiling) {
  if (!generator || !uvGen) return;
  // The extra matrix is written only if the options name a source for it, and it precedes
  // uvw_transform in the parameter order.
  if (options.matrixSource) {
    Matrix3 m;
    Interval valid = FOREVER;
    options.matrixSource->getTransform(m, valid);
    attachTexParam(generator, new TUtils::DefMatrixParam("uvw_matrix", keyframes::toTransform(m).m, 0));
  }
  // The transform counts as animated only under motion blur and when the generator's validity at
  // the current time is limited. It is then left to the parameter, which holds uvGen, to sample
  // it.
  const bool animated = SceneExportState::motionBlur && uvGen->Validity(hostNow()) != FOREVER;
  attachTexParam(generator,
                 new InterpolatedUVGenTransformParam("uvw_transform", uvGen, animated, options.transformOption,
                                                     identityType2TypeFunc<TUtils::Transform>()));
  // Per axis: wrap gives (crop 0, wrap 1), else mirror (0, 2), else cropped (1, 0).
  const int tiling = uvGen->GetTextureTiling();
  // Bits 1 and 2 are wrap in U and V, bits 4 and 8 mirror. A tiling of 9 (1 + 8) gives U crop 0,
  // wrap 1 and V crop 0, wrap 2; a tiling of 0 crops both axes. Wrap wins where both bits of an
  // axis are set.
  const int cropU = (tiling & 1) || (tiling & 4) ? 0 : 1;
  const int wrapU = (tiling & 1) ? 1 : (tiling & 4) ? 2 : 0;
  const int cropV = (tiling & 2) || (tiling & 8) ? 0 : 1;
  const int wrapV = (tiling & 2) ? 1 : (tiling & 8) ? 2 : 0;
  if (options.applyTiling && !skipTiling) {
    setInt(generator, "crop_u", cropU);
    setInt(generator, "wrap_u", wrapU);
    setInt(generator, "crop_v", cropV);
    setInt(generator, "wrap_v", wrapV);
    setInt(generator, "wrap_mode", 1);
  }
}

TeskPlugin* exportXYZGen(XYZGen* xyzGen, const char* textureName, const NodeUpdateFlags& flags) {
  // Builds a 3D generator from the coordinate system, with offset, angle and tiling read once at
  // the current time, so the resulting transform is fixed.
  if (!xyzGen) return nullptr;
  const TUtils::CharString name = boundedSubName(textureName, "_uvwgen", true);
  const TimeValue now = hostNow();
  const int coords = xyzGen->GetCoordSystem();
  // These defaults make an identity transform for a generator that is not a StdXYZGen.
  float offset[3] = {0, 0, 0}, tiling[3] = {1, 1, 1}, angle[3] = {0, 0, 0};
  if (StdXYZGen* std = dynamic_cast<StdXYZGen*>(xyzGen))
    for (int axis = 0; axis < 3; axis++) {
      offset[axis] = std->GetOffs(axis, now);
      tiling[axis] = std->GetScl(axis, now);
      angle[axis] = std->GetAng(axis, now);
    }
  Matrix3 m;
  m.IdentityMatrix();
  // The order matters: the offset comes first and is therefore turned by the rotations about X, Y
  // and Z that follow. The scale comes last, and FALSE keeps it from scaling the translation part.
  m.Translate(Point3(offset[0], offset[1], offset[2]));
  m.RotateX(angle[0]);
  m.RotateY(angle[1]);
  m.RotateZ(angle[2]);
  m.Scale(Point3(tiling[0], tiling[1], tiling[2]), FALSE);
  const TUtils::PreciseTransform transform(keyframes::toTransform(m));

  const char* type = coords == 0   ? "UVWGenObject"
                     : coords == 3 ? "UVWGenPlanarWorld"
                     : coords == 1 ? "UVWGenChannel"
                                   : nullptr;
  // Leaves before newSubPlugin so that an unsupported coordinate system creates no empty plugin.
  if (!type) return nullptr;
  bool existed = false;
  TeskPlugin* gen = newSubPlugin(name.ptr(), type, existed, flags);
  if (!gen) return nullptr;
  if (coords == 1) {
    setInt(gen, "uvw_channel", xyzGen->GetMapChannel());
    if (SceneExportState::uvwgenOverride) setPluginRef(gen, "uvwgen", SceneExportState::uvwgenOverride);
  }
  attachTexParam(gen, new TUtils::DefTransformParam("uvw_transform", transform, 0));
  return gen;
}

// ---- Output wrapper ----

TeskPlugin* wrapTextureOutput(TeskPlugin* texture, TextureOutput* output, const char* baseName,
                              const NodeUpdateFlags& flags, int noInPlace) {
  // There are three outcomes: the texture itself when the output changes nothing, the same texture
  // with its multipliers adjusted when its type allows that, or a "TexOutput" reading the texture.
  // Callers must use the returned plugin, not the one they passed in.
  if (!texture) return nullptr;
  if (!output) return texture;
  const TimeValue now = hostNow();
  Interval valid = FOREVER;
  // Update comes before the levels are read and narrows valid; an interval shorter than FOREVER
  // means the output is animated.
  output->Update(now, valid);
  const bool animated = SceneExportState::motionBlur && valid != FOREVER;

  const bool colorMapRGB = output->GetFlag(TEXOUT_COLOR_MAP_RGB) != 0;
  const bool colorMap = output->GetFlag(TEXOUT_COLOR_MAP) != 0;
  const int invert = output->GetFlag(TEXOUT_INVERT) ? 1 : 0;
  const int clamp = output->GetFlag(TEXOUT_CLAMP) ? 1 : 0;
  const int alphaFromRGB = output->GetFlag(TEXOUT_ALPHA_RGB) ? 1 : 0;
  // A generator that is not a StdTexoutGen supplies only its output level; the other levels keep
  // these neutral values.
  float rgbLevel = 1.0f, rgbOffset = 0.0f, outAmount = output->GetOutputLevel(now), bumpAmount = 1.0f;
  if (StdTexoutGen* std = dynamic_cast<StdTexoutGen*>(output)) {
    rgbLevel = std->GetRGBAmt(now);
    rgbOffset = std->GetRGBOff(now);
    outAmount = std->GetOutAmt(now);
    bumpAmount = std->GetBumpAmt(now);
  }
  auto near = [](float a, float b) { return std::fabs(a - b) <= kEpsilon; };

  // A neutral output needs no extra plugin. An animated one does not qualify even if its levels
  // happen to be neutral at the current time.
  if (!animated && !colorMap && !invert && !clamp && !alphaFromRGB && near(rgbLevel, 1) && near(outAmount, 1) &&
      near(bumpAmount, 1) && near(rgbOffset, 0))
    return texture;

  std::map<TeskPlugin*, InPlaceRecord>& records = inPlaceRecords();
  // What this map's own output left in the texture; another map's output over the same
  // texture (the output map) leaves it alone.
  std::map<TeskPlugin*, InPlaceRecord>::iterator own = records.find(texture);
  // A record left by another map is treated as absent, so its base values are not used for this
  // map.
  if (own != records.end() && own->second.owner != (baseName ? baseName : "")) own = records.end();
  const InPlaceRecord* record = own == records.end() ? nullptr : &own->second;

  // The texture's type must declare the three parameters written below. Clamping, curves, an RGB
  // offset and a bump amount other than 1 are not handled in place and lead to a "TexOutput".
  bool inPlace = !animated && !noInPlace && texTypeDeclaresParam(texture, "color_mult") &&
                 texTypeDeclaresParam(texture, "alpha_mult") && texTypeDeclaresParam(texture, "alpha_from_intensity") &&
                 near(bumpAmount, 1) && !clamp && !colorMap && near(rgbOffset, 0);
  if (inPlace) {
    if (TUtils::TeskPluginParameter* offset = texture->getParam("color_offset")) {
      const TUtils::AColor o = offset->getAColor(0, 0.0);
      // Compares the squared length with the tolerance: an offset of 0.002 in one channel gives
      // 0.000004 and rules out the in-place path, while 0.0005 gives 0.00000025 and counts as
      // zero.
      if (o.r * o.r + o.g * o.g + o.b * o.b + o.a * o.a > kEpsilon) inPlace = false;
    }
    // One of these already on in the texture would mix with this output's own settings. Passing
    // the record keeps the wrapper's earlier writes from counting.
    for (const char* name : {"output_clamp", "invert", "invert_alpha", "alpha_from_intensity"})
      if (intParamOn(texture, name, record)) inPlace = false;
  }

  TeskPlugin* target = texture;
  if (inPlace) {
    // The levels are applied to what the texture held before this wrapper changed it, so a
    // second meeting of the map leaves it as the first did.
    InPlaceRecord next;
    // Colour takes both levels and alpha only the output amount: an RGB level of 0.5 with an
    // amount of 0.8 multiplies colour by 0.4 and alpha by 0.8.
    const float level = rgbLevel * outAmount;
    next.colorLeft = TUtils::AColor(level, level, level, 1.0f);
    next.colorMult = multiplyAColorFromBase(texture, "color_mult", next.colorLeft, record ? record->colorMult : nullptr,
                                            record ? record->colorLeft : TUtils::AColor(),
                                            record ? record->colorBase : TUtils::AColor(), next.colorBase);
    // Up to here colorLeft carried the factor. The value is now read back from the parameter
    // because the next meeting compares it for exact equality.
    next.colorLeft = next.colorMult ? next.colorMult->getAColor(0, 0.0) : next.colorLeft;
    next.alphaMult =
        multiplyFloatFromBase(texture, "alpha_mult", outAmount, record ? record->alphaMult : nullptr,
                              record ? record->alphaLeft : 0.0f, record ? record->alphaBase : 1.0f, next.alphaBase);
    next.alphaLeft = next.alphaMult ? next.alphaMult->getFloat(0, 0.0) : outAmount;
    setInt(texture, "alpha_from_intensity", alphaFromRGB);
    setInt(texture, "invert", invert);
    setInt(texture, "invert_alpha", 0);
    // Read after the three setInt calls, since each of those attaches a new parameter and an
    // earlier pointer would no longer be the one in use.
    next.written[0] = texture->getParam("alpha_from_intensity");
    next.written[1] = texture->getParam("invert");
    next.written[2] = texture->getParam("invert_alpha");
    next.owner = baseName ? baseName : "";
    records[texture] = next;
    installTextureClearSteps();
    return texture;
  }

  // The texture was changed in place before and now gets a "TexOutput": it takes back what
  // it held, so the levels are not applied twice.
  if (record) {
    restoreInPlace(texture, *record);
    // Erasing invalidates both own and record, so this has to follow the restore, and neither is
    // used afterwards.
    records.erase(own);
  }
  bool existed = false;
  TeskPlugin* wrapper = newSubPlugin(plainSubName(baseName, nullptr, "_output").ptr(), "TexOutput", existed, flags);
  // A wrapper met before already has its input and levels, so the curve and parameters below are
  // built only once for it.
  if (!wrapper || existed) return wrapper;
  TeskPlugin* input = texture;
  if (colorMap)
    if (TeskPlugin* curve = makeColorCurve(texture, output, baseName, colorMapRGB, flags, now)) input = curve;
  target = wrapper;
  setPluginRef(target, "texmap", input);
  // With an offset the amount goes into output_mult for colour as well, so that it scales the
  // offset too. Folding it into color_mult would leave the offset at full strength.
  if (std::fabs(rgbOffset) >= kEpsilon) {
    setAColor(target, "color_mult", TUtils::AColor(rgbLevel, rgbLevel, rgbLevel, 1.0f));
    setAColor(target, "color_offset", TUtils::AColor(rgbOffset, rgbOffset, rgbOffset, 1.0f));
    setAColor(target, "output_mult", TUtils::AColor(outAmount, outAmount, outAmount, outAmount));
  } else {
    // Without an offset the two colour factors can be combined, so levels 0.5 and 0.8 become a
    // color_mult of 0.4, and output_mult carries the amount for alpha alone.
    const float level = rgbLevel * outAmount;
    setAColor(target, "color_mult", TUtils::AColor(level, level, level, 1.0f));
    setAColor(target, "output_mult", TUtils::AColor(1.0f, 1.0f, 1.0f, outAmount));
  }
  setFloat(target, "bump_amount", bumpAmount);
  setInt(target, "output_clamp", clamp);
  setInt(target, "alpha_from_intensity", alphaFromRGB);
  setInt(target, "invert", invert);
  setInt(target, "invert_alpha", 0);
  return wrapper;
}

void setOrMultiplyAColorParam(TeskPlugin* plugin, const char* name, const TUtils::AColor& value, int multiply) {
  // Multiplies a settable parameter in place, or attaches a new one holding value when multiply is
  // off, the parameter is missing or it cannot be set. Colour channels are multiplied, while alpha
  // is replaced by the given one.
  if (!plugin || !name) return;
  if (multiply) {
    TUtils::TeskPluginParameter* p = plugin->getParam(name);
    if (auto* settable = p ? TUtils::queryInterface<TUtils::TeskSettableParamInterface>(p) : nullptr) {
      const TUtils::AColor c = p->getAColor(0, 0.0);
      settable->setAColor(TUtils::AColor(c.r * value.r, c.g * value.g, c.b * value.b, value.a), 0, 0.0);
      return;
    }
  }
  attachTexParam(plugin, new TUtils::DefAColorParam(name, value, 1));
}

// The float counterpart of setOrMultiplyAColorParam: 0.5 multiplied by 0.8 leaves 0.4, and a
// missing parameter simply starts at value.
void setOrMultiplyFloatParam(TeskPlugin* plugin, const char* name, float value, int multiply) {
  if (!plugin || !name) return;
  if (multiply) {
    TUtils::TeskPluginParameter* p = plugin->getParam(name);
    if (auto* settable = p ? TUtils::queryInterface<TUtils::TeskSettableParamInterface>(p) : nullptr) {
      settable->setFloat(p->getFloat(0, 0.0) * value, 0, 0.0);
      return;
    }
  }
  attachTexParam(plugin, new TUtils::DefFloatParam(name, value, 1));
}

// ---- Combiners and converters ----

TeskPlugin* combineColorTex(const char* baseName, const char* slotName, TimeValue time, Texmap* map, const Color& color,
                            float textureMultiplier, const NodeUpdateFlags& flags, float resultMultiplier) {
  TeskPlugin* texture = nullptr;
  // A multiplier within the tolerance of zero means the map would not show, so it is not exported
  // and the slot becomes a constant colour.
  if (map && std::fabs(textureMultiplier) > kEpsilon) texture = exportTexmap(time, map, flags);
  bool existed = false;
  if (!texture) {
    TeskPlugin* constant = newSubPlugin(plainSubName(baseName, slotName, "_color").ptr(), "TexAColor", existed, flags);
    // The constant takes the result multiplier into its colour directly: 0.5 with a multiplier of
    // 2 is stored as 1.
    if (constant && !existed) setColor(constant, "texture", color * resultMultiplier);
    return constant;
  }
  TeskPlugin* combine =
      newSubPlugin(plainSubName(baseName, slotName, "_combine").ptr(), "TexCombineColor", existed, flags);
  if (!combine || existed) return combine;
  setColor(combine, "color", color);
  setPluginRef(combine, "texture", texture);
  setFloat(combine, "texture_multiplier", textureMultiplier);
  // Written only when it differs from 1, which keeps the parameter list short for the usual case.
  if (resultMultiplier != 1.0f) setFloat(combine, "result_multiplier", resultMultiplier);
  return combine;
}

TeskPlugin* combineFloatTex(const char* baseName, const char* slotName, TimeValue time, Texmap* map, float value,
                            float textureMultiplier, const NodeUpdateFlags& flags, int clamp) {
  return combineFloat(baseName, slotName, time, map, value, textureMultiplier, flags, [clamp](TeskPlugin* combine) {
    // A zero clamp writes nothing, so texture_clamp appears only when asked for.
    if (clamp) setInt(combine, "texture_clamp", clamp);
  });
}

TeskPlugin* combineFloatTexWithResult(const char* baseName, const char* slotName, TimeValue time,
                                      const NodeUpdateFlags& flags, Texmap* map, float value, float textureMultiplier,
                                      int clamp, float resultMultiplier) {
  return combineFloat(baseName, slotName, time, map, value, textureMultiplier, flags,
                      [clamp, resultMultiplier](TeskPlugin* combine) {
                        // The clamp takes precedence: with it on, resultMultiplier is not written
                        // at all.
                        if (clamp)
                          setInt(combine, "texture_clamp", clamp);
                        else
                          setFloat(combine, "result_multiplier", resultMultiplier);
                      });
}

TeskPlugin* invertTexture(TexExportContext* ctx) {
  if (!ctx) return nullptr;
  // A new context carries over the time, map, flags, name suffix and UVW options but leaves other
  // fields, such as pluginName, at their defaults.
  TexExportContext sub;
  sub.time = ctx->time;
  sub.texmap = ctx->texmap;
  sub.flags = ctx->flags;
  sub.nameSuffix = ctx->nameSuffix;
  sub.uvwOptions = ctx->uvwOptions;
  TeskPlugin* texture = exportTexmapDispatch(&sub);
  if (!texture) return nullptr;
  bool existed = false;
  TeskPlugin* inverter =
      newSubPlugin(boundedSubName(texture->getPluginName(), "_invert").ptr(), "TexInvert", existed, ctx->flags);
  if (!inverter || existed) return inverter;
  setPluginRef(inverter, "texture", texture);
  // Alpha passes through as it is; only the colour is inverted.
  setInt(inverter, "invert_alpha", 0);
  return inverter;
}

TeskPlugin* makeCombinedColorTex(TexExportContext* ctx, const Color& color, int useTexture, float multiplier,
                                 const char* slotName, int invert) {
  if (!ctx) return nullptr;
  bool existed = false;
  // The combiner is made before its texture, so if it already exists the map is not dispatched
  // again.
  TeskPlugin* combine =
      newSubPlugin(plainSubName(ctx->pluginName, slotName, "_combined").ptr(), "TexCombineColor", existed, ctx->flags);
  if (!combine || existed) return combine;
  setColor(combine, "color", color);
  if (!ctx->texmap || !useTexture) {
    // With no map, or with the map switched off, a null texture and a multiplier of 0 leave the
    // plain colour.
    setPluginRef(combine, "texture", nullptr);
    setFloat(combine, "texture_multiplier", 0.0f);
    return combine;
  }
  TeskPlugin* texture = nullptr;
  if (invert) {
    // The inverted path passes on just the time, map and flags, whereas the direct path hands over
    // ctx itself with its suffix and UVW options.
    TexExportContext fresh;
    fresh.time = ctx->time;
    fresh.texmap = ctx->texmap;
    fresh.flags = ctx->flags;
    texture = invertTexture(&fresh);
  } else {
    texture = exportTexmapDispatch(ctx);
  }
  // If the map gives no texture, the combiner keeps its colour and has no texture parameters set.
  if (!texture) return combine;
  setPluginRef(combine, "texture", texture);
  setFloat(combine, "texture_multiplier", multiplier);
  return combine;
}

void setMonoTexParamFromPBlock2(TeskPlugin* owner, const char* name, ParamID amountId, ParamID mapId,
                                IParamBlock2* block, TimeValue time, const NodeUpdateFlags& flags, int percent) {
  // Writes a map-or-amount slot: a plain float when the map gives no texture, otherwise a link to
  // a "ColorTextureToMono" holding both the texture and the amount.
  if (!owner || !name || !block) return;
  TeskPlugin* texture = exportTexmap(time, block->GetTexmap(mapId, time, 0), withMono(flags));
  float amount = block->GetFloat(amountId, time, 0);
  // With percent set, a stored 50 becomes 0.5 on either path.
  if (percent) amount *= 0.01f;
  if (!texture) {
    attachTexParam(owner, new TUtils::DefFloatParam(name, amount, 1));
    return;
  }
  bool existed = false;
  TeskPlugin* mono =
      newSubPlugin(plainSubName(owner->getPluginName(), name, "_combine").ptr(), "ColorTextureToMono", existed, flags);
  if (!mono || existed) return;
  setPluginRef(mono, "color_texture", texture);
  setFloat(mono, "value", amount);
  attachTexParam(owner, new TUtils::DefPluginParam(name, mono, nullptr, 1));
}

// ---- Parameter-block adders ----

void setIntParamFromPBlock2(TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block, TimeValue time) {
  // Like the adders below, it reads the value once at the given time and does nothing without a
  // block, so the parameter is then left unset.
  if (block) attachTexParam(plugin, new TUtils::DefIntParam(name, block->GetInt(id, time, 0), 1));
}

void setFloatParamFromPBlock2(TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block, TimeValue time) {
  if (block) attachTexParam(plugin, new TUtils::DefFloatParam(name, block->GetFloat(id, time, 0), 1));
}

void setPercentParamFromPBlock2(TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block, TimeValue time) {
  // Turns a stored percentage into a fraction, so 35 is written as 0.35.
  if (block) attachTexParam(plugin, new TUtils::DefFloatParam(name, block->GetFloat(id, time, 0) * 0.01f, 1));
}

void setIntPercentParamFromPBlock2(TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                                   TimeValue time) {
  if (block)
    attachTexParam(plugin, new TUtils::DefFloatParam(name, static_cast<float>(block->GetInt(id, time, 0)) * 0.01f, 1));
}

void setColorParamFromPBlock2(TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block, TimeValue time) {
  if (!block) return;
  const Color c = block->GetColor(id, time, 0);
  attachTexParam(plugin, new TUtils::DefColorParam(name, TUtils::Color(c.r, c.g, c.b), 1));
}

void setStringParamFromPBlock2(IParamBlock2* block, ParamID id, TimeValue time, int tabIndex, const char* name,
                               TeskPlugin* plugin, int emptyWhenMissing) {
  if (!block) return;
  const MCHAR* text = block->GetStr(id, time, tabIndex);
  if (!text) {
    // A missing string either becomes an empty parameter or leaves the plugin's parameter unset,
    // as the caller chooses.
    if (emptyWhenMissing) attachTexParam(plugin, new TUtils::DefStringParam(name, "", 1));
    return;
  }
  const TUtils::CharString utf8(text);
  attachTexParam(plugin, new TUtils::DefStringParam(name, utf8.ptr() ? utf8.ptr() : "", 1));
}

// ---- Animation tests ----

int isPBlock2ColorAnimated(IParamBlock2* block, ParamID id, TimeValue time, int check) {
  // A zero check switches the test off and reports "not animated" without evaluating the block.
  if (!check || !block) return 0;
  Interval valid = FOREVER;
  Color c;
  // GetValue narrows valid from FOREVER to the span where the value holds; the colour itself is
  // not used. Keys on the parameter therefore show up as a limited interval.
  block->GetValue(id, time, c, valid, 0);
  return valid != FOREVER ? 1 : 0;
}

// The same validity test as for colours, using the float form of GetValue.
int isPBlock2FloatAnimated(IParamBlock2* block, ParamID id, TimeValue time, int check) {
  if (!check || !block) return 0;
  Interval valid = FOREVER;
  float f = 0.0f;
  block->GetValue(id, time, f, valid, 0);
  return valid != FOREVER ? 1 : 0;
}

// ---- Paths ----

void stripFolder(char* path) {
  // Cuts the path down to its file name in the caller's buffer. Both separators count, so
  // "maps\wood/oak.png" becomes "oak.png", and a path ending in a separator becomes empty.
  if (!path) return;
  char* last = nullptr;
  for (char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') last = p;
  // The ranges overlap, hence memmove, and the extra byte carries the terminator along.
  if (last) std::memmove(path, last + 1, std::strlen(last + 1) + 1);
}
