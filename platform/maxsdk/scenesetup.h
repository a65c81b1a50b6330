// What the host keeps of a scene's set-up that render settings read: the system unit, the
// exposure control behind its core interface, the layer manager and the file-name splitter.
#pragma once

#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/strings.h"

// ---- System units ----

enum SystemUnitType {
  UNITS_INCHES = 1,
  UNITS_FEET = 2,
  UNITS_MILES = 3,
  UNITS_MILLIMETERS = 4,
  UNITS_CENTIMETERS = 5,
  UNITS_METERS = 6,
  UNITS_KILOMETERS = 7,
};

// One system unit is scale units of type (inches, 1.0 by default). A type outside the table
// or a scale that is not positive is refused.
bool SetSystemUnits(int type, float scale);
void GetSystemUnitInfo(int* type, float* scale);
// The length of one system unit in units of type (0 for an unknown type).
double GetMasterScale(int type);

// ---- Exposure control ----

#define TONE_OPERATOR_INTERFACE_ID Interface_ID(0x1563269C, 0x7EC41D84)

// The exposure control: its physical scale, the value of one physical unit (candelas per
// image unit), possibly animated by keys.
class ToneOperator : public ReferenceTarget {
 public:
  Class_ID ClassID() override { return Class_ID(0x58b4684b, 0x507f76e9); }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  void GetClassName(MSTR& s) override { s = u"Exposure Control"; }
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }

  // The scale at t (keys interpolate linearly); valid is narrowed by the keys around t.
  virtual float GetPhysicalUnit(TimeValue t, Interval& valid);
  void SetPhysicalUnit(float scale);
  void SetPhysicalUnitKey(TimeValue t, float scale);

  // Whether the control maps the image at t.
  virtual BOOL Active(TimeValue /*t*/) { return active_; }
  void SetActive(BOOL on) { active_ = on; }
  // Brings the control to t; valid is narrowed by the keys of its physical scale.
  virtual void Update(TimeValue t, Interval& valid);
  // Physical values (candelas) to scaled ones: divided by the physical scale over 1500, so
  // that the default scale leaves them as they are.
  virtual void ScalePhysical(Color& c);
  // Scaled values to RGB: times two to the power of the control's exposure in stops.
  virtual void ScaledToRGB(Color& c);
  void SetExposureStops(float stops) { stops_ = stops; }
  float ExposureStops() const { return stops_; }

 private:
  float scale_ = 1500.0f;
  float updatedScale_ = 1500.0f;  // the scale at the last update
  float stops_ = 0.0f;
  BOOL active_ = TRUE;
  std::vector<std::pair<TimeValue, float>> keys_;
};

// The host's exposure-control interface: the scene's exposure control, or none.
class ToneOperatorInterface : public FPStaticInterface {
 public:
  ToneOperatorInterface();
  virtual ToneOperator* GetToneOperator() { return op_; }
  // The interface does not own the operator.
  virtual void SetToneOperator(ToneOperator* op) { op_ = op; }

 private:
  ToneOperator* op_ = nullptr;
};

// The process-wide interface, registered as a core interface when first asked for.
ToneOperatorInterface* GetToneOperatorInterface();

// ---- Layers ----

#define LAYER_MANAGER_INTERFACE_ID Interface_ID(0x77FF1709, 0x19186E96)

// A layer: the scene nodes that name it.
class ILayer {
 public:
  explicit ILayer(const MSTR& name) : name_(name) {}
  const MSTR& GetName() const { return name_; }
  // Every node below the scene root on this layer, depth first.
  void Nodes(INodeTab& nodes);

 private:
  MSTR name_;
};

// The host's layer manager: a layer by its name exists when a node of the scene is on it
// (the default layer "0" always does).
class ILayerManager : public FPStaticInterface {
 public:
  ILayerManager();
  ~ILayerManager() override;
  // Null when no such layer exists; the layer lives as long as the manager.
  virtual ILayer* GetLayer(const MSTR& name);

 private:
  std::vector<ILayer*> layers_;
};

ILayerManager* GetLayerManager();

// ---- File names ----

// Splits a path into its folder (with its last separator), the file's name and its extension
// (with the dot); any of the outputs may be null.
void SplitFilename(const MSTR& name, MSTR* path, MSTR* file, MSTR* ext);

namespace MaxHost {
// Back to inches, no exposure control and the default layers.
void resetSceneSetup();
}  // namespace MaxHost
