// System units, exposure control, layers and the file-name splitter of the host.
#include "platform/maxsdk/scenesetup.h"

#include <algorithm>
#include <cmath>

#include "platform/maxsdk/coreinterface.h"

// ---- System units ----

namespace {

// Holds scene settings that rendering reads: the system unit, the exposure control and layers
// looked up by name, with a splitter for file names beside them. The unit is one process-wide
// value, changed as a whole or not at all. Exposure works in two steps: Update stores the physical
// scale for a time, and ScalePhysical then uses the stored one. The reset also registers the
// exposure and layer interfaces with the core.
struct SystemUnits {
  int type = UNITS_INCHES;
  float scale = 1.0f;
};
SystemUnits units;

// Meters per unit of each type, by type.
double metersPer(int type) {
  switch (type) {
    case UNITS_INCHES: return 0.0254;
    case UNITS_FEET: return 0.3048;
    case UNITS_MILES: return 1609.344;
    case UNITS_MILLIMETERS: return 0.001;
    case UNITS_CENTIMETERS: return 0.01;
    case UNITS_METERS: return 1.0;
    case UNITS_KILOMETERS: return 1000.0;
    // 0 marks an unknown type; SetSystemUnits and GetMasterScale test for it.
    default: return 0.0;
  }
}

}  // namespace

bool SetSystemUnits(int type, float scale) {
  // The negated comparison refuses NaN too. A refused call keeps the earlier unit.
  if (metersPer(type) == 0.0 || !(scale > 0.0f)) return false;
  units.type = type;
  units.scale = scale;
  return true;
}

void GetSystemUnitInfo(int* type, float* scale) {
  if (type) *type = units.type;
  if (scale) *scale = units.scale;
}

double GetMasterScale(int type) {
  const double per = metersPer(type);
  // Converts by way of meters: with a unit of 2 inches, centimeters give 2 * 0.0254 / 0.01 = 5.08.
  return per == 0.0 ? 0.0 : units.scale * metersPer(units.type) / per;
}

// ---- Exposure control ----

float ToneOperator::GetPhysicalUnit(TimeValue t, Interval& valid) {
  // A scale without keys holds at all times, so valid is left as it came.
  if (keys_.empty()) return scale_;
  // Finds the first key later than t; a key exactly at t counts as before it.
  auto after = std::upper_bound(keys_.begin(), keys_.end(), t,
                                [](TimeValue time, const std::pair<TimeValue, float>& k) { return time < k.first; });
  if (after == keys_.begin()) {
    valid &= Interval(TIME_NegInfinity, keys_.front().first);
    return keys_.front().second;
  }
  if (after == keys_.end()) {
    valid &= Interval(keys_.back().first, TIME_PosInfinity);
    return keys_.back().second;
  }
  const auto before = after - 1;
  // Between keys the value changes with time, so it holds for t alone.
  valid &= Interval(t, t);
  // With keys 1000 at time 0 and 2000 at 100, t = 25 gives f = 0.25 and a scale of 1250. Key times
  // are distinct, so the divisor is not zero.
  const float f = float(t - before->first) / float(after->first - before->first);
  return before->second + (after->second - before->second) * f;
}

void ToneOperator::Update(TimeValue t, Interval& valid) { updatedScale_ = GetPhysicalUnit(t, valid); }

void ToneOperator::ScalePhysical(Color& c) {
  // A stored scale of 3000 halves the color; one that is not positive leaves it unchanged. A scale
  // set since the last Update has no effect yet.
  const float k = updatedScale_ > 0.0f ? 1500.0f / updatedScale_ : 1.0f;
  c = Color(c.r * k, c.g * k, c.b * k);
}

void ToneOperator::ScaledToRGB(Color& c) {
  const float k = std::exp2(stops_);
  c = Color(c.r * k, c.g * k, c.b * k);
}

void ToneOperator::SetPhysicalUnit(float scale) {
  // Keys left in place would win over the constant scale.
  keys_.clear();
  scale_ = scale;
}

void ToneOperator::SetPhysicalUnitKey(TimeValue t, float scale) {
  // Keeps the keys sorted with one per time, which GetPhysicalUnit relies on for its search and
  // its division.
  auto at = std::lower_bound(keys_.begin(), keys_.end(), t,
                             [](const std::pair<TimeValue, float>& k, TimeValue time) { return k.first < time; });
  if (at != keys_.end() && at->first == t)
    at->second = scale;
  else
    keys_.insert(at, {t, scale});
}

ToneOperatorInterface::ToneOperatorInterface()
    : FPStaticInterface(TONE_OPERATOR_INTERFACE_ID, u"ExposureControl", 0, nullptr, FP_CORE) {}

ToneOperatorInterface* GetToneOperatorInterface() {
  static ToneOperatorInterface face;
  return &face;
}

// ---- Layers ----

namespace {

void collectLayerNodes(INode* parent, const MSTR& name, INodeTab& nodes) {
  for (int i = 0; i < parent->NumberOfChildren(); i++) {
    INode* child = parent->GetChildNode(i);
    if (!child) continue;
    if (MSTR(child->GetLayerName()) == name) nodes.AppendNode(child);
    // Descends whether or not the child matched, since its children may be on another layer.
    collectLayerNodes(child, name, nodes);
  }
}

}  // namespace

void ILayer::Nodes(INodeTab& nodes) {
  Interface* ip = GetCOREInterface();
  if (INode* root = ip ? ip->GetRootNode() : nullptr) collectLayerNodes(root, name_, nodes);
}

ILayerManager::ILayerManager() : FPStaticInterface(LAYER_MANAGER_INTERFACE_ID, u"LayerManager", 0, nullptr, FP_CORE) {}

ILayerManager::~ILayerManager() {
  for (ILayer* l : layers_) delete l;
}

ILayer* ILayerManager::GetLayer(const MSTR& name) {
  for (ILayer* l : layers_)
    if (l->GetName() == name) return l;
  if (!(name == u"0")) {
    INodeTab nodes;
    // A temporary layer does the search, so a name without nodes adds nothing to layers_.
    ILayer probe(name);
    probe.Nodes(nodes);
    if (nodes.Count() == 0) return nullptr;
  }
  layers_.push_back(new ILayer(name));
  return layers_.back();
}

ILayerManager* GetLayerManager() {
  static ILayerManager manager;
  return &manager;
}

// ---- File names ----

void SplitFilename(const MSTR& name, MSTR* path, MSTR* file, MSTR* ext) {
  const std::u16string& s = name.str();
  const size_t slash = s.find_last_of(u"\\/:");
  const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = s.rfind(u'.');
  // A dot in a folder name starts no extension: in "a.b/readme" it lies at 1, before start at 4,
  // so ext is empty. "wood.v2.png" splits into "wood.v2" and ".png".
  if (dot == std::u16string::npos || dot < start) dot = s.size();
  if (path) *path = MSTR(s.substr(0, start));
  if (file) *file = MSTR(s.substr(start, dot - start));
  if (ext) *ext = MSTR(s.substr(dot));
}

namespace MaxHost {

void resetSceneSetup() {
  units = SystemUnits();
  GetToneOperatorInterface()->SetToneOperator(nullptr);
  RegisterCOREInterface(GetToneOperatorInterface());
  RegisterCOREInterface(GetLayerManager());
}

}  // namespace MaxHost
