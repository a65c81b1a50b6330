// The atmospheric effect classes' block tables and the fog's gizmo helpers.
#include "platform/maxsdk/atmospherics.h"

#include <map>
#include <mutex>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/describedrows.h"

namespace {

// Block 0 of the environment fog, then block 1 (its lights and the gizmos' own radii).
const AtmosphericParam kEnvFog[] = {
    {0, 0, u"fog_color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {0, 1, u"scatter_bounces", TYPE_INT, {8}},
    {0, 3, u"fog_height", TYPE_FLOAT, {100.0f}},
    {0, 4, u"subdivs", TYPE_INT, {8}},
    {0, 7, u"scatter_gi", TYPE_BOOL, {0}},
    {0, 9, u"fog_distance", TYPE_FLOAT, {10.0f}},
    {0, 10, u"fog_color_tex", TYPE_TEXMAP},
    {0, 11, u"fog_color_tex_on", TYPE_BOOL, {1}},
    {0, 12, u"fog_color_mult", TYPE_FLOAT, {100.0f}},
    {0, 13, u"fog_emission", TYPE_RGBA, {0.0f, 0.0f, 0.0f}},
    {0, 14, u"fog_emission_tex", TYPE_TEXMAP},
    {0, 15, u"fog_emission_tex_on", TYPE_BOOL, {1}},
    {0, 16, u"fog_emission_mult", TYPE_FLOAT, {100.0f}},
    {0, 17, u"density_tex", TYPE_TEXMAP},
    {0, 18, u"density_tex_on", TYPE_BOOL, {1}},
    {0, 19, u"density_tex_mult", TYPE_FLOAT, {100.0f}},
    {0, 22, u"step_size", TYPE_FLOAT, {10.0f}},
    {0, 23, u"tex_samples", TYPE_INT, {4}},
    {0, 24, u"cutoff_threshold", TYPE_FLOAT, {0.001f}},
    {0, 25, u"max_steps", TYPE_INT, {1000}},
    {0, 26, u"simplify_gi", TYPE_BOOL, {0}},
    {0, 27, u"fade_out_radius", TYPE_FLOAT, {0.0f}},
    {0, 28, u"affect_background", TYPE_BOOL, {1}},
    {0, 29, u"fade_out_mode", TYPE_INT, {0}},
    {0, 35, u"affect_reflections", TYPE_BOOL, {1}},
    {0, 36, u"affect_refractions", TYPE_BOOL, {1}},
    {0, 37, u"affect_shadows", TYPE_BOOL, {1}},
    {0, 38, u"affect_gi", TYPE_BOOL, {1}},
    {0, 39, u"affect_camera", TYPE_BOOL, {1}},
    {0, 42, u"deep_output", TYPE_BOOL, {1}},
    {1, 20, u"lights_all", TYPE_BOOL, {1}},
    {1, 21, u"lights", TYPE_INODE_TAB},
    {1, 32, u"gizmo_fade_out_radius", TYPE_FLOAT_TAB},
};

// Every row belongs to block 0, in step with the block count of 1 in kAerialClass.
const AtmosphericParam kAerial[] = {
    {0, 0, u"visibility_range", TYPE_FLOAT, {20000.0f}},
    {0, 1, u"atmosphere_height", TYPE_FLOAT, {5000.0f}},
    {0, 2, u"mode", TYPE_INT, {0}},
    {0, 3, u"inscattered_light_mult", TYPE_FLOAT, {1.0f}},
    {0, 4, u"affect_environment", TYPE_BOOL, {1}},
    {0, 5, u"affect_background", TYPE_BOOL, {1}},
    {0, 6, u"filter_color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {0, 7, u"primary_visibility", TYPE_BOOL, {1}},
};

// Expands to the three rows of one map slot: the map at M, its switch at M + 50 and its multiplier
// at M + 100. For M = 102 the ParamIDs are 102, 152 and 202, so base numbers must stay less than
// 50 apart to keep the ids unique.
#define TK_TOON_MAP(M, NAME)                                                                                   \
  {0, ParamID(M), u"" NAME "_map", TYPE_TEXMAP}, {0, ParamID((M) + 50), u"" NAME "_map_on", TYPE_BOOL, {1}}, { \
    0, ParamID((M) + 100), u"" NAME "_map_multiplier", TYPE_FLOAT, { 100 }                                     \
  }

// The node tables and the include switch take their ids from toonparams because GetExclusionNodes
// reads them by the same constants. The plain rows stay below 100, where the map slots start.
const AtmosphericParam kToon[] = {
    {0, 0, u"lineColor", TYPE_RGBA, {0.0f, 0.0f, 0.0f}},
    {0, 1, u"normalThreshold", TYPE_FLOAT, {0.7f}},
    {0, 2, u"lineWidth", TYPE_FLOAT, {1.5f}},
    {0, 3, u"overlapThreshold", TYPE_FLOAT, {0.95f}},
    {0, 4, u"doSecondaryRays", TYPE_BOOL, {0}},
    {0, 5, u"traceBias", TYPE_FLOAT, {0.2f}},
    {0, 6, u"widthType", TYPE_INT, {0}},
    {0, 7, u"opacity", TYPE_FLOAT, {1.0f}},
    {0, 8, u"lineWidthWorld", TYPE_FLOAT, {1.0f}},
    {0, toonparams::kExcludeNodes, u"excludeList", TYPE_INODE_TAB},
    {0, 10, u"excludeType", TYPE_INT, {0}},
    {0, 11, u"hideInnerEdges", TYPE_BOOL, {0}},
    {0, 12, u"compensateExposure", TYPE_BOOL, {0}},
    {0, toonparams::kUseInclude, u"useIncludeList", TYPE_BOOL, {0}},
    {0, toonparams::kIncludeNodes, u"includeList", TYPE_INODE_TAB},
    TK_TOON_MAP(100, "lineColor"),
    TK_TOON_MAP(101, "lineWidth"),
    TK_TOON_MAP(102, "distortion"),
    TK_TOON_MAP(103, "opacity"),
};

#undef TK_TOON_MAP

// The block count must be one more than the highest block index in the table. kEnvFog uses blocks
// 0 and 1, hence 2; a row with a higher index would never reach an effect, since
// AddAtmosphericBlocks stops at this count.
const AtmosphericClass kEnvFogClass = {ENV_FOG_CLASS_ID, u"EnvironmentFog", 2, kEnvFog,
                                       int(sizeof kEnvFog / sizeof kEnvFog[0])};
const AtmosphericClass kAerialClass = {AERIAL_PERSPECTIVE_CLASS_ID, u"AerialPerspective", 1, kAerial,
                                       int(sizeof kAerial / sizeof kAerial[0])};
const AtmosphericClass kToonClass = {TOON_EFFECT_CLASS_ID, u"TeskToon", 1, kToon, int(sizeof kToon / sizeof kToon[0])};

// Builds the description of one block by walking the whole class table and keeping the rows of
// that block, in table order. Rows of different blocks may therefore be mixed in a table without
// changing the result.
ParamBlockDesc2* buildDesc(const AtmosphericClass& cls, int block) {
  ParamBlockDesc2* d = NewHostBlockDesc(BlockID(block), cls.className);
  for (int i = 0; i < cls.count; i++) {
    const AtmosphericParam& p = cls.params[i];
    if (p.block != block) continue;
    AddHostTableParam(d, p.id, p.name, p.type, p.def);
  }
  return d;
}

// One description per class and block, built once and kept for the process.
ParamBlockDesc2* descOf(const AtmosphericClass& cls, int block) {
  static std::mutex lock;
  static std::map<std::pair<const AtmosphericClass*, int>, ParamBlockDesc2*> descs;
  std::lock_guard<std::mutex> hold(lock);
  // The key holds the address of the class row, so the rows must stay in place for the life of the
  // process, as the constants above do. A first request inserts a null entry, which the next line
  // fills while the lock is still held, so two threads can't build the same description twice.
  ParamBlockDesc2*& d = descs[{&cls, block}];
  if (!d) d = buildDesc(cls, block);
  return d;
}

}  // namespace

const std::vector<const AtmosphericClass*>& AtmosphericClasses() {
  static const std::vector<const AtmosphericClass*> classes = {&kEnvFogClass, &kAerialClass, &kToonClass};
  return classes;
}

const AtmosphericClass* FindAtmosphericClass(Class_ID cid) { return FindClassRow(AtmosphericClasses(), cid); }

// Gives the effect one parameter block for each block index of its class, in ascending order.
// Effects of the same class share the descriptions from descOf. A null effect or an unlisted class
// id leaves everything unchanged.
void AddAtmosphericBlocks(HostObject<Atmospheric>* effect, Class_ID cid) {
  const AtmosphericClass* cls = FindAtmosphericClass(cid);
  if (!effect || !cls) return;
  for (int b = 0; b < cls->blockCount; b++) effect->AddParamBlock(descOf(*cls, b), b);
}

// Replaces the contents of nodes with the node table the toon effect currently selects. The list
// is emptied first, so other classes, or a toon effect without its block, return an empty list and
// not the caller's old entries.
void HostAtmospheric::GetExclusionNodes(INodeTab& nodes) {
  nodes.SetCount(0);
  IParamBlock2* pb = ClassID() == TOON_EFFECT_CLASS_ID ? GetParamBlock(0) : nullptr;
  if (!pb) return;
  // Just one table is read: with the switch on, entries left in the exclude table have no effect,
  // and the other way round.
  const ParamID table = pb->GetInt(toonparams::kUseInclude, 0) ? toonparams::kIncludeNodes : toonparams::kExcludeNodes;
  for (int i = 0; i < pb->Count(table); i++) {
    INode* n = pb->GetINode(table, 0, i);
    // Entries are added as read, in table order, without filtering out nulls or duplicates.
    nodes.Append(1, &n);
  }
}

// ---- Gizmo helpers ----

namespace {

// The position of a row is the index that SetValue takes in the constructor, so reordering rows
// would move the sizes to other parameters. The last number in each row equals that position.
const ParamBlockDescID kSphereGizmo[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_INT, nullptr, FALSE, 1}};
const ParamBlockDescID kCylinderGizmo[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_FLOAT, nullptr, TRUE, 1}};
const ParamBlockDescID kBoxGizmo[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_FLOAT, nullptr, TRUE, 1}, {TYPE_FLOAT, nullptr, TRUE, 2}};

}  // namespace

// Picks the block layout from the class id and writes the starting sizes at time 0: radius 50 for
// a sphere, radius 50 and height 100 for a cylinder, and 100 for each side of a box.
AtmosGizmoObject::AtmosGizmoObject(Class_ID cid) : cid_(cid) {
  IParamBlock* pb = nullptr;
  if (cid == SPHERE_GIZMO_CLASS_ID) {
    pb = CreateParameterBlock(kSphereGizmo, 2);
    pb->SetValue(0, 0, 50.0f);
  } else if (cid == CYLINDER_GIZMO_CLASS_ID) {
    pb = CreateParameterBlock(kCylinderGizmo, 2);
    pb->SetValue(0, 0, 50.0f);
    pb->SetValue(1, 0, 100.0f);
  } else {
    // Any class id other than the sphere's or the cylinder's gets the box layout; no id is
    // rejected.
    pb = CreateParameterBlock(kBoxGizmo, 3);
    for (int i = 0; i < 3; i++) pb->SetValue(i, 0, 100.0f);
  }
  // The block is attached as reference 0 and not just stored in pblock_, so that the reference
  // system knows this object depends on it.
  ReplaceReference(0, pb);
}

// The reference has to be dropped here: once the base destructor runs, virtual calls no longer
// reach this class's GetReference and SetReference.
AtmosGizmoObject::~AtmosGizmoObject() { DeleteReference(0); }
