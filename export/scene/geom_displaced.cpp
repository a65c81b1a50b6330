// Displaced and smoothed meshes.
#include "export/scene/geom_displaced.h"

#include <cstdio>

#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/node_queries.h"
#include "export/scene/rendersettings.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/render.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;
namespace P = DisplacementModParam;

// Wraps a node's base geometry in a second plugin that holds the mesh and its displacement
// settings, then links in a displacement texture and its amount. The texture comes either from the
// modifier's own map or from a recursive search of the node's material that stops at the first map
// it can export. Both routes end in the translator slot defined here, so while it is null a
// wrapper can still be made but gets no texture. The amount is a running product: modifier amount,
// node size when relative, then the material's amount.
GeometryTexmapExportFn GeometryTranslators::texmap = nullptr;

namespace {

// Plugin types that hold their base mesh in "mesh".
constexpr uint64_t kDisplacedMeshTypeID = 0x7792b375, kSmoothedMeshTypeID = 0x7782fa11;
// The production renderer's relative-amount switch, used without a modifier.
constexpr BlockID kProdDisplacementBlock = 16;
constexpr ParamID kProdRelativeAmount = 234;
// Flag of a block description whose owner forwards to its reference 0.
constexpr USHORT kForwardingBlockFlag = 0x1000;

// The plugin is given what the registry returns, not the pointer passed in, so new parameters
// should be written through this helper too.
void attach(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) { plugin->setParameter(ParamRegistry::add(param)); }
void attachInt(TeskPlugin* p, const char* name, int v) { attach(p, new TUtils::DefIntParam(name, v, 0)); }
void attachFloat(TeskPlugin* p, const char* name, float v) { attach(p, new TUtils::DefFloatParam(name, v, 0)); }
void attachGrey(TeskPlugin* p, const char* name, float v) {
  attach(p, new TUtils::DefColorParam(name, TUtils::Color(v, v, v), 0));
}

// Null flags become default ones, because the translator takes a reference.
TeskPlugin* exportMap(TimeValue t, Texmap* map, const NodeUpdateFlags* flags) {
  if (!map || !GeometryTranslators::texmap) return nullptr;
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
  return GeometryTranslators::texmap(t, map, copy);
}

// The texture map held by parameter id (element tab) of block, or null. A slot that holds
// something other than a texture map is warned about and read as empty.
Texmap* readMap(IParamBlock2* block, ParamID id, TimeValue t, INode* node, int tab = 0) {
  ReferenceTarget* held = block ? block->GetReferenceTarget(id, t, tab) : nullptr;
  if (!held) return nullptr;
  // The slot only promises a ReferenceTarget, so this check is what makes the static_cast below
  // valid.
  if (held->SuperClassID() != TEXMAP_CLASS_ID) {
    TUtils::CharString label;
    geometryWarning("The displacement map of node \"%s\" is not a texture; it is left out",
                    geometryNodeLabel(node, label));
    return nullptr;
  }
  return static_cast<Texmap*>(held);
}

// The material's displacement: the texture rows and the walks into container materials.
struct TextureRow {
  ULONG a, b;
  bool byId;  // block by id, else by index
  int block;
  ParamID onId, mapId, amountId;
  float scale;    // the amount read is multiplied by this
  bool positive;  // the amount must be above 0
  bool mapAtZero;
};

// The first row whose class id matches decides the result, and the container walks are then not
// tried. In the rows with scale 0.01 the amount is a percentage: a stored 50 multiplies the
// caller's amount by 0.5.
const TextureRow kTextureRows[] = {
    {0x7ccf263e, 0x3f5b39b9, false, 0, 11, 9, 10, 1.0f, true, false},
    {0x37bf3f2f, 0x7034695c, true, 4, 156, 106, 206, 0.01f, true, true},
    {0x70b05735, 0x4a163654, false, 0, 168, 138, 198, 1.0f, false, true},
    {0x38312c74, 0x47280883, true, 0, 63, 62, 64, 0.01f, true, true},
    {0x3f2c5faa, 0x750008bc, true, 0, 70, 69, 71, 0.01f, true, true},
    {0x78d87de0, 0x525f3b8f, true, 0, 9, 8, 10, 0.01f, true, true},
    {0x7d080943, 0x54fe7f7d, true, 0, 30, 29, 31, 0.01f, true, true},
};

// A host Standard material's displacement slot in its map table (block 3).
constexpr int kStdMapsBlock = 3, kStdDisplacementSlot = 11;

// This helper and switchOn accept a null block, so container branches that read only through them
// need no check of their own; branches that call the block directly must test it first.
Mtl* subMaterial(IParamBlock2* block, ParamID id, TimeValue t) { return block ? block->GetMtl(id, t) : nullptr; }
bool switchOn(IParamBlock2* block, ParamID id, TimeValue t) { return block && block->GetInt(id, t) != 0; }

TeskPlugin* textureRow(const TextureRow& row, TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags,
                       float* amount) {
  IParamBlock2* block = row.byId ? mtl->GetParamBlockByID(BlockID(row.block)) : mtl->GetParamBlock(row.block);
  if (!block || !switchOn(block, row.onId, t)) return nullptr;
  float value = block->GetFloat(row.amountId, t) * row.scale;
  // Written as a negated comparison so that a NaN amount is rejected along with zero and negative
  // ones.
  if (row.positive && !(value > 0.0f)) return nullptr;
  // Rows with mapAtZero read the map slot at time 0, while the switch and the amount are still
  // read at t.
  Texmap* map = readMap(block, row.mapId, row.mapAtZero ? 0 : t, node);
  if (!map) return nullptr;
  *amount *= value;
  return exportMap(t, map, flags);
}

}  // namespace

// Recurses through container materials depth first and returns the first texture that exports. The
// amount is multiplied only where a map is found, so containers add no factor of their own.
TeskPlugin* exportDisplacementTexture(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags, float* amount) {
  if (!mtl) return nullptr;
  Interval unused = FOREVER;
  mtl->Update(t, unused);
  // A forwarding material is replaced by its reference 0 before the class id is read, so all the
  // tests below see the inner material. Only one such step is taken per call.
  if (IParamBlock2* first = mtl->GetParamBlock(0))
    if (first->GetDesc() && (first->GetDesc()->flags & kForwardingBlockFlag)) {
      ReferenceTarget* ref = mtl->GetReference(0);
      if (!ref || ref->SuperClassID() != MATERIAL_CLASS_ID) return nullptr;
      mtl = static_cast<Mtl*>(ref);
    }
  const Class_ID cid = mtl->ClassID();
  for (const TextureRow& row : kTextureRows)
    if (cid == Class_ID(row.a, row.b)) return textureRow(row, t, mtl, node, flags, amount);

  // Sub-materials re-enter the whole function, so each is updated and may itself be a table row, a
  // forwarder or another container.
  auto walk = [&](Mtl* sub) { return sub ? exportDisplacementTexture(t, sub, node, flags, amount) : nullptr; };
  IParamBlock2* b0 = mtl->GetParamBlock(0);

  // Parameters 0, 1 and 2 of this block are parallel tables of switches, maps and amounts, all
  // read at the displacement slot.
  if (cid == Class_ID(2, 0) || cid == Class_ID(3, 0)) {
    IParamBlock2* maps = mtl->GetParamBlock(kStdMapsBlock);
    if (!maps || maps->GetInt(0, t, kStdDisplacementSlot) == 0) return nullptr;
    Texmap* map = readMap(maps, 1, t, node, kStdDisplacementSlot);
    if (!map) return nullptr;
    *amount *= maps->GetFloat(2, t, kStdDisplacementSlot);
    return exportMap(t, map, flags);
  }
  if (cid == Class_ID(0x6066686a, 0x11731b4b)) {  // blend
    // The base is searched without a switch; the second material counts only when the base gives
    // nothing and switch 3 is on.
    if (TeskPlugin* r = walk(subMaterial(b0, 0, t))) return r;
    return switchOn(b0, 3, t) ? walk(subMaterial(b0, 1, t)) : nullptr;
  }
  if (cid == Class_ID(0x15d20e6b, 0x54e217eb)) {  // five switched layers
    // Materials and switches alternate: layer 2 has its material in parameter 4 and its switch in
    // parameter 5.
    for (int i = 0; i < 5; i++)
      if (switchOn(b0, ParamID(2 * i + 1), t))
        if (TeskPlugin* r = walk(subMaterial(b0, ParamID(2 * i), t))) return r;
    return nullptr;
  }
  if (cid == Class_ID(0x250, 0)) {
    if (switchOn(b0, 8, t))
      if (TeskPlugin* r = walk(subMaterial(b0, 5, t))) return r;
    return switchOn(b0, 9, t) ? walk(subMaterial(b0, 6, t)) : nullptr;
  }
  if (cid == Class_ID(0x210, 0)) {
    if (switchOn(b0, 2, t))
      if (TeskPlugin* r = walk(subMaterial(b0, 0, t))) return r;
    return switchOn(b0, 3, t) ? walk(subMaterial(b0, 1, t)) : nullptr;
  }
  if (cid == Class_ID(0x409517df, 0x3a5f44b6)) return walk(subMaterial(b0, 0, t));
  if (cid == Class_ID(0x430f52fa, 0x10763f37)) return walk(subMaterial(mtl->GetParamBlockByID(0), 0, t));
  // The pass-through wrapper: its base material is sub-material 1.
  if (cid == Class_ID(0x272c0d4b, 0x432a414b)) return walk(mtl->GetSubMtl(1));
  if (cid == Class_ID(0x255, 0)) {
    if (!b0) return nullptr;
    // Exactly one of the two materials is searched, with no fallback to the other. The selector is
    // read at time 0, so animating it has no effect here.
    return walk(subMaterial(b0, b0->GetInt(1, 0) ? 3 : 2, t));
  }
  if (cid == Class_ID(0x9350465d, 0x60d9022e)) {
    if (!b0) return nullptr;
    // The stored choice counts from 1: a value of 3 reads element 2, while 0 or a value above the
    // count selects nothing.
    const int index = b0->GetInt(0, t) - 1;
    return index >= 0 && index < b0->Count(1) ? walk(b0->GetMtl(1, t, index)) : nullptr;
  }
  if (cid == Class_ID(0x3da0041b, 0xf436e31)) {
    if (!b0) return nullptr;
    if (TeskPlugin* r = walk(subMaterial(b0, 0, t))) return r;
    for (int i = 0, n = b0->Count(1); i < n; i++)
      if (TeskPlugin* r = walk(b0->GetMtl(1, t, i))) return r;
    return nullptr;
  }
  if (cid == Class_ID(0x200, 0)) {
    IParamBlock2* b = mtl->GetParamBlockByID(0);
    if (!b) return nullptr;
    // The first enabled sub-material that yields a texture serves the whole node; face material
    // ids play no part.
    for (int i = 0, n = b->Count(0); i < n; i++)
      if (b->GetInt(1, t, i))
        if (TeskPlugin* r = walk(b->GetMtl(0, t, i))) return r;
    return nullptr;
  }
  return nullptr;
}

namespace {

// The node's size for a relative amount. A node whose geometry came from the cache has no
// entry; its size is measured from its object's box, the way the mesh export measures it, so
// that every instance keeps its relative displacement.
float nodeSize(INode* node, TimeValue t) {
  // Sizes are kept by node handle, and a recorded one is returned whatever t is. A node without an
  // object is recorded as 0, which makes its relative amount 0.
  const uint32_t handle = uint32_t(node->GetHandle());
  if (float* known = nodeSizeMap().findValue(handle)) return *known;
  float size = 0.0f;
  const ObjectState& os = node->EvalWorldState(t, TRUE);
  if (os.obj) {
    Box3 box;
    os.obj->GetDeformBBox(t, box);
    size = nodeSizeOfBox(node, box, t);
  }
  *nodeSizeMap()[handle] = size;
  return size;
}

void wrapperName(char (&out)[32], INode* node) {
  // The handle gives each node a wrapper of its own even when several share one base geometry. The
  // prefix has 15 characters and a 32-bit handle at most 10 digits, so with the terminator 26 of
  // the 32 bytes are used.
  std::snprintf(out, sizeof out, "mesh_displaced_%u", unsigned(node->GetHandle()));
}

}  // namespace

TeskPlugin* exportDisplacedMesh(INode* node, TimeValue t, TeskPlugin* geometry, const NodeUpdateFlags* flags,
                                Interval* validity, int* mtlDisplacement) {
  // Cleared first so that the early returns report no material displacement.
  if (mtlDisplacement) *mtlDisplacement = 0;
  if (!SceneExportState::displacementOn || !geometry || !node) return geometry;
  Interval localValidity = FOREVER;
  Interval& valid = validity ? *validity : localValidity;
  int mtlFlag = 0;

  TeskPlugin* base = geometry;
  const uint64_t type = geometry->getPluginTypeID();
  // Geometry that is already a wrapper is opened to reach its base mesh, so that wrappers are
  // never nested. One without a base mesh gives null.
  if (type == kDisplacedMeshTypeID || type == kSmoothedMeshTypeID) {
    TUtils::TeskPluginParameter* p = geometry->getParam("mesh");
    const char* output = nullptr;
    base = p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, &output)) : nullptr;
    if (!base) return nullptr;
  }

  Modifier* mod = findDisplacementModifier(node);
  Mtl* mtl = getNodeRenderMtl(node);
  if (mtl) {
    mtl->Update(t, valid);
    // A material normally declares displacement through its requirement bit; the one class named
    // here counts whenever the node also has the modifier.
    if ((mtl->Requirements(-1) & kMtlRequiresDisplacement) ||
        (mtl->ClassID() == Class_ID(0x32db443c, 0x5bd633c) && mod))
      mtlFlag = 1;
  }
  IParamBlock2* block = mod ? mod->GetParamBlock(0) : nullptr;
  // The mode is read at time 0 because it picks the plugin type, which cannot vary over the
  // animation. Without a modifier the 2D default leads to GeomDisplacedMesh.
  const int mode = block ? block->GetInt(P::kMode, 0) : kDisplacement2D;
  if (!mod && !mtlFlag) return geometry;

  char name[32];
  wrapperName(name, node);
  const bool replace = flags && (flags->nodeFlags & NodeUpdateFlags::kReplace);
  bool existed = false;
  TeskPlugin* wrapper = PluginManagerUtils::global().newPlugin(
      name, mode == kDisplacementSubdivision ? "GeomStaticSmoothedMesh" : "GeomDisplacedMesh", existed,
      {.replace = replace});

  // A plugin reported as already existing keeps its parameters; only a new one is filled in.
  if (wrapper && !existed) {
    attach(wrapper, new TUtils::DefPluginParam("mesh", base, nullptr, 0));
    float amount = 1.0f;
    int relative = 0;
    bool proceed = true;
    TeskPlugin* ownTexture = nullptr;
    if (block) {
      const bool own = block->GetInt(P::kUseMaterial, t) == 0;
      if (own) {
        if (Texmap* map = readMap(block, P::kTexmap, t, node)) {
          valid &= map->Validity(t);
          ownTexture = exportMap(t, map, flags);
        }
        // With the modifier's own map selected the material is not searched, even if that map slot
        // is empty. Leaving the flag set would let the material lookup below overwrite ownTexture.
        mtlFlag = 0;
      }
      block->GetValidity(t, valid);
      if (mode != kDisplacement2D) {
        attachFloat(wrapper, "edge_length", block->GetFloat(P::kEdgeLength, t));
        attachInt(wrapper, "view_dep", block->GetInt(P::kViewDependent, t));
        attachInt(wrapper, "vector_displacement", block->GetInt(P::kVectorDisplacement, t));
        attachInt(wrapper, "max_subdivs", block->GetInt(P::kMaxSubdivs, t));
      }
      // The same static switch is written under a different name for subdivision and for 3D
      // displacement, while tight bounds come from separate modifier parameters in 2D and 3D.
      if (mode == kDisplacementSubdivision) {
        attachInt(wrapper, "classic_catmark", block->GetInt(P::kClassicCatmark, t));
        attachInt(wrapper, "static_subdiv", block->GetInt(P::kStatic, t));
      } else if (mode != kDisplacement2D) {
        attachInt(wrapper, "tight_bounds", block->GetInt(P::kTightBounds, t));
        attachInt(wrapper, "keep_continuity", block->GetInt(P::kKeepContinuity, t));
        attachInt(wrapper, "static_displacement", block->GetInt(P::kStatic, t));
      } else {
        attachInt(wrapper, "displace_2d", 1);
        attachInt(wrapper, "resolution", block->GetInt(P::kResolution, t));
        attachInt(wrapper, "precision", block->GetInt(P::kPrecision, t));
        attachInt(wrapper, "tight_bounds", block->GetInt(P::kTightBounds2D, t));
      }
      attachInt(wrapper, "use_globals", 0);
      // Mapping and filter settings describe the modifier's own map, so they are left out when the
      // material supplies the texture.
      if (own) {
        attachInt(wrapper, "map_channel", block->GetInt(P::kMapChannel, t));
        attachInt(wrapper, "filter_texture", block->GetInt(P::kFilterTexture, t));
        attachFloat(wrapper, "filter_blur", block->GetFloat(P::kFilterBlur, t));
      }
      amount = block->GetFloat(P::kAmount, t);
      attachFloat(wrapper, "displacement_shift", block->GetFloat(P::kShift, t));
      if (block->GetInt(P::kUseWaterLevel, t)) attachFloat(wrapper, "water_level", block->GetFloat(P::kWaterLevel, t));
      // Bounds are written only if the map was actually translated; a map that is present but
      // exported to null gets none.
      if (ownTexture) {
        attachInt(wrapper, "use_bounds", 1);
        attachGrey(wrapper, "min_bound", block->GetFloat(P::kMinBound, t));
        attachGrey(wrapper, "max_bound", block->GetFloat(P::kMaxBound, t));
      }
      relative = block->GetInt(P::kRelativeAmount, t);
    } else if (!mtlFlag) {
      // Reached when the modifier has no parameter block and the material does not displace: the
      // wrapper then holds just its mesh.
      proceed = false;
    } else if (Renderer* prod = getProductionRenderer()) {
      IParamBlock2* pb = prod->GetParamBlockByID(kProdDisplacementBlock);
      relative = pb ? pb->GetInt(kProdRelativeAmount, t) : 0;
    }
    if (proceed) {
      // With a modifier amount of 2, a node size of 200 and a material factor of 0.5, the amount
      // written is 2 * 200 * 0.5 = 200.
      if (relative) amount *= nodeSize(node, t);
      TeskPlugin* texture = ownTexture;
      if (mtlFlag) {
        // mtl cannot be null here, since mtlFlag is set only after the material was found.
        valid &= mtl->Validity(t);
        texture = exportDisplacementTexture(t, mtl, node, flags, &amount);
      }
      // Texture and amount are written together or not at all.
      if (texture) {
        attach(wrapper, new TUtils::DefPluginParam("displacement_tex_color", texture, nullptr, 0));
        attachFloat(wrapper, "displacement_amount", amount);
      }
    }
  }

  // Runs for reused wrappers too, and passes null when none could be made, so the material does
  // not keep an earlier one.
  if (mod && mtl)
    if (auto* receiver = static_cast<DisplacementReceiver*>(mtl->GetInterface(kDisplacementReceiverInterface)))
      receiver->setDisplacedMesh(wrapper);
  if (mtlDisplacement) *mtlDisplacement = mtlFlag;
  return wrapper ? wrapper : geometry;
}

void installDisplacedMeshExport() {
  NodeTranslators::displacement = [](INode* node, TimeValue t, TeskPlugin* geometry, NodeUpdateFlags flags,
                                     Interval* validity, int* keepBase) {
    // The flags arrive by value, so the pointer passed on is valid only during this call.
    return exportDisplacedMesh(node, t, geometry, &flags, validity, keepBase);
  };
}
