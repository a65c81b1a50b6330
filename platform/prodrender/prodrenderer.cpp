// The production renderer class: descriptor, blocks built from the parameter tables, the
// renderer and exclude interfaces, and the stand-in's own production render.
#include "platform/prodrender/prodrenderer.h"

#include <memory>
#include <vector>

#include "platform/maxsdk/bitmap.h"
#include "platform/prodrender/paramtables.h"

namespace {

// Describes the renderer class to the host and creates its instances. The parameter tables become
// block descriptions once, each tied to this one descriptor, and every new renderer has its blocks
// made from them through the same descriptor. Render works only between Open and Close, and the
// two interface faces merely forward to the renderer's own members.
class TkRenderClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override { return new TkProductionRenderer; }
  const MCHAR* ClassName() override { return TKRENDER_CLASS_NAME; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return TKRENDER_CLASS_ID; }
  const MCHAR* Category() override { return u""; }
  const MCHAR* InternalName() override { return u"TeskAdvRenderer"; }
};

// A function-local static, so the descriptor exists by the time blockDescs takes its address,
// whatever the initialization order of other files.
TkRenderClassDesc& classDesc() {
  static TkRenderClassDesc desc;
  return desc;
}

// Case matters: 'i' is one integer and 'I' a table of integers. An unlisted letter becomes a plain
// reference target.
ParamType2 typeOf(char kind) {
  switch (kind) {
    case 'i': return TYPE_INT;
    case 'f': return TYPE_FLOAT;
    case 's': return TYPE_STRING;
    case 'S': return TYPE_STRING_TAB;
    case 'I': return TYPE_INT_TAB;
    case 'c': return TYPE_RGBA;
    case 'm': return TYPE_MTL;
    case 't': return TYPE_TEXMAP;
    default: return TYPE_REFTARG;
  }
}

const tkrender::RangeSpec* rangeOf(BlockID block, ParamID id) {
  int n = 0;
  const tkrender::RangeSpec* ranges = tkrender::rangeSpecs(n);
  for (int i = 0; i < n; ++i)
    if (ranges[i].block == block && ranges[i].id == id) return &ranges[i];
  return nullptr;
}

// The block descriptions, made once for the class; block i lives in reference slot i.
const std::vector<std::unique_ptr<ParamBlockDesc2>>& blockDescs() {
  static const std::vector<std::unique_ptr<ParamBlockDesc2>> descs = [] {
    std::vector<std::unique_ptr<ParamBlockDesc2>> out;
    int nb = 0, np = 0;
    const tkrender::BlockSpec* blocks = tkrender::blockSpecs(nb);
    const tkrender::ParamSpec* params = tkrender::paramSpecs(np);
    for (int b = 0; b < nb; ++b) {
      // The last argument is the table row, not the block id: a block with id 14 in row 9 lives in
      // slot 9. P_AUTO_CONSTRUCT lets MakeAutoParamBlocks create it for every new renderer.
      auto d =
          std::make_unique<ParamBlockDesc2>(blocks[b].id, blocks[b].name, 0, &classDesc(), USHORT(P_AUTO_CONSTRUCT), b);
      for (int p = 0; p < np; ++p) {
        const tkrender::ParamSpec& s = params[p];
        if (s.block != blocks[b].id) continue;
        const ParamType2 type = typeOf(s.kind);
        ParamDef& def = d->AddParam(s.id, s.name, type, is_tab(type) ? P_VARIABLE_SIZE : P_ANIMATABLE);
        // The casts choose the integer form for 'i' and drop any fraction. Tables, materials, maps
        // and references are given no default here.
        if (s.kind == 'i')
          def.Default(int(s.def[0]));
        else if (s.kind == 'f')
          def.Default(s.def[0]);
        else if (s.kind == 'c')
          def.Default(Color(s.def[0], s.def[1], s.def[2]));
        else if (s.kind == 's')
          def.Default(u"");
        if (const tkrender::RangeSpec* r = rangeOf(s.block, s.id)) {
          if (s.kind == 'i')
            def.Range(int(r->lo), int(r->hi));
          else
            def.Range(r->lo, r->hi);
        }
      }
      out.push_back(std::move(d));
    }
    return out;
  }();
  return descs;
}

}  // namespace

// ---- The two interfaces ----

class TkProductionRenderer::RendererFace : public ITkRenderer {
 public:
  explicit RendererFace(TkProductionRenderer* r) : r_(r) {}
  TUtils::TeskTFB* getFrameBuffer() override { return r_->tfb_; }
  int getRGBColorSpace() override { return r_->colorSpace_; }
  ExclList* getRenderMaskList() override { return &r_->renderMask_; }

 private:
  TkProductionRenderer* r_;
};

// Holds a plain back pointer; the renderer owns the face and deletes it, so neither the face nor
// what it returns may be used once the renderer is gone.
class TkProductionRenderer::ExcludeFace : public ITkRenderExclude {
 public:
  explicit ExcludeFace(TkProductionRenderer* r) : r_(r) {}
  NodeExcludeHelper* getNodeExcludeHelper() override { return r_->overrideHelper(); }
  ExclList* getExcludeList() override { return &r_->overrideExclude_; }

 private:
  TkProductionRenderer* r_;
};

// ---- The renderer ----

TkProductionRenderer::TkProductionRenderer()
    : numBlocks_(int(blockDescs().size())), rendererFace_(new RendererFace(this)), excludeFace_(new ExcludeFace(this)) {
  // The array must exist with null slots before the blocks are made, because MakeAutoParamBlocks
  // hands each one over through SetReference.
  blocks_ = new IParamBlock2*[size_t(numBlocks_)]();
  classDesc().MakeAutoParamBlocks(this);
}

TkProductionRenderer::~TkProductionRenderer() {
  // Goes first: dropping the references still calls GetReference and SetReference, which use
  // blocks_.
  DeleteAllRefsFromMe();
  delete[] blocks_;
  delete rendererFace_;
  delete excludeFace_;
}

BaseInterface* TkProductionRenderer::GetInterface(Interface_ID id) {
  if (id == TKRENDER_INTERFACE_ID) return rendererFace_;
  if (id == TKRENDER_EXCLUDE_INTERFACE_ID) return excludeFace_;
  return Renderer::GetInterface(id);
}

int TkProductionRenderer::NumRefs() { return numBlocks_; }

RefTargetHandle TkProductionRenderer::GetReference(int i) { return i >= 0 && i < numBlocks_ ? blocks_[i] : nullptr; }

void TkProductionRenderer::SetReference(int i, RefTargetHandle target) {
  if (i < 0 || i >= numBlocks_) return;
  blocks_[i] = static_cast<IParamBlock2*>(target);
  // A new block of the override settings needs the helper bound to it again.
  if (blocks_[i] && blocks_[i]->ID() == tkrender_options) overrideHelper_.init(nullptr, -1, -1);
}

int TkProductionRenderer::NumParamBlocks() { return numBlocks_; }

IParamBlock2* TkProductionRenderer::GetParamBlock(int i) { return static_cast<IParamBlock2*>(GetReference(i)); }

IParamBlock2* TkProductionRenderer::GetParamBlockByID(BlockID id) {
  for (int i = 0; i < numBlocks_; ++i)
    if (blocks_[i] && blocks_[i]->ID() == id) return blocks_[i];
  return nullptr;
}

RefResult TkProductionRenderer::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  // Changed override settings invalidate what the helper has cached.
  if (message == REFMSG_CHANGE && target == GetParamBlockByID(tkrender_options)) overrideHelper_.clearCache();
  return REF_SUCCEED;
}

RefTargetHandle TkProductionRenderer::Clone(RemapDir& remap) {
  // The constructor has already given the copy default blocks; each is replaced by a clone of this
  // renderer's block, and an empty slot here leaves the default in place. The copy starts closed,
  // with no frame buffer and a frame count of 0.
  auto* c = new TkProductionRenderer;
  for (int i = 0; i < numBlocks_; ++i)
    if (blocks_[i]) c->ReplaceReference(i, remap.CloneRef(blocks_[i]));
  c->colorSpace_ = colorSpace_;
  c->tfbAutoSize_ = tfbAutoSize_;
  BaseClone(this, c, remap);
  return c;
}

NodeExcludeHelper* TkProductionRenderer::overrideHelper() {
  IParamBlock2* options = GetParamBlockByID(tkrender_options);
  // Binding waits for the first request and is repeated only for a different options block, so
  // repeated calls keep the helper's cache. SetReference unbinds the helper, which forces this
  // branch even if a new block reuses the old address.
  if (overrideHelper_.getParamBlock() != options) {
    overrideHelper_.init(options, tkrender_options_mtlOverrideExclType, tkrender_options_mtlOverrideOn);
    overrideHelper_.addExcludeList(&overrideExclude_);
    overrideHelper_.addExcludeItem(NodeExcludeHelper::kItemLayers, tkrender_options_mtlOverrideExclLayers);
    overrideHelper_.addExcludeItem(NodeExcludeHelper::kItemObjectIDs, tkrender_options_mtlOverrideExclObjectIDs);
  }
  return &overrideHelper_;
}

int TkProductionRenderer::Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int,
                               RendProgressCallback* prog) {
  open_ = true;
  if (prog) prog->SetTitle(u"Preparing scene");
  return 1;
}

// Returns 0 when the renderer is not open or the user aborts, 1 for a finished frame. Without a
// bitmap the frame still counts, but nothing is drawn or reported.
int TkProductionRenderer::Render(TimeValue, Bitmap* tobm, FrameRendParams& frp, HWND, RendProgressCallback* prog,
                                 ViewParams*) {
  if (!open_) return 0;
  if (tobm) {
    const int w = tobm->Width(), h = tobm->Height();
    // One opaque background row serves all lines. A width of 0 or less gives an empty row, as a
    // negative int turned into size_t would ask for a huge allocation.
    std::vector<BMM_Color_fl> row(size_t(w > 0 ? w : 0),
                                  BMM_Color_fl(frp.background.r, frp.background.g, frp.background.b, 1.0f));
    for (int y = 0; y < h; ++y) {
      // Asked before each row: with h = 4, an abort at y = 2 leaves rows 0 and 1 written, and
      // frames_ does not grow.
      if (prog && prog->Progress(y, h) == RENDPROG_ABORT) return 0;
      tobm->PutPixels(0, y, w, row.data());
    }
    if (prog) prog->Progress(h, h);
  }
  ++frames_;
  return 1;
}

void TkProductionRenderer::Close(HWND, RendProgressCallback*) { open_ = false; }

namespace {

class TkRenderParamDlg : public RendParamDlg {
 public:
  TkRenderParamDlg(IRendParams* ir) : ir_(ir) {
    if (ir_) page_ = ir_->AddRollupPage(nullptr, u"TKRENDER_COMMON", nullptr, u"Tesk Adv:: Global switches");
  }
  void AcceptParams() override {}
  // The dialog frees itself, so it must come from new and must not be touched after this call. The
  // page goes first, while ir_ and page_ can still be read.
  void DeleteThis() override {
    if (ir_ && page_) ir_->DeleteRollupPage(page_);
    delete this;
  }

 private:
  IRendParams* ir_;
  HWND page_ = nullptr;
};

}  // namespace

RendParamDlg* TkProductionRenderer::CreateParamDialog(IRendParams* ir, BOOL) { return new TkRenderParamDlg(ir); }

// Goes back to the defaults set in blockDescs; the colour space and the frame buffer lie outside
// the blocks and stay.
void TkProductionRenderer::ResetParams() { classDesc().Reset(this); }

ClassDesc2* GetTkRenderClassDesc() {
  blockDescs();  // the class's descriptions exist before the first instance
  return &classDesc();
}

void setTkRenderTFBAutoSize(Renderer* renderer, int on) {
  // The class id is checked before the cast, since the argument may be another renderer or null.
  // Any non-zero value is stored as 1.
  if (renderer && renderer->ClassID() == TKRENDER_CLASS_ID)
    static_cast<TkProductionRenderer*>(renderer)->setTFBAutoSize(on ? 1 : 0);
}
