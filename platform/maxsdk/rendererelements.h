// The production renderer's render-element classes, described as data: one row per class gives
// its Class_ID, its name, the render channel it shows (its alias) and the parameters of block 0
// (id 0). Elements of these classes answer the render-channel face with that alias.
#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"

// Block 0 ids every class shares.
namespace TkElement {
enum : ParamID { color_mapping = 8, on = 9, deep_output = 51 };
}
namespace TkZDepthElement {
enum : ParamID { zdepth_min = 6, zdepth_max = 7, clamp = 8, invert = 13, from_camera = 32 };
}
namespace TkVelocityElement {
enum : ParamID { clamp = 8, max_velocity = 10, max_velocity_last_frame = 11, ignore_z = 12 };
}
namespace TkMtlSelectElement {
enum : ParamID { material = 23 };
}
namespace TkExtraTexElement {
enum : ParamID { texmap = 23, consider_for_aa = 25, affect_matte_objects = 30 };
}
namespace TkDRBucketElement {
enum : ParamID { text_alignment = 33 };
}
namespace TkLightSelectElement {
enum : ParamID { lights = 34, mode = 40 };
}
namespace TkMultiMatteElement {
enum : ParamID {
  red_on = 24,
  red_id = 25,
  green_on = 26,
  green_id = 27,
  blue_on = 28,
  blue_id = 29,
  use_mtl_id = 30,
  affect_matte_objects = 32
};
}
namespace TkDenoiserElement {
enum : ParamID {
  enabled = 1,
  mode = 42,
  preset = 43,
  type = 44,
  radius = 45,
  strength = 46,
  use_gpu = 47,
  progressive_update = 48
};
}
namespace TkSamplerInfoElement {
enum : ParamID { type = 100, coord_system = 101, point_multiplier = 104, uv_channel = 106 };
}
namespace TkToonElement {
enum : ParamID { invert_color = 13 };
}

// The classes the render-element export names by what they are.
#define TK_NORMALS_ELEMENT_CLASS_ID Class_ID(0x3f1322d1, 0x0212008f)
#define TK_NORMALS2_ELEMENT_CLASS_ID Class_ID(0x611a13c6, 0x3fc714a7)
#define TK_ZDEPTH_ELEMENT_CLASS_ID Class_ID(0x19641992, 0x3fe7073a)
#define TK_BUMP_NORMALS_ELEMENT_CLASS_ID Class_ID(0x1c2427eb, 0x1eed6252)
#define TK_BUMP_NORMALS2_ELEMENT_CLASS_ID Class_ID(0x17cc7f0c, 0x71823ff0)
#define TK_RENDER_ID_ELEMENT_CLASS_ID Class_ID(0x19f604e2, 0x0095204f)
#define TK_COLOR_ELEMENT_CLASS_ID Class_ID(0x2fbc1433, 0x275c59e3)
#define TK_NODE_ID_ELEMENT_CLASS_ID Class_ID(0x24156286, 0x78f3335d)
#define TK_VELOCITY_ELEMENT_CLASS_ID Class_ID(0x7e99293c, 0x0a9013c7)
#define TK_MTL_SELECT_ELEMENT_CLASS_ID Class_ID(0x2e056b03, 0x318604b3)
#define TK_EXTRA_TEX_ELEMENT_CLASS_ID Class_ID(0x6d5c764b, 0x084f18fd)
#define TK_DR_BUCKET_ELEMENT_CLASS_ID Class_ID(0x28b2b281, 0x981cbcb1)
#define TK_LIGHT_SELECT_ELEMENT_CLASS_ID Class_ID(0x651a2649, 0x32332f01)
#define TK_MULTI_MATTE_ELEMENT_CLASS_ID Class_ID(0x963a9436, 0x30d57a4a)
#define TK_DENOISER_ELEMENT_CLASS_ID Class_ID(0x3af5439f, 0x1fe32dbe)
#define TK_SAMPLER_INFO_ELEMENT_CLASS_ID Class_ID(0x05762738, 0x23b06ec0)
#define TK_TOON_ELEMENT_CLASS_ID Class_ID(0x0ba13dac, 0x45427bcb)

// What a class is, as the render-element export sorts them.
enum class RendererElementKind {
  kNormals,
  kZDepth,
  kBumpNormals,
  kRenderID,
  kColor,
  kNodeID,
  kVelocity,
  kMaterialSelect,
  kExtraTexture,
  kDRBucket,
  kLightSelect,
  kMultiMatte,
  kDenoiser,
  kSamplerInfo,
  kToon,
  kMappedColor,  // a colour channel with colour mapping
  kPlainColor    // a colour channel with name, alias and filtering only
};

// One class of the table.
struct RendererElementClass {
  Class_ID cid;
  std::u16string className;
  RendererElementKind kind;
  int alias;  // the render channel the element shows
  std::vector<DescribedParam> params;
};

// The rows: the named classes first, then the mapped and the plain colour families in their
// own order.
const std::vector<RendererElementClass>& RendererElementClasses();
// The row of cid, or null.
const RendererElementClass* FindRendererElementClass(Class_ID cid);

// An element of a described class: block 0 from its row at the defaults, and the render-channel
// face with the row's alias.
class RendererElement : public HostRenderElement, public IRenderElementChannel {
 public:
  // cid must have a row; withBlock false leaves block 0 to the caller (a scene's own blocks).
  explicit RendererElement(Class_ID cid, bool withBlock = true);
  void* GetInterface(ULONG id) override;
  using HostRenderElement::GetInterface;
  int GetRenderChannelID() override { return row_ ? row_->alias : 0; }
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<IRenderElement>* NewInstance() override;

 private:
  const RendererElementClass* row_;
};

// A new element of a described class, or null when cid has no row.
RendererElement* NewRendererElement(Class_ID cid, bool withBlock = true);
