// Fixture of the render-session and engine-settings tests: the plugin scene of the registry
// fixture, the production plug-in loaded once for the program as the renderer object's
// fixture loads it, and one interactive renderer object with its default block.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "plugins/tests/registrytest.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"
#include "session/tests/teskjxtest.h"

namespace renderthreadtest {

// The production plug-in's one load of the program.
struct ProductionPlugin : TeskJxHostTest {
  using TeskJxHostTest::productionPluginIndex;
};

class RendererTest : public registrytest::RegistryTest {
 protected:
  void SetUp() override {
    registrytest::RegistryTest::SetUp();
    std::string error;
    ASSERT_GE(ProductionPlugin::productionPluginIndex(&error), 0) << error;
    renderer = new TeskJxMax(FALSE);
    ASSERT_NE(renderer->pblock, nullptr);
    ASSERT_NE(renderer->productionRenderer, nullptr);
    params = RendererParams(renderer->pblock);
  }
  void TearDown() override {
    if (Interface* ip = GetCOREInterface()) ip->AssignRenderer(RS_Production, nullptr);
    renderer->DeleteThis();
    renderer = nullptr;
    registrytest::RegistryTest::TearDown();
  }
  TkProductionRenderer* production() { return static_cast<TkProductionRenderer*>(renderer->productionRenderer); }

  TeskJxMax* renderer = nullptr;
  RendererParams params{nullptr};
};

// The texts of a progress object's log, oldest first.
inline std::vector<std::string> logLines(const TkMAXRendProg& p) {
  std::vector<std::string> lines;
  for (int i = 0; i < p.getNumLogLines(); i++) lines.push_back(p.getLogText(i));
  return lines;
}

}  // namespace renderthreadtest
