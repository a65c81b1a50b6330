// The engine draws an Instancer plugin: every entry of its instance list whose Node has a
// mesh is that mesh at the entry's transform, in the Node's material; entries without a node
// and a hidden source's own place are not drawn.
#include <cmath>
#include <vector>

#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::Color;
using testsupport::EngineScene;
using testsupport::RenderTarget;
using testsupport::translation;
using testsupport::Vector;

constexpr int kW = 64, kH = 48;

// An instance list as the core reads it: the frame, then per entry [id, transform,
// velocity, node], the node left out when there is none.
class TestInstanceList : public TUtils::TeskPluginParameter {
 public:
  struct Entry {
    TUtils::PreciseTransform tm;
    PluginBase* node;
  };
  std::vector<Entry> entries;

  const char* getName() override { return "instances"; }
  int getCount(double) override {
    if (depth_ == 0) return int(entries.size()) + 1;
    return entry() ? (entry()->node ? 4 : 3) : -1;
  }
  int pushListIndex(int i) override {
    if (++depth_ == 1) at_ = i - 1;
    return 1;
  }
  int popListIndex() override {
    if (--depth_ <= 0) depth_ = 0, at_ = -1;
    return 1;
  }
  int getInt(int, double) override { return at_; }
  float getFloat(int, double) override { return 0.0f; }
  TUtils::PreciseTransform getTransform(int i, double) override {
    if (entry() && i == 1) return entry()->tm;
    return TUtils::PreciseTransform();
  }
  PluginBase* getObject(int i, double, const char**) override { return entry() && i == 3 ? entry()->node : nullptr; }
  TUtils::TeskParameterType getType(int i, double) override {
    if (depth_ == 0) return i == 0 ? TUtils::kParamFloat : TUtils::kParamList;
    if (!entry()) return TUtils::kParamNone;
    switch (i) {
      case 0: return TUtils::kParamInt;
      case 1:
      case 2: return TUtils::kParamTransform;
      case 3: return entry()->node ? TUtils::kParamPlugin : TUtils::kParamList;
      default: return TUtils::kParamList;
    }
  }

 private:
  const Entry* entry() const { return at_ >= 0 && at_ < int(entries.size()) ? &entries[size_t(at_)] : nullptr; }
  int depth_ = 0;
  int at_ = -1;
};

float alphaOver(const std::vector<AColor>& img, int x0, int x1) {
  double sum = 0;
  int n = 0;
  for (int y = kH / 3; y < 2 * kH / 3; y++)
    for (int x = x0; x < x1; x++, n++) sum += img[size_t(y * kW + x)].a;
  return float(sum / n);
}

}  // namespace

TEST(EngineInstancer, InstancesOfTheSourceAppearAtTheirTransforms) {
  EngineScene s;
  TUtils::TeskPlugin* mesh = s.boxMesh("treeMesh", 1.0f);
  // The source stands at the origin, invisible: only its instances are drawn.
  TUtils::TeskPlugin* source = s.node("instance_1", mesh, translation(0, 0, 0), Color(0.1f, 0.8f, 0.1f));
  source->setParameter(s.own(new TUtils::DefIntParam("visible", 0, 0)));
  TUtils::TeskPlugin* instancer = s.make("Forest@node_1", "Instancer");
  auto* list = s.own(new TestInstanceList());
  list->entries = {
      {translation(-2.5f, 0, 0), source}, {translation(0, 40, 0), nullptr}, {translation(2.5f, 0, 0), source}};
  instancer->setParameter(list);
  s.omni("light", Vector(0, 3, 8), 80.0f);
  s.view(Vector(0, 0, 10), 0.8f);
  s.scene.commitChanges();

  RenderTarget target(kW, kH);
  ASSERT_EQ(target.begin(s.renderer, 2), 1);
  const std::vector<AColor> img = target.render(s, 2);
  // Boxes at x = -2.5 and 2.5 cover the quarters; the middle, where the source stands, is empty.
  EXPECT_GT(alphaOver(img, kW / 4 - 3, kW / 4 + 3), 0.99f);
  EXPECT_GT(alphaOver(img, 3 * kW / 4 - 3, 3 * kW / 4 + 3), 0.99f);
  EXPECT_LT(alphaOver(img, kW / 2 - 2, kW / 2 + 2), 0.01f);
  // In the source's material: green.
  const AColor& c = img[size_t(kH / 2 * kW + kW / 4)];
  EXPECT_GT(c.g, 2.0f * c.r);
}
