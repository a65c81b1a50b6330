// The instances parameter: flat records behind the core's list cursor.
#include "export/scene/instancesparam.h"

namespace TUtils {

// Growing to reserveCount and then setting the count back to 0 makes room without leaving blank
// records behind. A count of zero or less reserves nothing.
InstancesParam::InstancesParam(int timeValue_, unsigned dataHash_, int reserveCount, int contentFlags_)
    : contentFlags(contentFlags_), timeValue(timeValue_), dataHash(dataHash_) {
  if (reserveCount > 0) {
    instances.setCount(reserveCount, true);
    instances.setCount(0);
  }
}

InstancesParam::~InstancesParam() = default;

// The record reference is taken after the table has grown, as growth may move the records; for the
// same reason, references from before the call must not be kept.
void InstancesParam::addInstance(unsigned id, const Transform& transform, const Transform& velocity, PluginBase* node,
                                 unsigned extraFlags, CharString& userAttributes) {
  const int n = instances.count();
  instances.setCount(n + 1);
  Instance& r = instances.data()[n];
  r.id = id;
  r.transform = transform;
  r.velocity = velocity;
  r.node = node;
  r.extraFlags = extraFlags;
  r.userAttributes = std::move(userAttributes);
  // Gives the caller a fresh empty string instead of relying on what the move left behind.
  userAttributes = CharString();
}

// The range check lets an exporter ask an older, shorter list for the node at an index of the new
// one.
PluginBase* InstancesParam::getInstanceNode(int i) const {
  if (i < 0 || i >= instances.count()) return nullptr;
  return instances.data()[i].node;
}

// The settable interface is a second base class, so the cast may shift the pointer; returning
// plain this would be wrong.
PluginInterface* InstancesParam::newInterface(uint64_t id) {
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

// Null at the top level, on the time element and for an index past the records. The accessors
// below rely on this one test.
InstancesParam::Instance* InstancesParam::current() {
  if (atTimeElement || currentInstance < 0 || currentInstance >= instances.count()) return nullptr;
  return &instances.data()[currentInstance];
}

// Id, transform and velocity hold positions 0 to 2; the rest close up when something is absent.
// With content flags 4, a text and a node, positions 3, 4 and 5 are flags, text and node; without
// the text the node moves to 4, and with content flags 0 to 3.
InstancesParam::Element InstancesParam::elementAt(const Instance& r, int index) const {
  if (index < 0) return kNoElement;
  if (index <= kElemVelocity) return static_cast<Element>(index);
  int pos = 3;
  if (contentFlags == kContentExtraParams) {
    if (index == pos) return kElemFlags;
    pos++;
    if (r.extraFlags & kExtraUserAttributes) {
      if (index == pos) return kElemText;
      pos++;
    }
  }
  if (r.node && index == pos) return kElemNode;
  return kNoElement;
}

// Must agree with elementAt: a record with flags, text and node counts 3 + 2 + 1 = 6, a bare one
// 3.
int InstancesParam::elementCount(const Instance& r) const {
  int n = 3;
  if (contentFlags == kContentExtraParams) n += (r.extraFlags & kExtraUserAttributes) ? 2 : 1;
  return n + (r.node ? 1 : 0);
}

int InstancesParam::getCount(double) {
  // One more than the records for the leading frame element, so 10 records give 11.
  if (listDepth == 0) return instances.count() + 1;
  if (listDepth == 1)
    if (Instance* r = current()) return elementCount(*r);
  return -1;
}

// Only the first level moves the cursor: index 5 selects record 4, index 0 the frame. Deeper
// pushes just count, so the matching pops come back to the same record.
int InstancesParam::pushListIndex(int index) {
  listDepth++;
  if (listDepth == 1) {
    atTimeElement = index == 0;
    currentInstance = index == 0 ? -1 : index - 1;
  }
  return 1;
}

int InstancesParam::popListIndex() {
  listDepth--;
  // Leaving the list clears the cursor; a pop too many is held at depth 0.
  if (listDepth <= 0) {
    listDepth = 0;
    currentInstance = -1;
    atTimeElement = 0;
  }
  return 1;
}

int InstancesParam::getInt(int index, double) {
  Instance* r = current();
  if (!r) return -1;
  switch (elementAt(*r, index)) {
    case kElemId: return static_cast<int>(r->id);
    case kElemFlags: return static_cast<int>(r->extraFlags);
    default: return -1;
  }
}

// Gives the frame whatever the index and cursor, since the frame is the only float element.
double InstancesParam::getDouble(int, double) { return static_cast<double>(timeValue); }

PreciseTransform InstancesParam::getTransform(int index, double) {
  if (Instance* r = current()) {
    const Element e = elementAt(*r, index);
    if (e == kElemTransform) return PreciseTransform(r->transform);
    if (e == kElemVelocity) return PreciseTransform(r->velocity);
  }
  // A position that holds no transform reads as identity.
  return PreciseTransform(Transform::identity());
}

const char* InstancesParam::getString(int index, double) {
  Instance* r = current();
  if (!r || elementAt(*r, index) != kElemText || !r->userAttributes.ptr()) return nullptr;
  // Records can share their text by reference count; unsharing gives this record its own copy
  // before a raw pointer leaves the class.
  r->userAttributes.unshare();
  return r->userAttributes.ptr();
}

PluginBase* InstancesParam::getObject(int index, double, const char** outputName) {
  if (outputName) *outputName = nullptr;
  Instance* r = current();
  return r && elementAt(*r, index) == kElemNode ? r->node : nullptr;
}

// Follows the cursor: at the top level index 0 is the frame and the others are lists; inside a
// record the type comes from elementAt. Without a current record the answer is kParamNone.
TeskParameterType InstancesParam::getType(int index, double) {
  if (listDepth == 0) return index == 0 ? kParamFloat : kParamList;
  if (atTimeElement && index == 0) return kParamFloat;
  Instance* r = current();
  if (!r) return kParamNone;
  switch (elementAt(*r, index)) {
    case kElemId:
    case kElemFlags: return kParamInt;
    case kElemTransform:
    case kElemVelocity: return kParamTransform;
    case kElemText: return kParamString;
    case kElemNode: return kParamPlugin;
    case kNoElement: break;
  }
  return kParamList;
}

// Ignored unless index is the node's position. A record without a node has no such position, so a
// node cannot be added this way.
void InstancesParam::setObject(PluginBase* plugin, int index, double) {
  Instance* r = current();
  if (r && elementAt(*r, index) == kElemNode) r->node = plugin;
}

}  // namespace TUtils
