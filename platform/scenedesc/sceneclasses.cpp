// Classes of scene descriptions.
#include "platform/scenedesc/sceneclasses.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>

#include "platform/maxsdk/rendererlights.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "platform/maxsdk/environmentmaps.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/rendererelements.h"
#include "platform/maxsdk/pipelinemaps.h"
#include "platform/maxsdk/shaderclasses.h"
#include "platform/scenedesc/primitives.h"

namespace scenedesc {

namespace {

// Turns the class part of a scene description into host classes and objects. Fixed tables map
// names to super classes, known classes and parameter types; ReadDeclaredClasses adds the classes
// a file declares, with their parameter blocks. ReadClass resolves an object definition to a
// ClassRef, by name through FindClassByName or by ids, and CreateObject makes the object from it
// and attaches declared blocks it lacks. Declared classes must therefore be read before the
// definitions that name them, and their map must outlive each ClassRef, which points into it.
// Block descriptions are shared by the whole process through a cache under a lock.
#define DUMMY_HELPER_CLASS_ID Class_ID(0x876234, 0)

struct SuperName {
  const char* name;
  SClass_ID sid;
};
// Searched from the top in both directions, by SuperClassByName and SuperClassName, and listed in
// the error for an unknown name. Matching is exact and case-sensitive.
const SuperName kSupers[] = {
    {"geometry", GEOMOBJECT_CLASS_ID},
    {"shape", SHAPE_CLASS_ID},
    {"helper", HELPER_CLASS_ID},
    {"camera", CAMERA_CLASS_ID},
    {"light", LIGHT_CLASS_ID},
    {"system", SYSTEM_CLASS_ID},
    {"material", MATERIAL_CLASS_ID},
    {"texmap", TEXMAP_CLASS_ID},
    {"uvgen", UVGEN_CLASS_ID},
    {"xyzgen", XYZGEN_CLASS_ID},
    {"texoutput", TEXOUTPUT_CLASS_ID},
    {"renderer", RENDERER_CLASS_ID},
    {"renderElement", RENDER_ELEMENT_CLASS_ID},
    {"atmospheric", ATMOSPHERIC_CLASS_ID},
    {"shadow", SHADOW_TYPE_CLASS_ID},
    {"filter", FILTER_KERNEL_CLASS_ID},
    {"modifier", OSM_CLASS_ID},
    {"spaceWarpModifier", WSM_CLASS_ID},
    {"customAttribute", CUST_ATTRIB_CLASS_ID},
    {"referenceTarget", REF_TARGET_CLASS_ID},
};

}  // namespace

// Names of the host's and the renderer family's classes, unique across super classes (the same
// Class_ID appears in several super classes: the checker map and the multi-material are both
// (0x200, 0)).
const std::vector<KnownClass>& KnownClasses() {
  // Built once, on the first call, and kept for the life of the process, so the returned reference
  // stays valid. FindClassByName takes the first row whose name matches, so a second row with the
  // same name would never be reached.
  static const std::vector<KnownClass> table = {
      // Geometry and helpers.
      {"Box", GEOMOBJECT_CLASS_ID, BOX_CLASS_ID},
      {"Sphere", GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID},
      {"Cylinder", GEOMOBJECT_CLASS_ID, CYLINDER_CLASS_ID},
      {"Plane", GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID},
      {"Editable Mesh", GEOMOBJECT_CLASS_ID, triObjectClassID},
      {"Editable Poly", GEOMOBJECT_CLASS_ID, EDITABLE_POLY_CLASS_ID},
      {"Infinite Plane", GEOMOBJECT_CLASS_ID, INFINITE_PLANE_CLASS_ID},
      {"Mesh Proxy", GEOMOBJECT_CLASS_ID, MESH_PROXY_CLASS_ID},
      {"Fur", GEOMOBJECT_CLASS_ID, FUR_CLASS_ID},
      {"Render Mesh Object", GEOMOBJECT_CLASS_ID, RENDER_MESH_OBJECT_CLASS_ID},
      {"Scene Reference", GEOMOBJECT_CLASS_ID, SCENE_REFERENCE_CLASS_ID},
      {"Clipper", GEOMOBJECT_CLASS_ID, CLIPPER_CLASS_ID},
      {"XRef Object", GEOMOBJECT_CLASS_ID, XREF_BASE_OBJECT_CLASS_ID},
      {"Pass Through Object", GEOMOBJECT_CLASS_ID, PASS_THROUGH_OBJECT_CLASS_ID},
      {"Dummy", HELPER_CLASS_ID, DUMMY_HELPER_CLASS_ID},
      {"Sphere Gizmo", HELPER_CLASS_ID, SPHERE_GIZMO_CLASS_ID},
      {"Cylinder Gizmo", HELPER_CLASS_ID, CYLINDER_GIZMO_CLASS_ID},
      {"Box Gizmo", HELPER_CLASS_ID, BOX_GIZMO_CLASS_ID},
      {"Stereo Helper", HELPER_CLASS_ID, STEREO_HELPER_CLASS_ID},
      // Cameras and lights.
      {"Free Camera", CAMERA_CLASS_ID, Class_ID(SIMPLE_CAM_CLASS_ID, 0)},
      {"Target Camera", CAMERA_CLASS_ID, Class_ID(LOOKAT_CAM_CLASS_ID, 0)},
      {"Physical Camera", CAMERA_CLASS_ID, PHYSICAL_CAMERA_CLASS_ID},
      {"Tesk Physical Camera", CAMERA_CLASS_ID, PHYSICAL_CAMERA_TK_CLASS_ID},
      {"Dome Camera", CAMERA_CLASS_ID, DOME_CAMERA_CLASS_ID},
      {"Omni", LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0)},
      {"Target Spot", LIGHT_CLASS_ID, Class_ID(SPOT_LIGHT_CLASS_ID, 0)},
      {"Directional", LIGHT_CLASS_ID, Class_ID(DIR_LIGHT_CLASS_ID, 0)},
      {"Free Spot", LIGHT_CLASS_ID, Class_ID(FSPOT_LIGHT_CLASS_ID, 0)},
      {"Target Direct", LIGHT_CLASS_ID, Class_ID(TDIR_LIGHT_CLASS_ID, 0)},
      {"Free Photometric Light", LIGHT_CLASS_ID, PHOTOMETRIC_FREE_LIGHT_CLASS_ID},
      {"Target Photometric Light", LIGHT_CLASS_ID, PHOTOMETRIC_TARGET_LIGHT_CLASS_ID},
      {"Sun Light", LIGHT_CLASS_ID, SUN_LIGHT_CLASS_ID},
      {"Shadow Map", SHADOW_TYPE_CLASS_ID, SHADOW_MAP_CLASS_ID},
      {"Renderer Shadow", SHADOW_TYPE_CLASS_ID, RENDERER_SHADOW_CLASS_ID},
      // Materials.
      {"Standard", MATERIAL_CLASS_ID, STD2_MTL_CLASS_ID},
      {"Standard (Legacy)", MATERIAL_CLASS_ID, STD_MTL_CLASS_ID},
      {"Multi/Sub-Object", MATERIAL_CLASS_ID, MULTI_MTL_CLASS_ID},
      {"Double Sided", MATERIAL_CLASS_ID, TWO_SIDED_MTL_CLASS_ID},
      {"Blend", MATERIAL_CLASS_ID, BLEND_MTL_CLASS_ID},
      {"Two-Way Switch", MATERIAL_CLASS_ID, TWO_WAY_SWITCH_MTL_CLASS_ID},
      {"Shellac", MATERIAL_CLASS_ID, SHELLAC_MTL_CLASS_ID},
      {"Indexed Multi/Sub-Object", MATERIAL_CLASS_ID, INDEXED_MULTI_MTL_CLASS_ID},
      {"Index Select", MATERIAL_CLASS_ID, INDEX_SELECT_MTL_CLASS_ID},
      {"Pass Through Material", MATERIAL_CLASS_ID, PASS_THROUGH_MTL_CLASS_ID},
      {"Diffuse Reflection Refraction", MATERIAL_CLASS_ID, DRR_MTL_CLASS_ID},
      {"Light Material", MATERIAL_CLASS_ID, LIGHT_MTL_CLASS_ID},
      {"Renderer Material", MATERIAL_CLASS_ID, RENDERER_MTL_CLASS_ID},
      {"Coat Blend", MATERIAL_CLASS_ID, COAT_BLEND_MTL_CLASS_ID},
      {"Material Wrapper", MATERIAL_CLASS_ID, MTL_WRAPPER_CLASS_ID},
      {"Material File", MATERIAL_CLASS_ID, MTL_FILE_MTL_CLASS_ID},
      {"Renderer Two Sided", MATERIAL_CLASS_ID, RENDERER_TWO_SIDED_MTL_CLASS_ID},
      {"Override Material", MATERIAL_CLASS_ID, OVERRIDE_MTL_CLASS_ID},
      {"Bump Material", MATERIAL_CLASS_ID, BUMP_MTL_CLASS_ID},
      {"Hair Material", MATERIAL_CLASS_ID, HAIR_MTL_CLASS_ID},
      {"Car Paint", MATERIAL_CLASS_ID, CAR_PAINT_MTL_CLASS_ID},
      {"Flakes", MATERIAL_CLASS_ID, FLAKES_MTL_CLASS_ID},
      {"Stochastic Flakes", MATERIAL_CLASS_ID, STOCHASTIC_FLAKES_MTL_CLASS_ID},
      {"AlSurface", MATERIAL_CLASS_ID, ALSURFACE_MTL_CLASS_ID},
      {"Point Particle", MATERIAL_CLASS_ID, POINT_PARTICLE_MTL_CLASS_ID},
      {"Scanned Material", MATERIAL_CLASS_ID, SCANNED_MTL_CLASS_ID},
      {"SSS Material", MATERIAL_CLASS_ID, SSS_MTL_CLASS_ID},
      {"Skin Material", MATERIAL_CLASS_ID, SKIN_MTL_CLASS_ID},
      {"Top/Bottom", MATERIAL_CLASS_ID, TOP_BOTTOM_MTL_CLASS_ID},
      // Maps and their helpers.
      {"Bitmap", TEXMAP_CLASS_ID, BMTEX_CLASS_ID},
      {"Checker", TEXMAP_CLASS_ID, CHECKER_CLASS_ID},
      {"Marble", TEXMAP_CLASS_ID, MARBLE_CLASS_ID},
      {"Falloff", TEXMAP_CLASS_ID, FALLOFF_CLASS_ID},
      {"Mix", TEXMAP_CLASS_ID, MIX_CLASS_ID},
      {"Noise", TEXMAP_CLASS_ID, NOISE_CLASS_ID},
      {"Gradient", TEXMAP_CLASS_ID, GRADIENT_CLASS_ID},
      {"Gradient Ramp", TEXMAP_CLASS_ID, GRADIENT_RAMP_CLASS_ID},
      {"Composite", TEXMAP_CLASS_ID, COMPOSITE_CLASS_ID},
      {"Mask", TEXMAP_CLASS_ID, MASK_CLASS_ID},
      {"RGB Tint", TEXMAP_CLASS_ID, RGB_TINT_CLASS_ID},
      {"RGB Multiply", TEXMAP_CLASS_ID, RGB_MULTIPLY_CLASS_ID},
      {"Output", TEXMAP_CLASS_ID, OUTPUT_MAP_CLASS_ID},
      {"Vertex Color", TEXMAP_CLASS_ID, VERTEX_COLOR_CLASS_ID},
      {"Normal Bump", TEXMAP_CLASS_ID, NORMAL_BUMP_CLASS_ID},
      {"Camera Map Per Pixel", TEXMAP_CLASS_ID, CAMERA_MAP_CLASS_ID},
      {"Renderer Normal Map", TEXMAP_CLASS_ID, TK_NORMAL_MAP_CLASS_ID},
      {"Renderer Bump Map", TEXMAP_CLASS_ID, TK_BUMP_MAP_CLASS_ID},
      {"Multi Texture", TEXMAP_CLASS_ID, TK_MULTI_TEX_CLASS_ID},
      {"Tri-Planar", TEXMAP_CLASS_ID, TK_TRIPLANAR_CLASS_ID},
      {"User Color", TEXMAP_CLASS_ID, TK_USER_COLOR_CLASS_ID},
      {"User Scalar", TEXMAP_CLASS_ID, TK_USER_SCALAR_CLASS_ID},
      {"Hair Info", TEXMAP_CLASS_ID, TK_HAIR_INFO_CLASS_ID},
      {"Curvature", TEXMAP_CLASS_ID, TK_CURVATURE_CLASS_ID},
      {"Edges", TEXMAP_CLASS_ID, TK_EDGES_CLASS_ID},
      {"Composite Texture", TEXMAP_CLASS_ID, TK_COMP_TEX_CLASS_ID},
      {"Color Texture", TEXMAP_CLASS_ID, TK_COLOR_TEX_CLASS_ID},
      {"Cellular", TEXMAP_CLASS_ID, CELLULAR_CLASS_ID},
      {"Smoke", TEXMAP_CLASS_ID, SMOKE_CLASS_ID},
      {"Speckle", TEXMAP_CLASS_ID, SPECKLE_CLASS_ID},
      {"Splat", TEXMAP_CLASS_ID, SPLAT_CLASS_ID},
      {"Stucco", TEXMAP_CLASS_ID, STUCCO_CLASS_ID},
      {"Tiles", TEXMAP_CLASS_ID, TILES_CLASS_ID},
      {"Swirl", TEXMAP_CLASS_ID, SWIRL_CLASS_ID},
      {"Color Correction", TEXMAP_CLASS_ID, COLOR_CORRECTION_CLASS_ID},
      {"Color Correct", TEXMAP_CLASS_ID, COLORCORRECT_MAP_CLASS_ID},
      {"Sky Texture", TEXMAP_CLASS_ID, SKY_TEXTURE_CLASS_ID},
      {"Flip Offset Bitmap", TEXMAP_CLASS_ID, FLIP_OFFSET_BITMAP_CLASS_ID},
      {"Particle Diffuse", TEXMAP_CLASS_ID, PARTICLE_DIFFUSE_CLASS_ID},
      {"Gamma", TEXMAP_CLASS_ID, GAMMA_MAP_CLASS_ID},
      {"Forest Color", TEXMAP_CLASS_ID, FOREST_COLOR_CLASS_ID},
      {"Bercon Noise", TEXMAP_CLASS_ID, BERCON_NOISE_CLASS_ID},
      {"Bercon Wood", TEXMAP_CLASS_ID, BERCON_WOOD_CLASS_ID},
      {"Bercon Tile", TEXMAP_CLASS_ID, BERCON_TILE_CLASS_ID},
      {"Bercon Gradient", TEXMAP_CLASS_ID, BERCON_GRADIENT_CLASS_ID},
      {"Bercon Distortion", TEXMAP_CLASS_ID, BERCON_DISTORTION_CLASS_ID},
      {"UVGen", UVGEN_CLASS_ID, STD_UVGEN_CLASS_ID},
      {"XYZGen", XYZGEN_CLASS_ID, STD_XYZGEN_CLASS_ID},
      {"Texture Output", TEXOUTPUT_CLASS_ID, STD_TEXOUT_CLASS_ID},
      {"Curve Control", REF_TARGET_CLASS_ID, CURVE_CONTROL_CLASS_ID},
      // Renderers, render elements, effects, modifiers and attributes.
      {"Tesk", RENDERER_CLASS_ID, PRODUCTION_RENDERER_CLASS_ID},
      {"Tesk Jx", RENDERER_CLASS_ID, INTERACTIVE_RENDERER_CLASS_ID},
      {"Scanline", RENDERER_CLASS_ID, SCANLINE_RENDERER_CLASS_ID},
      {"Alpha", RENDER_ELEMENT_CLASS_ID, ALPHA_ELEMENT_CLASS_ID},
      {"Velocity", RENDER_ELEMENT_CLASS_ID, VELOCITY_ELEMENT_CLASS_ID},
      {"Material Select", RENDER_ELEMENT_CLASS_ID, MTL_SELECT_ELEMENT_CLASS_ID},
      {"Environment Fog", ATMOSPHERIC_CLASS_ID, ENV_FOG_CLASS_ID},
      {"Aerial Perspective", ATMOSPHERIC_CLASS_ID, AERIAL_PERSPECTIVE_CLASS_ID},
      {"Toon", ATMOSPHERIC_CLASS_ID, TOON_EFFECT_CLASS_ID},
      {"Displacement", OSM_CLASS_ID, DISPLACEMENT_MOD_CLASS_ID},
      {"Object Properties", CUST_ATTRIB_CLASS_ID, OBJECT_PROPERTIES_CA_CLASS_ID},
      // The renderer's own lights (the sun is "Sun Light" above).
      {"Tesk Light", LIGHT_CLASS_ID, TK_AREA_LIGHT_CLASS_ID},
      {"Tesk Ambient Light", LIGHT_CLASS_ID, TK_AMBIENT_LIGHT_CLASS_ID},
      {"Tesk IES Light", LIGHT_CLASS_ID, TK_IES_LIGHT_CLASS_ID},
      // The renderer's maps whose settings name scene nodes.
      {"Dirt", TEXMAP_CLASS_ID, TK_DIRT_CLASS_ID},
      {"Distance Texture", TEXMAP_CLASS_ID, TK_DISTANCE_TEX_CLASS_ID},
      // The renderer's shader materials and maps, colour-pipeline maps and Ptex map.
      {"OSL Material", MATERIAL_CLASS_ID, TK_OSL_MTL_CLASS_ID},
      {"GLSL Material", MATERIAL_CLASS_ID, TK_GLSL_MTL_CLASS_ID},
      {"MDL Material", MATERIAL_CLASS_ID, TK_MDL_MTL_CLASS_ID},
      {"OSL Map", TEXMAP_CLASS_ID, TK_OSL_TEX_CLASS_ID},
      {"GLSL Map", TEXMAP_CLASS_ID, TK_GLSL_TEX_CLASS_ID},
      {"LUT", TEXMAP_CLASS_ID, TK_LUT_TEX_CLASS_ID},
      {"ICC", TEXMAP_CLASS_ID, TK_ICC_TEX_CLASS_ID},
      {"OCIO", TEXMAP_CLASS_ID, TK_OCIO_TEX_CLASS_ID},
      {"Ptex", TEXMAP_CLASS_ID, TK_PTEX_TEX_CLASS_ID},
      {"HDRI Map", TEXMAP_CLASS_ID, TK_HDRI_MAP_CLASS_ID},
      {"Soft Box", TEXMAP_CLASS_ID, TK_SOFTBOX_CLASS_ID},
  };
  return table;
}

namespace {

// Joins super class names for an error message: two give "material or texmap", three give
// "geometry, helper or light". The last separator is " or ", the ones before it are commas.
std::string allowedNames(const std::vector<SClass_ID>& allowed) {
  std::string s;
  for (size_t i = 0; i < allowed.size(); ++i)
    s += (i == 0 ? "" : (i + 1 == allowed.size() ? " or " : ", ")) + SuperClassName(allowed[i]);
  return s;
}

// An empty list means that every super class is accepted, not that none is.
bool isAllowed(SClass_ID sid, const std::vector<SClass_ID>& allowed) {
  if (allowed.empty()) return true;
  for (SClass_ID a : allowed)
    if (a == sid) return true;
  return false;
}

// Parameter types of declared blocks.
struct TypeName {
  const char* name;
  ParamType2 type;
};
// Read by name when a block is declared and by type in ParamTypeName. A type added here also needs
// a case in readDefault if it may have a default; mtl, texmap, node, reftarg and matrix3 have
// none.
const TypeName kTypes[] = {
    {"float", TYPE_FLOAT},
    {"int", TYPE_INT},
    {"bool", TYPE_BOOL},
    {"rgba", TYPE_RGBA},
    {"frgba", TYPE_FRGBA},
    {"point3", TYPE_POINT3},
    {"point4", TYPE_POINT4},
    {"point2", TYPE_POINT2},
    {"angle", TYPE_ANGLE},
    {"world", TYPE_WORLD},
    {"percent", TYPE_PCNT_FRAC},
    {"string", TYPE_STRING},
    {"filename", TYPE_FILENAME},
    {"mtl", TYPE_MTL},
    {"texmap", TYPE_TEXMAP},
    {"node", TYPE_INODE},
    {"reftarg", TYPE_REFTARG},
    {"matrix3", TYPE_MATRIX3},
    {"time", TYPE_TIMEVALUE},
    {"index", TYPE_INDEX},
    {"radiobtn", TYPE_RADIOBTN_INDEX},
    {"colorChannel", TYPE_COLOR_CHANNEL},
};

// Stores a declared default in the form its type calls for. readBlockDesc runs this twice for each
// default, first on a throwaway description, so it must do nothing beyond filling def.
void readDefault(ParamDef& def, const Cursor& v) {
  int base = base_type(def.type);
  // Defaults keep an integer view of the value: a float beyond the 32-bit range has none.
  auto within = [&](const Cursor& c) {
    // A std::function, because the check calls itself for the elements of arrays: each component
    // of a colour or point is tested too. The limit is 2 to the power 31, and -2147483648 itself
    // is refused as well, since the comparison is on the magnitude.
    std::function<void(const Cursor&)> check = [&](const Cursor& x) {
      if (x.IsArray())
        x.ForEachElement([&](size_t, const Cursor& e) { check(e); });
      else if (x.IsNumber() && std::fabs(x.Number()) >= 2147483648.0)
        x.Expected("a number of magnitude below 2147483648");
    };
    check(c);
  };
  // Must run before the switch, as Default derives the integer view while it stores the value.
  within(v);
  switch (base) {
    case TYPE_INT:
    case TYPE_INDEX:
    case TYPE_RADIOBTN_INDEX:
    // A time default is stored as the integer given, with no conversion from frames.
    case TYPE_TIMEVALUE: def.Default(v.Int()); break;
    case TYPE_BOOL: def.Default(v.Flag() ? 1 : 0); break;
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_PCNT_FRAC:
    case TYPE_COLOR_CHANNEL: def.Default(v.Float()); break;
    // Files give angles in degrees and the parameter holds radians: 90 becomes about 1.5708.
    case TYPE_ANGLE: def.Default(v.Float() * 3.14159265358979f / 180.0f); break;
    case TYPE_RGBA: def.Default(v.ReadColor()); break;
    case TYPE_FRGBA: def.Default(v.ReadAColor()); break;
    case TYPE_POINT3: def.Default(v.ReadPoint3()); break;
    case TYPE_POINT4: def.Default(v.ReadPoint4()); break;
    case TYPE_POINT2: {
      Point2 p = v.ReadPoint2();
      // The two components go straight into the first two floats of the default.
      def.def.f[0] = p.x;
      def.def.f[1] = p.y;
      break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
      MSTR s = MSTR::FromUTF8(v.String());
      def.Default(s.data());
      break;
    }
    // Reached by types that refer to objects or nodes and by matrix3.
    default: v.Fail("a parameter of this type takes no default");
  }
}

// Turns one block declaration into a parameter block description, or hands back the one made
// earlier from the same declaration. The steps are ordered so that errors come first: keys and
// ids, then all parameters, then the defaults on a probe, and only then the lasting description.
ParamBlockDesc2* readBlockDesc(const Cursor& b) {
  b.AllowKeys({"id", "name", "params"});
  // The range is that of a signed 16-bit id, so the cast to BlockID loses nothing.
  BlockID id = BlockID(b.Member("id").Integer(0, 32767));
  // Without a name, block 3 is called "block3".
  std::string name = b.Find("name") ? b.Member("name").String() : "block" + std::to_string(id);
  Cursor params = b.Member("params");
  params.RequireArray("an array of parameter definitions");
  // The same declaration text gives the same description, so loading a file twice shares them.
  static std::mutex lock;
  static std::map<std::string, ParamBlockDesc2*> cache;
  // The key is the parsed JSON written out again, so spacing in the file makes no difference,
  // while a change of any id, name, type or default gives another description. Two classes with
  // equal block declarations share one.
  std::string key = b.json().dump();
  {
    // The lock covers just the lookup and is given back before the parameters are read.
    std::lock_guard<std::mutex> hold(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Read everything before making the description: a bad definition leaves nothing behind.
  struct Def {
    ParamID id;
    std::string name;
    ParamType2 type;
    int flags;
    int tab;
    // Kept as a cursor instead of a value, so that readDefault can read it by type later and
    // report errors at its place in the file.
    std::optional<Cursor> deflt;
  };
  std::vector<Def> defs;
  params.ForEachElement([&](size_t, const Cursor& p) {
    p.AllowKeys({"id", "name", "type", "default", "tab", "animatable"});
    Def d;
    d.id = ParamID(p.Member("id").Integer(0, 32767));
    // A quadratic search over the parameters read so far; the error points at the second use of
    // the id.
    for (const Def& o : defs)
      if (o.id == d.id) p.Member("id").Expected("a parameter id not used before in the block");
    d.name = p.Member("name").NonEmptyString();
    Cursor t = p.Member("type");
    std::string tn = t.String();
    bool found = false;
    for (const TypeName& n : kTypes)
      if (tn == n.name) {
        d.type = n.type;
        found = true;
      }
    // Expected must not return here: d.type has no value when no name matched.
    if (!found) {
      std::string list;
      for (const TypeName& n : kTypes) list += (list.empty() ? "" : ", ") + std::string(n.name);
      t.Expected("a parameter type (" + list + ")");
    }
    // -1 marks a plain parameter. It differs from "tab": 0, which declares a table that starts
    // empty.
    d.tab = -1;
    if (auto tab = p.Find("tab")) {
      d.tab = int(tab->Integer(0, 100000));
      // The table flag is added to the element type, so a float table is still read as float once
      // base_type has taken the flag off.
      d.type = ParamType2(d.type | TYPE_TAB);
    }
    // A missing "animatable" and one set to false both give no flag.
    d.flags = p.Find("animatable") && p.Member("animatable").Bool() ? P_ANIMATABLE : 0;
    d.deflt = p.Find("default");
    defs.push_back(d);
  });
  // A rehearsal on a local description: a default of the wrong kind fails here, where the probe is
  // simply destroyed, before NewHostBlockDesc has made anything. Table sizes are left out because
  // they were already checked when read.
  ParamBlockDesc2 probe(id, MSTR::FromUTF8(name).data(), 0, nullptr, 0);
  for (const Def& d : defs) {
    ParamDef& pd = probe.AddParam(d.id, MSTR::FromUTF8(d.name).data(), d.type, d.flags);
    if (d.deflt) readDefault(pd, *d.deflt);
  }
  // From here on the input is known to be good, so this loop repeats the probe's calls without
  // expecting an error.
  ParamBlockDesc2* desc = NewHostBlockDesc(id, MSTR::FromUTF8(name).data());
  for (const Def& d : defs) {
    ParamDef& pd = desc->AddParam(d.id, MSTR::FromUTF8(d.name).data(), d.type, d.flags);
    if (d.deflt) readDefault(pd, *d.deflt);
    if (d.tab >= 0) pd.TabSize(d.tab);
  }
  std::lock_guard<std::mutex> hold(lock);
  // Stored once complete, so a lookup cannot return a half-filled description. Entries are not
  // removed here, since DeclaredClass keeps plain pointers to them.
  cache[key] = desc;
  return desc;
}

// A super class by name, number or "0x..." word.
SClass_ID readSuperClass(const Cursor& c) {
  SClass_ID sid = 0;
  // Names are tried first. "light" gives its id from the table, "0x10" is no name and goes on to
  // Word, a misspelt name gets the list of valid ones, and a JSON number goes straight to Word.
  if (c.IsString() && SuperClassByName(c.String(), sid)) return sid;
  if (c.IsString() && c.String().rfind("0x", 0) != 0) {
    std::string list;
    for (const SuperName& s : kSupers) list += (list.empty() ? "" : ", ") + std::string(s.name);
    c.Expected("a super class name (" + list + ") or number");
  }
  return c.Word();
}

}  // namespace

// Expects the type without its table flag, since the comparison is exact; a type not in the table
// comes out as its number, such as "type 99".
std::string ParamTypeName(int baseType) {
  for (const TypeName& n : kTypes)
    if (n.type == baseType) return n.name;
  return "type " + std::to_string(baseType);
}

// Leaves sid unchanged when the name is unknown.
bool SuperClassByName(const std::string& name, SClass_ID& sid) {
  for (const SuperName& s : kSupers)
    if (name == s.name) {
      sid = s.sid;
      return true;
    }
  return false;
}

// Always gives text fit for a message: an id not in the table, say 0x1234, becomes "super class
// 0x1234".
std::string SuperClassName(SClass_ID sid) {
  for (const SuperName& s : kSupers)
    if (s.sid == sid) return s.name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%X", unsigned(sid));
  return std::string("super class ") + buf;
}

// Looks in four places and takes the first match: the file's declared classes, the known table,
// the renderer's elements, then the class directory. out is written only on success.
bool FindClassByName(const std::string& name, const DeclaredClasses& declared, ClassRef& out) {
  // Declared classes come first, so a file can give a host name such as "Box" its own ids and
  // blocks.
  auto d = declared.find(name);
  if (d != declared.end()) {
    // The last field points into the declared map. A std::map keeps its entries in place when
    // others are added, but the map itself must stay alive while the ClassRef is used.
    out = ClassRef{d->second.sid, d->second.cid, name, &d->second};
    return true;
  }
  for (const KnownClass& k : KnownClasses())
    if (name == k.name) {
      out = ClassRef{k.sid, k.cid, name, nullptr};
      return true;
    }
  // The production renderer's render elements, by the names of their table.
  for (const RendererElementClass& row : RendererElementClasses())
    if (name == MSTR(row.className.c_str()).ToUTF8()) {
      out = ClassRef{RENDER_ELEMENT_CLASS_ID, row.cid, name, nullptr};
      return true;
    }
  // Last, for plug-in classes that no table here names. Going through the directory in order means
  // the earlier of two classes with the same name is taken.
  ClassDirectory& dir = TheDllDir().ClassDir();
  for (int i = 0; i < dir.Count(); ++i) {
    ClassDesc* cd = dir[i].CD();
    const MCHAR* names[2] = {cd->ClassName(), cd->InternalName()};
    // Both the class name and the internal name are accepted, and either may be null.
    for (const MCHAR* n : names)
      if (n && MSTR(n).ToUTF8() == name) {
        out = ClassRef{cd->SuperClassID(), cd->ClassID(), name, nullptr};
        return true;
      }
  }
  return false;
}

// Resolves the class of an object definition and checks it against the super classes the caller
// accepts, where an empty list accepts all. The steps rely on Fail and Expected not returning: a
// name that was not found would otherwise go on with an unfilled ClassRef.
ClassRef ReadClass(const Cursor& def, const std::vector<SClass_ID>& allowed, const DeclaredClasses& declared) {
  def.RequireObject("an object definition");
  auto cls = def.Find("class");
  auto cid = def.Find("classId");
  if (cls && cid) cid->Fail("unexpected key (\"class\" is given: give one of \"class\" and \"classId\")");
  ClassRef out;
  if (cls) {
    std::string name = cls->NonEmptyString();
    if (!FindClassByName(name, declared, out))
      cls->Expected("a class name (a host class, a class of \"classes\" or of the class directory)");
    if (!isAllowed(out.sid, allowed))
      cls->Fail("expected a " + allowedNames(allowed) + " class, found \"" + name + "\" (a " + SuperClassName(out.sid) +
                " class)");
    // Refused even when it agrees with the class, so a definition has one source for its super
    // class.
    if (def.Has("superClass")) def.Member("superClass").Fail("unexpected key (\"class\" gives the super class)");
  } else if (cid) {
    if (!cid->IsArray() || cid->Size() != 2) cid->Expected("a class id [a, b]");
    out.cid = Class_ID(cid->At(0).Word(), cid->At(1).Word());
    // Without "superClass" the first allowed one is assumed, so the order of the caller's list
    // matters. With material before texmap, the id (0x200, 0) means the multi-material, and the
    // checker map needs "superClass": "texmap".
    out.sid = allowed.empty() ? REF_TARGET_CLASS_ID : allowed.front();
    if (auto sc = def.Find("superClass")) {
      out.sid = readSuperClass(*sc);
      if (!isAllowed(out.sid, allowed)) sc->Expected("a " + allowedNames(allowed) + " super class");
    }
    // The name is for display and may be empty. This path does not search the declared classes, so
    // blocks declared for the same ids are not attached.
    out.name = def.Find("className") ? def.Member("className").String() : "";
  } else {
    def.Fail("expected key \"class\" or \"classId\"");
  }
  return out;
}

// Each class is read completely before it goes into out. An error leaves out the class at fault,
// while those read before it are already in the map, and an entry of the same name already there
// is replaced.
void ReadDeclaredClasses(const Cursor& classes, DeclaredClasses& out) {
  classes.ForEachMember([&](const std::string& name, const Cursor& c) {
    c.AllowKeys({"superClass", "classId", "blocks"});
    DeclaredClass d;
    d.name = name;
    if (name.empty()) c.Fail("expected a non-empty class name");
    d.sid = readSuperClass(c.Member("superClass"));
    Cursor cid = c.Member("classId");
    if (!cid.IsArray() || cid.Size() != 2) cid.Expected("a class id [a, b]");
    d.cid = Class_ID(cid.At(0).Word(), cid.At(1).Word());
    if (auto blocks = c.Find("blocks")) {
      blocks->ForEachElement([&](size_t, const Cursor& b) {
        ParamBlockDesc2* desc = readBlockDesc(b.RequireObject("a block definition"));
        // Ids must be unique within a class because CreateObject looks blocks up by id; different
        // classes may use the same one. Repeating an identical declaration is caught too, as the
        // cache returns a description with the same id.
        for (ParamBlockDesc2* o : d.blocks)
          if (o->ID == desc->ID) b.Member("id").Expected("a block id not declared before for the class");
        d.blocks.push_back(desc);
      });
    }
    out[name] = d;
  });
}

// Attaches a block to a host object of whatever kind, or returns null if obj is none of the kinds
// tried.
IParamBlock2* AddBlockTo(ReferenceTarget* obj, ParamBlockDesc2* desc) {
  IParamBlock2* pb = nullptr;
  // HostObject is a template, and AddParamBlock is reached through its separate instances, so each
  // one is tried by dynamic_cast. Once a block has been made, the remaining calls do nothing. A
  // new kind of host object needs a line in this list, or CreateObject will refuse declared blocks
  // for it.
  auto tryAdd = [&](auto* host) {
    if (!pb && host) pb = host->AddParamBlock(desc);
  };
  tryAdd(dynamic_cast<HostObject<GeomObject>*>(obj));
  tryAdd(dynamic_cast<HostObject<ShapeObject>*>(obj));
  tryAdd(dynamic_cast<HostObject<HelperObject>*>(obj));
  tryAdd(dynamic_cast<HostObject<GenCamera>*>(obj));
  tryAdd(dynamic_cast<HostObject<GenLight>*>(obj));
  tryAdd(dynamic_cast<HostObject<Mtl>*>(obj));
  tryAdd(dynamic_cast<HostObject<Texmap>*>(obj));
  tryAdd(dynamic_cast<HostObject<BitmapTex>*>(obj));
  tryAdd(dynamic_cast<HostObject<UVGen>*>(obj));
  tryAdd(dynamic_cast<HostObject<XYZGen>*>(obj));
  tryAdd(dynamic_cast<HostObject<TextureOutput>*>(obj));
  tryAdd(dynamic_cast<HostObject<IRenderElement>*>(obj));
  tryAdd(dynamic_cast<HostObject<Atmospheric>*>(obj));
  tryAdd(dynamic_cast<HostObject<Modifier>*>(obj));
  tryAdd(dynamic_cast<HostObject<CustAttrib>*>(obj));
  tryAdd(dynamic_cast<HostObject<ReferenceTarget>*>(obj));
  return pb;
}

ReferenceTarget* CreateObject(const ClassRef& cls, const Cursor& def) {
  ReferenceTarget* obj = nullptr;
  if (TheDllDir().ClassDir().FindClass(cls.sid, cls.cid)) {
    obj = static_cast<ReferenceTarget*>(CreateInstance(cls.sid, cls.cid));
    if (!obj) def.Fail("the class directory made no object of class \"" + cls.name + "\"");
  } else if (cls.sid == GEOMOBJECT_CLASS_ID && (obj = CreatePrimitive(cls.cid))) {
  } else if (cls.sid == RENDERER_CLASS_ID) {
    def.Fail("expected a renderer class registered in the class directory, found \"" + cls.name +
             "\" (is its plug-in loaded?)");
  } else if (cls.declared && !cls.declared->blocks.empty()) {
    // The file's blocks stand in place of those the stand-in describes for the class.
    obj = CreateUndescribedHostObject(cls.sid, cls.cid, MSTR::FromUTF8(cls.name).data());
  } else {
    obj = CreateHostObject(cls.sid, cls.cid, MSTR::FromUTF8(cls.name).data());
  }
  if (cls.declared)
    for (ParamBlockDesc2* desc : cls.declared->blocks) {
      // A block the object already has under this id is kept as it is, so for plug-in objects and
      // primitives the declaration only fills in missing blocks.
      if (obj->GetParamBlockByID(desc->ID)) continue;
      if (!AddBlockTo(obj, desc)) {
        // The object has no other owner yet, so it must be deleted before Fail leaves the
        // function, or it would leak along with the blocks already added.
        obj->DeleteMe();
        def.Fail("objects of class \"" + cls.name + "\" cannot take the blocks its declaration gives");
      }
    }
  return obj;
}

}  // namespace scenedesc
