// The production renderer's render-element classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/rendererelements.h"

#include "platform/maxsdk/describedrows.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

using Kind = RendererElementKind;

// The colour channels of the two families, in their own order.
const Class_ID kMappedColorClasses[] = {
    Class_ID(0x64c808e0, 0x605d7246), Class_ID(0x0b7b5708, 0x5b874ac5), Class_ID(0x73a90d68, 0x62245636),
    Class_ID(0x72235166, 0x2f165f0f), Class_ID(0x3a84693e, 0x4d9266bf), Class_ID(0x09522e3d, 0x50ec71fc),
    Class_ID(0x59f801c6, 0x1f911d3d), Class_ID(0x10054126, 0x71c716c7), Class_ID(0x11e87638, 0x029e3355),
    Class_ID(0x2d304e42, 0x19d838a4), Class_ID(0x55573ae5, 0x4b350b0a), Class_ID(0x05a90571, 0x53c608af),
    Class_ID(0x17786a94, 0x21d87e76), Class_ID(0x7290195b, 0x08441a22), Class_ID(0x7e697a63, 0x36e83aaf),
    Class_ID(0x74364220, 0x041046ac), Class_ID(0x2be23135, 0x790b1389), Class_ID(0x143a07dc, 0x6bf2246b),
    Class_ID(0x4a025922, 0x05ec7c41), Class_ID(0x7d677923, 0x3a051b90), Class_ID(0x3d462e09, 0x7f3e1bd1),
    Class_ID(0x03873685, 0x0ace65d6), Class_ID(0x36315e91, 0x50e55dbd), Class_ID(0x49da4cb6, 0x6bc57b23),
    Class_ID(0x28820859, 0x490f6dad), Class_ID(0x07497eec, 0x51ea5d6b), Class_ID(0x01b86b1d, 0x630670af),
    Class_ID(0x483d1647, 0x018b2086), Class_ID(0x42104e06, 0x5fa31741), Class_ID(0x3d13611e, 0x0cfa0263),
    Class_ID(0x239a353f, 0x34c32c92), Class_ID(0x642a347b, 0x21ab1de6), Class_ID(0x7f0c2765, 0x7cec3410),
    Class_ID(0x285a3515, 0x297156a5), Class_ID(0x244426f5, 0x15b873db), Class_ID(0x76fa13f0, 0x07b03a79),
    Class_ID(0x627e5ae7, 0x6cc059e7),
};
// Position matters here and in the mapped list above: buildRows derives both the number in the
// name and the alias from it. The third entry becomes "Tesk Plain Color 3" with alias 302, so an
// insertion anywhere but at the end renames and renumbers the entries after it.
const Class_ID kPlainColorClasses[] = {
    Class_ID(0x175b6083, 0x54320c25), Class_ID(0x3e08269a, 0x0cd515c3), Class_ID(0x3fa83453, 0x1b9032cb),
    Class_ID(0x3a613e17, 0x26a415dc), Class_ID(0x321f5dc2, 0x23a578c1), Class_ID(0x32980ad4, 0x3fca6ddd),
};

// Aliases of the render channels: the named classes from 160 on, the mapped family from 200 on
// and the plain family from 300 on (the colour and alpha of every image are 126 and 125).
constexpr int kNamedAliasBase = 160;
// The 17 named rows use 160 to 176, and a 41st named row would reach this base. The 37 mapped
// classes span 200 to 236.
constexpr int kMappedAliasBase = 200;
// Leaves the mapped family room for 100 classes before the ranges meet; the six plain classes take
// 300 to 305.
constexpr int kPlainAliasBase = 300;
// This and the lighting alias lie below all three bases, so they cannot clash with a counted
// alias.
constexpr int kDiffuseFilterAlias = 101;
constexpr int kLightingAlias = 107;

// The three helpers keep the shared ids, names and defaults identical in the rows that use them.
// Ids need to be unique only within one class's block: 8 is color_mapping here but clamp in the Z
// depth and velocity rows, and those two rows leave colorMapping() out.
DescribedParam onSwitch() { return DescribedValue(TkElement::on, u"element_on", TYPE_BOOL, 1); }
DescribedParam deepOutput() { return DescribedValue(TkElement::deep_output, u"deep_output", TYPE_BOOL); }
DescribedParam colorMapping() { return DescribedValue(TkElement::color_mapping, u"color_mapping", TYPE_BOOL, 1); }

// Builds the table in three stages: the named classes, the mapped family and the plain family, 17
// + 37 + 6 = 60 rows. The stages must stay in this order, because the renaming after the second
// one finds its rows by counting back from the end of the vector.
std::vector<RendererElementClass> buildRows() {
  namespace Z = TkZDepthElement;
  namespace V = TkVelocityElement;
  namespace M = TkMultiMatteElement;
  namespace D = TkDenoiserElement;
  namespace S = TkSamplerInfoElement;
  // Shared by the named classes that have no settings of their own. Each row copies the list, so
  // the rows do not depend on this local after the function returns.
  const std::vector<DescribedParam> plain = {onSwitch(), deepOutput()};
  // Advanced once per named row. Elements of a braced list are evaluated from left to right, so
  // the first row gets 160, the second 161 and the last, Tesk Toon, 176. Moving a row or inserting
  // one in the middle changes the channel ids of the rows behind it.
  int alias = kNamedAliasBase;
  std::vector<RendererElementClass> rows = {
      {TK_NORMALS_ELEMENT_CLASS_ID, u"Tesk Normals", Kind::kNormals, alias++, plain},
      {TK_NORMALS2_ELEMENT_CLASS_ID, u"Tesk Sampled Normals", Kind::kNormals, alias++, plain},
      {TK_ZDEPTH_ELEMENT_CLASS_ID,
       u"Tesk Z Depth",
       Kind::kZDepth,
       alias++,
       {onSwitch(), deepOutput(), DescribedValue(Z::zdepth_min, u"zdepth_min", TYPE_FLOAT),
        DescribedValue(Z::zdepth_max, u"zdepth_max", TYPE_FLOAT, 1000),
        DescribedValue(Z::clamp, u"clamp", TYPE_BOOL, 1), DescribedValue(Z::invert, u"invert", TYPE_BOOL),
        DescribedValue(Z::from_camera, u"from_camera", TYPE_BOOL, 1)}},
      {TK_BUMP_NORMALS_ELEMENT_CLASS_ID, u"Tesk Bump Normals", Kind::kBumpNormals, alias++, plain},
      {TK_BUMP_NORMALS2_ELEMENT_CLASS_ID, u"Tesk Sampled Bump Normals", Kind::kBumpNormals, alias++, plain},
      {TK_RENDER_ID_ELEMENT_CLASS_ID, u"Tesk Render ID", Kind::kRenderID, alias++, plain},
      {TK_COLOR_ELEMENT_CLASS_ID, u"Tesk Color", Kind::kColor, alias++, plain},
      {TK_NODE_ID_ELEMENT_CLASS_ID, u"Tesk Node ID", Kind::kNodeID, alias++, plain},
      {TK_VELOCITY_ELEMENT_CLASS_ID,
       u"Velocity",
       Kind::kVelocity,
       alias++,
       {onSwitch(), deepOutput(), DescribedValue(V::clamp, u"clamp_velocity", TYPE_BOOL, 1),
        DescribedValue(V::max_velocity, u"max_velocity", TYPE_FLOAT, 1),
        DescribedValue(V::max_velocity_last_frame, u"max_velocity_last_frame", TYPE_FLOAT),
        DescribedValue(V::ignore_z, u"ignore_z", TYPE_BOOL, 1)}},
      {TK_MTL_SELECT_ELEMENT_CLASS_ID,
       u"Material Select",
       Kind::kMaterialSelect,
       alias++,
       {onSwitch(), deepOutput(), colorMapping(), DescribedValue(TkMtlSelectElement::material, u"material", TYPE_MTL)}},
      {TK_EXTRA_TEX_ELEMENT_CLASS_ID,
       u"Tesk Extra Texture",
       Kind::kExtraTexture,
       alias++,
       {onSwitch(), deepOutput(), DescribedValue(TkExtraTexElement::texmap, u"texmap", TYPE_TEXMAP),
        DescribedValue(TkExtraTexElement::consider_for_aa, u"consider_for_aa", TYPE_BOOL, 1),
        DescribedValue(TkExtraTexElement::affect_matte_objects, u"affect_matte_objects", TYPE_BOOL, 1)}},
      {TK_DR_BUCKET_ELEMENT_CLASS_ID,
       u"Tesk DR Bucket",
       Kind::kDRBucket,
       alias++,
       {onSwitch(), DescribedValue(TkDRBucketElement::text_alignment, u"text_alignment", TYPE_INT)}},
      {TK_LIGHT_SELECT_ELEMENT_CLASS_ID,
       u"Tesk Light Select",
       Kind::kLightSelect,
       alias++,
       {onSwitch(), deepOutput(), colorMapping(), described::nodes(TkLightSelectElement::lights, u"lights"),
        DescribedValue(TkLightSelectElement::mode, u"mode", TYPE_INT)}},
      {TK_MULTI_MATTE_ELEMENT_CLASS_ID,
       u"Tesk Multi Matte",
       Kind::kMultiMatte,
       alias++,
       {onSwitch(), deepOutput(), DescribedValue(M::red_on, u"red_on", TYPE_BOOL, 1),
        DescribedValue(M::red_id, u"red_id", TYPE_INT, 1), DescribedValue(M::green_on, u"green_on", TYPE_BOOL, 1),
        DescribedValue(M::green_id, u"green_id", TYPE_INT, 2), DescribedValue(M::blue_on, u"blue_on", TYPE_BOOL, 1),
        DescribedValue(M::blue_id, u"blue_id", TYPE_INT, 3), DescribedValue(M::use_mtl_id, u"use_mtl_id", TYPE_BOOL),
        DescribedValue(M::affect_matte_objects, u"affect_matte_objects", TYPE_BOOL, 1)}},
      {TK_DENOISER_ELEMENT_CLASS_ID,
       u"Tesk Denoiser",
       Kind::kDenoiser,
       alias++,
       {onSwitch(), deepOutput(), DescribedValue(D::enabled, u"enabled", TYPE_BOOL, 1),
        DescribedValue(D::mode, u"mode", TYPE_INT, 1), DescribedValue(D::preset, u"preset", TYPE_INT, 1),
        DescribedValue(D::type, u"type", TYPE_INT), DescribedValue(D::radius, u"radius", TYPE_FLOAT, 10),
        DescribedValue(D::strength, u"strength", TYPE_FLOAT, 1), DescribedValue(D::use_gpu, u"use_gpu", TYPE_BOOL),
        DescribedValue(D::progressive_update, u"progressive_update", TYPE_BOOL, 1)}},
      {TK_SAMPLER_INFO_ELEMENT_CLASS_ID,
       u"Tesk Sampler Info",
       Kind::kSamplerInfo,
       alias++,
       {onSwitch(), DescribedValue(S::type, u"type", TYPE_INT),
        DescribedValue(S::coord_system, u"coord_system", TYPE_INT),
        DescribedValue(S::point_multiplier, u"point_multiplier", TYPE_FLOAT, 1),
        DescribedValue(S::uv_channel, u"uv_channel", TYPE_INT, 1)}},
      {TK_TOON_ELEMENT_CLASS_ID,
       u"Tesk Toon",
       Kind::kToon,
       alias++,
       {onSwitch(), deepOutput(), colorMapping(),
        DescribedValue(TkToonElement::invert_color, u"invert_color", TYPE_BOOL)}},
  };
  // The mapped family differs from the simple named classes by the colour mapping switch, which is
  // on by default.
  const std::vector<DescribedParam> mapped = {onSwitch(), deepOutput(), colorMapping()};
  // Counts from zero for the alias, while the name uses n + 1: the third class is "Tesk Mapped
  // Color 3" with alias 202. After the loop n is the size of the family, which the lines below
  // rely on.
  int n = 0;
  for (const Class_ID& cid : kMappedColorClasses) {
    rows.push_back({cid, u"Tesk Mapped Color " + std::u16string(MSTR::FromUTF8(std::to_string(n + 1)).data()),
                    Kind::kMappedColor, kMappedAliasBase + n, mapped});
    n++;
  }
  // Two of the family show channels the renderer core fills by their ids: the diffuse filter
  // and the lighting.
  rows[rows.size() - n].className = u"Tesk Diffuse Filter";
  // With 54 rows so far and n at 37, the index is 54 - 37 = 17, the first mapped row. It trades
  // alias 200 for 101, and the row after it trades 201 for 107. Numbers 200 and 201 are left
  // unused, and the other mapped rows keep theirs. This has to run before the plain rows are
  // added, which would shift the count from the end.
  rows[rows.size() - n].alias = kDiffuseFilterAlias;
  rows[rows.size() - n + 1].className = u"Tesk Lighting";
  rows[rows.size() - n + 1].alias = kLightingAlias;
  // Restarts the count so that the plain family begins at name number 1 and alias 300.
  n = 0;
  for (const Class_ID& cid : kPlainColorClasses) {
    // Plain rows carry the on switch alone, with neither deep output nor colour mapping in their
    // block.
    rows.push_back({cid,
                    u"Tesk Plain Color " + std::u16string(MSTR::FromUTF8(std::to_string(n + 1)).data()),
                    Kind::kPlainColor,
                    kPlainAliasBase + n,
                    {onSwitch()}});
    n++;
  }
  return rows;
}

}  // namespace

const std::vector<RendererElementClass>& RendererElementClasses() {
  // Built on the first call and kept until the program ends; initialization of a local static is
  // thread-safe. Elements hold pointers into this vector, so it must stay const: growing it later
  // could move the rows and leave those pointers dangling.
  static const std::vector<RendererElementClass> rows = buildRows();
  return rows;
}

// The result points into the static table, so callers may keep it and must not delete it.
const RendererElementClass* FindRendererElementClass(Class_ID cid) {
  return FindClassRow(RendererElementClasses(), cid);
}

// The row is looked up once and kept for the life of the element. A class id without a row still
// gives an object, but one with no class name or block from here, and its channel id is 0;
// NewRendererElement tests for the row first to avoid that.
RendererElement::RendererElement(Class_ID cid, bool withBlock)
    : HostRenderElement(cid), row_(FindRendererElementClass(cid)) {
  if (!row_) return;
  SetClassName(row_->className.c_str());
  // Block() fetches the block by position 0, so a caller that passes withBlock false has to add
  // its own block first before using Block().
  if (withBlock) AddParamBlock(DescribedBlockDesc(row_->params));
}

void* RendererElement::GetInterface(ULONG id) {
  // The cast is needed because the channel face is a second base class with its own address inside
  // the object. Returning this directly as void* would hand out the address of the whole element,
  // and a call through the face would use the wrong virtual table. Without a row there is no alias
  // to report, so the request goes to the base class.
  if (id == IRENDERELEMENT_CHANNEL_INTERFACE_ID && row_) return static_cast<IRenderElementChannel*>(this);
  return HostRenderElement::GetInterface(id);
}

// Makes an element of the same class without block 0, so supplying the block is left to the code
// that asked for the instance. The name, the filter switch and the enabled state are set here
// because they are held outside the block.
HostObject<IRenderElement>* RendererElement::NewInstance() {
  auto* copy = new RendererElement(ClassID(), false);
  copy->SetElementName(ElementName());
  copy->SetFilterEnabled(IsFilterEnabled());
  copy->SetEnabled(IsEnabled());
  return copy;
}

RendererElement* NewRendererElement(Class_ID cid, bool withBlock) {
  // The row is checked before construction because a constructor cannot return null. withBlock is
  // passed on unchanged.
  return FindRendererElementClass(cid) ? new RendererElement(cid, withBlock) : nullptr;
}
