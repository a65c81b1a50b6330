// The interactive override material and its exclusion, read from the session renderer.
#include "session/overridemtl.h"

#include "export/scene/node_iterators.h"
#include "platform/maxsdk/node.h"
#include "platform/prodrender/excludehelper.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"

ExclList* getOverrideExcludeList() { return &overrideExcludeList(); }

NodeExcludeHelper* TeskJxMax::getOverrideMtlExcludeHelper() {
  // Bound on first use and again whenever the renderer's block was replaced.
  if (overrideExcludeHelper.getParamBlock() != pblock) {
    overrideExcludeHelper.init(pblock, jxparams::overrideMtl_excl_type, jxparams::overrideMtl_on);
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
  Mtl* overrideMtl() override { return getOverrideMtl(); }
  int excludesNode(INode* node) override { return isExcludedFromOverrideMtl(node); }
  bool installed = false;
};

}  // namespace

void setSessionOverrideMtl(int on, Mtl* mtl) {
  static SessionMtlOverride override;
  override.installed = on && mtl;
  NodeMtlOverrides::interactive = &override;
}
