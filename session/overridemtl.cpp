// The interactive override material and its exclusion, read from the session renderer.
#include "session/overridemtl.h"

#include "export/scene/node_iterators.h"
#include "export/scene/rendersettings.h"
#include "platform/maxsdk/node.h"
#include "platform/prodrender/excludehelper.h"
#include "platform/prodrender/prodrenderer.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"

// The node export's questions about the override material are answered from the parameter blocks
// at the moment of asking, so an edit during the session shows in the next answer. The interactive
// answers go through activeRenderer and its block; without a renderer they are off, null and not
// excluded. The production answers come from the host's production renderer instead. Neither is
// reachable through NodeMtlOverrides until setSessionOverrideMtl has run.
ExclList* getOverrideExcludeList() { return &overrideExcludeList(); }

NodeExcludeHelper* TeskJxMax::getOverrideMtlExcludeHelper() {
  // Bound on first use and again whenever the renderer's block was replaced.
  if (overrideExcludeHelper.getParamBlock() != pblock) {
    overrideExcludeHelper.init(pblock, jxparams::overrideMtl_excl_type, jxparams::overrideMtl_on);
    // The node list is shared by the process, while layers and object ids are parameters of the
    // block, so a replaced block needs all of this bound again.
    overrideExcludeHelper.addExcludeList(getOverrideExcludeList());
    overrideExcludeHelper.addExcludeItem(NodeExcludeHelper::kItemLayers, jxparams::overrideMtl_excl_layers);
    overrideExcludeHelper.addExcludeItem(NodeExcludeHelper::kItemObjectIDs, jxparams::overrideMtl_excl_objectIDs);
  }
  return &overrideExcludeHelper;
}

int isOverrideMtlOn() {
  TeskJxMax* r = activeRenderer;
  return r && r->pblock ? RendererParams(r->pblock).getInt(jxparams::overrideMtl_on) : 0;
}

Mtl* getOverrideMtl() {
  TeskJxMax* r = activeRenderer;
  return r && r->pblock ? RendererParams(r->pblock).getMtl(jxparams::overrideMtl_mtl) : nullptr;
}

int isExcludedFromOverrideMtl(INode* node) {
  TeskJxMax* r = activeRenderer;
  return r && node ? r->getOverrideMtlExcludeHelper()->isExcluded(node) : 0;
}

namespace {

class SessionMtlOverride : public NodeMtlOverride {
 public:
  // A switch that is on without a material leaves every node its own.
  int isOverrideOn() override { return installed && isOverrideMtlOn() && getOverrideMtl() ? 1 : 0; }
  // Not gated by installed or by the switch; only isOverrideOn tells whether the material applies.
  Mtl* overrideMtl() override { return getOverrideMtl(); }
  int excludesNode(INode* node) override { return isExcludedFromOverrideMtl(node); }
  bool installed = false;
};

// The production settings' override (a session that renders with them): the options block's
// switch and material, and the production renderer's own exclusion.
class ProductionMtlOverride : public NodeMtlOverride {
 public:
  static constexpr BlockID kOptionsBlock = 14;
  static constexpr ParamID kOverrideOn = 218, kOverrideMtl = 219;

  int isOverrideOn() override {
    // Fetched on each call, since the host's production renderer can change. One without this
    // block counts as having no override.
    IParamBlock2* options = block();
    return options && options->GetInt(kOverrideOn, 0) && options->GetMtl(kOverrideMtl, 0) ? 1 : 0;
  }
  Mtl* overrideMtl() override {
    IParamBlock2* options = block();
    return options ? options->GetMtl(kOverrideMtl, 0) : nullptr;
  }
  int excludesNode(INode* node) override {
    Renderer* production = getProductionRenderer();
    // The cast relies on the interface id. A production renderer that does not offer the interface
    // excludes no node.
    auto* exclude =
        production ? static_cast<ITkRenderExclude*>(production->GetInterface(TKRENDER_EXCLUDE_INTERFACE_ID)) : nullptr;
    NodeExcludeHelper* helper = exclude ? exclude->getNodeExcludeHelper() : nullptr;
    return helper && helper->isExcluded(node) ? 1 : 0;
  }

 private:
  static IParamBlock2* block() {
    Renderer* production = getProductionRenderer();
    return production ? production->GetParamBlockByID(kOptionsBlock) : nullptr;
  }
};

}  // namespace

void setSessionOverrideMtl(int on, Mtl* mtl) {
  // Both objects are static because NodeMtlOverrides keeps plain pointers to them after this call
  // returns.
  static SessionMtlOverride override;
  static ProductionMtlOverride production;
  // Only whether mtl is null matters here: the material handed out later is read from the
  // renderer's block.
  override.installed = on && mtl;
  // Both pointers are set even when on is 0. The interactive override then answers off through
  // installed, while the production one follows its own settings.
  NodeMtlOverrides::interactive = &override;
  NodeMtlOverrides::production = &production;
}
