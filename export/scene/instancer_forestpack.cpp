// Forest Pack and the generic instancing interface.
#include "export/scene/instancer_forestpack.h"

#include <cstring>
#include <exception>
#include <vector>

#include "export/scene/instancer.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "foundation/debugprint.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/scatterplugins.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// Turns the item arrays of Forest Pack and of the generic instancing interface into Instancer
// plugins. The translators find the interface on the object and call its exporter, which opens the
// render and item brackets, checks the count and catches standard exceptions. A hash of the items
// goes into the plugin name; when the previous plugin bears the same name, the data counts as
// unchanged and its sources are offered for reuse. Each accepted item then becomes one list entry,
// placed by its own matrix times the node's. Item memory is readable only while the brackets are
// open.
constexpr int kForestNameElement = 76;
// Both layouts hash the first 52 bytes of an item. Forest Pack elements add a 4-byte node handle
// and 20 more item bytes: 52 + 4 + 20 = 76.
constexpr int kInstancingNameElement = 52;

void warnNode(const char16_t* format, INode* node) {
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", format, node && node->GetName() ? node->GetName() : u"");
}

template <class T>
T readAt(const unsigned char* item, int offset) {
  // Copying bytes works at offsets that are not aligned for T, where reading through a cast
  // pointer would not be valid.
  T v;
  std::memcpy(&v, item + offset, sizeof v);
  return v;
}

// A view for the render-mesh query when the caller has none.
class NoView : public View {
 public:
  // Drops z instead of projecting, so sizes measured in this view do not depend on distance.
  Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// Brackets of the outside interfaces, closed on every way out.
template <class Face>
struct RenderScope {
  Face* face;
  TimeValue t;
  // If beginRender throws, the destructor does not run, so endRender only follows a beginRender
  // that returned.
  RenderScope(Face* f, TimeValue time) : face(f), t(time) { face->beginRender(t); }
  ~RenderScope() { face->endRender(t); }
};

template <class Face>
struct ItemsScope {
  Face* face;
  const void* items = nullptr;
  int count = 0;
  // count already holds 0 when getItems receives it, so an interface that leaves it alone reports
  // no items.
  explicit ItemsScope(Face* f) : face(f) { items = face->getItems(count); }
  ~ItemsScope() { face->releaseItems(); }
};

// The count to read, or -1 with a warning for a count that cannot be an item count.
int checkedCount(int count, INode* node) {
  // The limit also bounds the memory sized from the count, such as the 76 bytes per item in
  // makeInstancerName. Zero passes without a warning, and 16777216 itself is still accepted.
  if (count < 0 || count > kMaxScatterItems) {
    warnNode(u"Tesk Jx: the scatter object of node \"%s\" reports an impossible item count; it is not exported", node);
    return -1;
  }
  return count;
}

Matrix3 itemMatrix(const unsigned char* item) {
  Matrix3 m;
  // The item begins with 48 bytes of matrix, twelve floats in four rows of three, and Matrix3 must
  // store its rows in that order.
  std::memcpy(&m, item, 48);
  return m;
}

void matrixRows(const Matrix3& m, float out[12]) {
  // Row 3, the translation, lands in out[9] to out[11], where transformFromRows looks for it.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) out[r * 3 + c] = m[r][c];
}

TeskPlugin* translateForestPack(INode* node, Object* object, const char* name, View* view, TimeValue t,
                                TeskPlugin* existing, NodeUpdateFlags flags, int* took) {
  auto* fp = static_cast<ForestPackRenderInterface*>(object->GetInterface(FORESTPACK_RENDER_INTERFACE_ID));
  // Leaving took untouched says that the object is of another kind. Once took is 1, a null result
  // means a recognised object that gave no plugin.
  if (!fp) return nullptr;
  *took = 1;
  return exportForestPack(fp, node, object, name, view, t, existing, flags);
}

TeskPlugin* translateInstancing(INode* node, Object* object, const char* name, View* view, TimeValue t,
                                TeskPlugin* existing, NodeUpdateFlags flags, int* took) {
  auto* ii = static_cast<InstancingInterface*>(object->GetInterface(INSTANCING_INTERFACE_ID));
  if (!ii) return nullptr;
  *took = 1;
  return exportInstancingInterface(ii, node, object, name, view, t, existing, flags);
}

}  // namespace

bool isForestPackInterfaceVersionOK() {
  auto* fp = dynamic_cast<ForestPackPublishedInterface*>(
      GetInterface(GEOMOBJECT_CLASS_ID, FORESTPACK_CLASS_ID, FORESTPACK_PUBLISHED_INTERFACE_ID));
  // Without the published interface the items are read in the basic layout.
  if (!fp) return false;
  fp->beginExchange();
  // Element 0 carries the requested version in, and element 2 is read back as the answer.
  int32_t record[7] = {kForestVersionExtended, 0, 0, 0, 0, 0, 0};
  fp->exchangeVersion(record);
  return record[2] >= kForestVersionExtended;
}

const char* makeInstancerName(const void* items, int count, int stride, const char* baseName,
                              InstancerItemLayout layout, SceneNodeSet* scene) {
  const bool forest = layout == InstancerItemLayout::kForestPack;
  const size_t element = forest ? kForestNameElement : kInstancingNameElement;
  // The chosen bytes are packed side by side and hashed in one pass; two Forest Pack items make
  // 152 bytes. A negative count gives an empty buffer, and the loop below does not run.
  std::vector<unsigned char> elements(element * static_cast<size_t>(count < 0 ? 0 : count));
  UniqueNameKey key;
  key.baseName = baseName ? baseName : "";
  if (count > 0) {
    key.objects.setCount(count, true);  // one source per item: no growth step by step
    key.objects.setCount(0);
  }
  const auto* bytes = static_cast<const unsigned char*>(items);
  for (int i = 0; i < count; i++) {
    const unsigned char* item = bytes + static_cast<size_t>(i) * static_cast<size_t>(stride);
    unsigned char* e = elements.data() + static_cast<size_t>(i) * element;
    std::memcpy(e, item, 52);
    if (forest) {
      INode* source = readAt<INode*>(item, kItemSourceOffset);
      // A node that left the scene is not read through its pointer.
      const bool live = source && (!scene || scene->contains(source));
      // The node enters by its handle, which identifies it in the scene, rather than by an
      // address. An absent or departed node enters as 0.
      const uint32_t handle = live ? static_cast<uint32_t>(source->GetHandle()) : 0u;
      std::memcpy(e + 52, &handle, 4);
      // Item bytes 72 to 91 fill element bytes 56 to 75, which completes the 76.
      std::memcpy(e + 56, item + 72, 20);
      key.objects.append(readAt<const void*>(item, kForestItemMtlOffset));
    } else {
      key.objects.append(readAt<const void*>(item, kItemSourceOffset));
    }
  }
  // The hash covers the item bytes, while the key's objects cover the materials or meshes. Items
  // with equal bytes but other materials therefore still ask for a different name.
  const uint32_t hash = TUtils::hashlittle(elements.data(), elements.size(), 0);
  key.baseName.appendNumber(hash);
  return UniqueNameRegistry::global().getName(key);
}

TUtils::CharString formatForestColor(const void* item) {
  const auto* b = static_cast<const unsigned char*>(item);
  char text[512];
  // The floats are printed in the order second, third, first. Stored values 0.5, 0.25 and 1 come
  // out as FCOL=0.250000000,1.000000000,0.500000000.
  TUtils::safeSnprintf(text, sizeof text, "%s=%.9f,%.9f,%.9f", "FCOL",
                       static_cast<double>(readAt<float>(b, kForestItemColorOffset + 4)),
                       static_cast<double>(readAt<float>(b, kForestItemColorOffset + 8)),
                       static_cast<double>(readAt<float>(b, kForestItemColorOffset)));
  return TUtils::CharString(text);
}

TeskPlugin* exportForestPackItems(const void* items, int count, const char* nodePluginName, TeskPlugin* previous,
                                  NodeUpdateFlags& flags, bool extended, INode* node, TimeValue time, View* view) {
  if (!items || count <= 0) return nullptr;
  // The stride must match the layout that the interface delivers, or every item after the first
  // would be read from the wrong bytes.
  const int stride = extended ? kForestItemSizeExtended : kForestItemSize;
  // Shared by the naming and the loop below, so both judge a node alike and the hierarchy is
  // walked once.
  SceneNodeSet scene;
  const char* name = makeInstancerName(items, count, stride, nodePluginName, InstancerItemLayout::kForestPack, &scene);
  TUtils::InstancesParam* before = previousInstances(previous);
  // An equal name stands for equal items and materials. before must exist too, because its
  // instance nodes are read by index in the loop.
  const bool unchanged = before && previous->getPluginName() && std::strcmp(previous->getPluginName(), name) == 0;

  InstancerBuild build(name, unchanged, flags);
  // A plugin kept by a distributed session is returned as it is, without reading the items again.
  if (!build.fills()) return build.plugin();
  if (extended) build.addInt("use_additional_params", 1);
  TUtils::InstancesParam* list =
      build.attachInstances(0, 0, count, extended ? TUtils::InstancesParam::kContentExtraParams : 0);

  const Matrix3 nodeTM = node->GetObjTMAfterWSM(time);
  Mtl* override = instancerOverrideMtl(node);
  InstanceSourceMap sources;
  int refused = 0;
  const auto* bytes = static_cast<const unsigned char*>(items);
  for (int i = 0; i < count; i++) {
    const unsigned char* item = bytes + static_cast<size_t>(i) * static_cast<size_t>(stride);
    INode* source = readAt<INode*>(item, kItemSourceOffset);
    if (!source) continue;
    // Must precede exportInstanceSource, which reads through the node pointer. Refusals are
    // counted so that one warning covers them all.
    if (!scene.contains(source)) {
      refused++;
      continue;
    }
    Mtl* mtl = readAt<Mtl*>(item, kForestItemMtlOffset);
    // A thousand items of one node with two materials lead to two calls of exportInstanceSource;
    // the rest are served from the map.
    const Key16 key = Key16::of(source, mtl);
    TeskPlugin* sourcePlugin = nullptr;
    if (TeskPlugin** found = sources.findValue(key)) {
      sourcePlugin = *found;
    } else {
      InstanceSourceArgs args;
      args.variant = InstanceSourceVariant::kItem;
      // This points into the item array, so it is valid only until the items are released.
      if (extended) args.forestPackKey = reinterpret_cast<const uint32_t*>(item + kForestItemKeyOffset);
      TeskPlugin* prev = unchanged ? TUtils::asTeskPlugin(before->getInstanceNode(i)) : nullptr;
      sourcePlugin = exportInstanceSource(source, view, time, override ? override : mtl, flags, prev, args);
      sources.insert(key, sourcePlugin);
    }
    float rows[12];
    // With row vectors the item's matrix applies first and the node's second. An item at (1, 0, 0)
    // under a node moved by (10, 0, 0) ends at (11, 0, 0).
    matrixRows(itemMatrix(item) * nodeTM, rows);
    TUtils::CharString text;
    if (extended) text = formatForestColor(item);
    // The item's own index is passed even after skipped items: if item 1 has no node, items 0 and
    // 2 are added as 0 and 2.
    list->addInstance(static_cast<unsigned>(i), transformFromRows(rows), zeroTransform(), sourcePlugin,
                      extended ? TUtils::InstancesParam::kExtraUserAttributes : 0u, text);
  }
  if (refused)
    warnNode(u"Tesk Jx: items of the scatter object of node \"%s\" name nodes that left the scene; they are left out",
             node);
  build.finish();
  return build.plugin();
}

TeskPlugin* exportForestPack(ForestPackRenderInterface* fp, INode* node, Object* object, const char* nodePluginName,
                             View* view, TimeValue time, TeskPlugin* previous, NodeUpdateFlags flags) {
  TeskPlugin* plugin = nullptr;
  try {
    // Declared first and so destroyed last, after the items are released and the render bracket is
    // closed.
    SuspendAll undo(TRUE);
    RenderScope<ForestPackRenderInterface> render(fp, time);
    // The superclass test is what makes the cast to GeomObject valid. The mesh is not read;
    // needDelete tells whether it must be deleted here.
    if (object->SuperClassID() == GEOMOBJECT_CLASS_ID) {
      NoView noView;
      BOOL needDelete = FALSE;
      Mesh* mesh = static_cast<GeomObject*>(object)->GetRenderMesh(time, node, view ? *view : noView, needDelete);
      if (needDelete) delete mesh;
    }
    const bool extended = isForestPackInterfaceVersionOK();
    ItemsScope<ForestPackRenderInterface> items(fp);
    const int count = checkedCount(items.count, node);
    if (count > 0)
      plugin = exportForestPackItems(items.items, count, nodePluginName, previous, flags, extended, node, time, view);
  } catch (const std::exception&) {
    warnNode(u"Tesk Jx: the scatter object of node \"%s\" failed while its items were read; it is not exported", node);
    plugin = nullptr;
  }
  Interval valid = object->ObjectValidity(time);
  // Reached on failure and for an empty scatter too, so a null plugin is registered with the
  // object's validity as well.
  PluginManagerUtils::global().registerPlugin(node, plugin, kCategoryGeometryNode, valid.Start(), valid.End(), 0, 0, 0);
  return plugin;
}

TeskPlugin* exportInstancingInterface(InstancingInterface* ii, INode* node, Object* object, const char* nodePluginName,
                                      View* view, TimeValue time, TeskPlugin* previous, NodeUpdateFlags flags) {
  TeskPlugin* plugin = nullptr;
  try {
    RenderScope<InstancingInterface> render(ii, time);
    int unused = 0;
    // If prepare throws, finishUse is not called, because its guard is built only afterwards.
    ii->prepare(unused);
    struct FinishUse {
      InstancingInterface* face;
      ~FinishUse() { face->finishUse(); }
    };
    FinishUse finishUse{ii};  // after releaseItems, before endRender
    ItemsScope<InstancingInterface> items(ii);
    const int count = checkedCount(items.count, node);
    if (items.items && count > 0) {
      // These items name meshes and not nodes, so no scene set is passed, and all sources are made
      // for the instancing node itself.
      const char* name =
          makeInstancerName(items.items, count, kInstancingItemSize, nodePluginName, InstancerItemLayout::kInstancing);
      TUtils::InstancesParam* before = previousInstances(previous);
      const bool unchanged = before && previous->getPluginName() && std::strcmp(previous->getPluginName(), name) == 0;
      InstancerBuild build(name, unchanged, flags);
      // Taken before the test of fills(), so that a plugin kept by a distributed session is still
      // returned.
      plugin = build.plugin();
      if (build.fills()) {
        TUtils::InstancesParam* list = build.attachInstances(0, 0, count, 0);
        const ObjectState& os = node->EvalWorldState(time, TRUE);
        const Matrix3 nodeTM = node->GetObjTMAfterWSM(time);
        InstanceSourceArgs args;
        args.variant = InstanceSourceVariant::kMesh;
        args.evaluated = os.obj;
        args.validity = object->ObjectValidity(time);
        // Lives for this call only, since its keys are bare mesh addresses. With 500 items over 3
        // meshes, exportInstanceSource runs 500 times but exportStaticMesh only 3.
        MeshGeometryMap meshes;
        args.meshGeometry = &meshes;
        const auto* bytes = static_cast<const unsigned char*>(items.items);
        for (int i = 0; i < count; i++) {
          const unsigned char* item = bytes + static_cast<size_t>(i) * kInstancingItemSize;
          args.mesh = readAt<Mesh*>(item, kItemSourceOffset);
          if (!args.mesh) continue;
          TeskPlugin* prev = unchanged ? TUtils::asTeskPlugin(before->getInstanceNode(i)) : nullptr;
          TeskPlugin* source = exportInstanceSource(node, view, time, getNodeRenderMtl(node), flags, prev, args);
          float rows[12];
          matrixRows(itemMatrix(item) * nodeTM, rows);
          TUtils::CharString none;
          list->addInstance(static_cast<unsigned>(i), transformFromRows(rows), zeroTransform(), source, 0, none);
        }
        build.finish();
      }
    }
  } catch (const std::exception&) {
    warnNode(u"Tesk Jx: the instancing object of node \"%s\" failed while its items were read; it is not exported",
             node);
    // plugin was set before the list was filled, so without this reset a partly filled instancer
    // would be registered.
    plugin = nullptr;
  }
  Interval valid = object->ObjectValidity(time);
  PluginManagerUtils::global().registerPlugin(node, plugin, kCategoryGeometryNode, valid.Start(), valid.End(), 0, 0, 0);
  return plugin;
}

void registerForestPackTranslators() {
  // Assigns fixed slots, so calling this again changes nothing.
  NodeTranslators::objectTranslators[0] = translateForestPack;
  NodeTranslators::objectTranslators[1] = translateInstancing;
}
