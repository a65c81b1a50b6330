// Loading scene descriptions.
#include "platform/scenedesc/scenefile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/maxsdk/environmentholder.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/scenedesc/bakedesc.h"
#include "platform/scenedesc/scenebuild.h"
#include "platform/scenedesc/sceneedits.h"

namespace scenedesc {

namespace {
const std::vector<const char*> kSceneKeys = {"version",        "classes",      "time",    "render", "environment",
                                             "maps",           "materials",    "objects", "nodes",  "renderers",
                                             "renderElements", "atmospherics", "edits",   "bake"};

// Time settings read first: frames in the rest of the file count in the file's ticks per frame.
struct TimeSettings {
  int ticksPerFrame = 0;        // 0: keep the host's
  std::optional<Cursor> range;  // [start, end] frames
  std::optional<Cursor> frame;
  std::optional<Cursor> ticks;
};

TimeSettings readTime(const Cursor& c) {
  TimeSettings s;
  c.AllowKeys({"frameRate", "ticksPerFrame", "frame", "ticks", "range"});
  auto rate = c.Find("frameRate");
  auto tpf = c.Find("ticksPerFrame");
  if (rate && tpf)
    tpf->Fail("unexpected key (\"frameRate\" is given: give one of \"frameRate\" and \"ticksPerFrame\")");
  if (rate) {
    int fps = int(rate->Integer(1, TIME_TICKSPERSEC));
    if (TIME_TICKSPERSEC % fps != 0) rate->Expected("a frame rate that divides 4800 ticks per second");
    s.ticksPerFrame = TIME_TICKSPERSEC / fps;
  }
  if (tpf) s.ticksPerFrame = int(tpf->Integer(1, TIME_TICKSPERSEC));
  if ((s.range = c.Find("range"))) {
    if (!s.range->IsArray() || s.range->Size() != 2) s.range->Expected("a range [start, end] in frames");
    if (s.range->At(1).Number() < s.range->At(0).Number())
      s.range->Expected("a range whose end is not before its start");
  }
  s.frame = c.Find("frame");
  s.ticks = c.Find("ticks");
  if (s.frame && s.ticks) s.ticks->Fail("unexpected key (\"frame\" is given: give one of \"frame\" and \"ticks\")");
  if (s.ticks) s.ticks->Integer();
  return s;
}

// Builds the document from the parser's events, refusing what the JSON grammar allows but a scene
// must not hold: a key given twice in one object (only one of the values would count) and NUL
// characters in keys and texts (names reach the host as C strings). Errors carry the JSON path.
class StrictJsonBuilder {
 public:
  explicit StrictJsonBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr), true; }
  bool boolean(bool v) { return add(v), true; }
  bool number_integer(Json::number_integer_t v) { return add(v), true; }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v), true; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v), true; }
  bool binary(Json::binary_t& v) { return add(std::move(v)), true; }
  bool string(Json::string_t& v) {
    add(std::move(v));
    if (hasNul(last_->get_ref<const Json::string_t&>()))
      throw SceneError(path(), "expected a text without NUL characters");
    return true;
  }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return open_.pop_back(), true; }
  bool end_array() { return open_.pop_back(), true; }
  bool key(Json::string_t& k) {
    auto [at, added] = open_.back()->get_ref<Json::object_t&>().emplace(k, Json());
    if (!added)
      throw SceneError(Cursor::KeyPath(path(open_.size() - 1), k), "duplicate key (an object gives each key once)");
    member_ = &at->second;
    if (hasNul(k)) throw SceneError(path(), Cursor::kNulKey);
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  static bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }
  // Places a value where the document is: the root, the end of the open array, or the member whose
  // key came last.
  template <class V>
  void add(V&& v) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(v));
      last_ = &root_;
    } else if (open_.back()->is_array()) {
      auto& list = open_.back()->get_ref<Json::array_t&>();
      list.emplace_back(std::forward<V>(v));
      last_ = &list.back();
    } else {
      *member_ = Json(std::forward<V>(v));
      last_ = member_;
    }
  }
  bool open(Json::value_t type) {
    add(type);
    open_.push_back(last_);
    return true;
  }
  // The path of the value read last, inside the first levels open containers (all by default): an
  // array's value is its last element, an object's the member added last.
  std::string path(size_t levels = size_t(-1)) const {
    std::string p = "$";
    for (size_t i = 0; i < open_.size() && i < levels; ++i) {
      const Json& c = *open_[i];
      p = c.is_array() ? p + "[" + std::to_string(c.size() - 1) + "]" : Cursor::KeyPath(p, std::prev(c.end()).key());
    }
    return p;
  }

  Json& root_;
  std::vector<Json*> open_;  // the arrays and objects being read, outermost first
  Json* member_ = nullptr;   // where the value of the last key goes
  Json* last_ = nullptr;
};

// Line and column of a byte offset of text.
void lineColumn(const std::string& text, size_t byte, size_t& line, size_t& column) {
  line = 1;
  column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}
}  // namespace

// Reads a whole document into a staging build and hands it over at the end.
class SceneLoader {
 public:
  static std::unique_ptr<Scene> Load(const Json& doc, const std::string& name, const LoadOptions& options) {
    Cursor root(doc, "$");
    root.RequireObject("a scene description (a JSON object)");
    root.AllowKeys(kSceneKeys);
    if (auto v = root.Find("version"))
      if (!v->json().is_number_integer() || v->Int() != 1) v->Expected("1 (the version of this format)");

    auto scene = std::make_unique<Scene>(name);
    TimeSettings time;
    if (auto t = root.Find("time")) time = readTime(*t);
    scene->ticksPerFrame_ = time.ticksPerFrame ? time.ticksPerFrame : GetTicksPerFrame();
    if (auto c = root.Find("classes")) ReadDeclaredClasses(*c, scene->classes_);

    Interface* ip = GetCOREInterface();
    INode* root_ = options.parent ? options.parent : ip->GetRootNode();
    {
      SceneBuild build(*scene, 0, scene->ticksPerFrame_);
      for (const auto& e : options.externals) build.AddNamed(e.first, Scene::kExternal, e.second, root);

      // The library: every entry made first, so that entries may name each other.
      struct Entry {
        Cursor def;
        BuiltObject obj;
        std::string name;
      };
      std::vector<Entry> entries;
      struct Section {
        const char* key;
        Scene::Kind kind;
        std::vector<SClass_ID> supers;
      };
      const Section sections[] = {{"maps", Scene::kMap, {TEXMAP_CLASS_ID}},
                                  {"materials", Scene::kMaterial, {MATERIAL_CLASS_ID}},
                                  {"objects", Scene::kObject, kNodeObjectSupers}};
      for (const Section& sec : sections) {
        auto list = root.Find(sec.key);
        if (!list) continue;
        list->ForEachMember([&](const std::string& key, const Cursor& def) {
          def.RequireObject("an object definition");
          def.AllowKeys(kObjectKeys);
          BuiltObject obj = CreateFromDef(def, sec.supers, build);
          build.AddNamed(key, sec.kind, obj.top, def);
          entries.push_back({def, obj, key});
        });
      }
      // Nodes are made before the library objects are filled, so that a map can name a node
      // of the file (a projection's camera, a reference node).
      if (auto nodes = root.Find("nodes")) build.StageNodes(*nodes);
      for (const Entry& e : entries) {
        // Materials and maps are named by their key unless they say otherwise.
        SClass_ID sid = e.obj.base->SuperClassID();
        if ((sid == MATERIAL_CLASS_ID || sid == TEXMAP_CLASS_ID) && !e.def.Has("name"))
          static_cast<MtlBase*>(e.obj.base)->SetName(MSTR::FromUTF8(e.name));
        FinishObject(e.obj, e.def, build);
      }

      // Renderers: one made from a class, or the one the host has (made from its default class
      // when it has none yet; taken back if the load fails).
      Renderer* renderers[RS_Count] = {};
      bool made[RS_Count] = {};
      if (auto rs = root.Find("renderers")) {
        rs->ForEachMember([&](const std::string& key, const Cursor& def) {
          RenderSettingID s = ReadRenderSetting(Cursor(Json(key), def.path()));
          if (MakesObject(def)) {
            renderers[s] = static_cast<Renderer*>(BuildObject(def, {RENDERER_CLASS_ID}, build));
            made[s] = true;
            return;
          }
          def.AllowKeys({"params", "blocks", "refs"});
          Renderer* r = ip->GetRenderer(s, false);
          if (!r && (r = ip->GetRenderer(s, true))) {
            build.OnRollback([ip, s, r] {
              if (ip->GetRenderer(s, false) == r) ip->AssignRenderer(s, nullptr);
              r->DeleteMe();
            });
          }
          if (!r) def.Fail("expected \"class\" (no renderer is assigned to this render setting)");
          Actions a;
          PlanObject(r, def, build, a);
          RunActions(a);
          renderers[s] = r;
        });
      }

      // Render elements.
      std::vector<std::pair<RenderSettingID, IRenderElement*>> elements;
      if (auto els = root.Find("renderElements")) {
        els->ForEachElement([&](size_t, const Cursor& def) {
          auto* e = static_cast<IRenderElement*>(
              BuildObject(def, {RENDER_ELEMENT_CLASS_ID}, build, {"enabled", "filter", "setting"}));
          if (auto en = def.Find("enabled")) e->SetEnabled(en->Bool());
          if (auto f = def.Find("filter")) e->SetFilterEnabled(f->Bool());
          RenderSettingID s = def.Find("setting") ? ReadRenderSetting(def.Member("setting")) : RS_Production;
          elements.push_back({s, e});
        });
      }

      // Render to texture: the baked node's bake properties.
      std::optional<BakeSection> bake;
      if (auto b = root.Find("bake")) {
        std::vector<std::string> nodeNames;
        for (INode* n : build.StagedNodes()) nodeNames.push_back(MSTR(n->GetName()).ToUTF8());
        bake = ReadBakeSection(*b, build, nodeNames);
      }

      // Atmospheric effects, their gizmos by node name.
      std::vector<std::pair<Atmospheric*, std::vector<std::string>>> effects;
      if (auto fx = root.Find("atmospherics")) {
        std::set<std::string> nodeNames;
        for (INode* n : build.StagedNodes()) nodeNames.insert(MSTR(n->GetName()).ToUTF8());
        std::set<std::string> effectNames;
        fx->ForEachElement([&](size_t, const Cursor& def) {
          auto* a =
              static_cast<Atmospheric*>(BuildObject(def, {ATMOSPHERIC_CLASS_ID}, build, {"name", "active", "gizmos"}));
          Cursor n = def.Member("name");
          const std::string effectName = n.NonEmptyString();
          if (!effectNames.insert(effectName).second) n.Expected("an effect name not used before");
          a->name = MSTR::FromUTF8(effectName);
          if (auto on = def.Find("active")) a->SetActive(on->Bool());
          std::vector<std::string> gizmos;
          if (auto g = def.Find("gizmos")) {
            g->ForEachElement([&](size_t, const Cursor& name) {
              if (!nodeNames.count(name.NonEmptyString())) name.Expected("the name of a node in $.nodes");
              gizmos.push_back(name.String());
            });
          }
          effects.push_back({a, gizmos});
        });
      }

      Actions settings;
      if (auto r = root.Find("render")) PlanRenderSettings(*r, build, settings);
      Texmap* envMap = nullptr;
      bool exposureGiven = false, exposureActive = true;
      float exposureStops = 0.0f, exposureUnit = 1500.0f;
      bool setEnvMap = false;
      if (auto env = root.Find("environment")) {
        env->AllowKeys({"background", "map", "useMap", "lightTint", "lightLevel", "exposure"});
        if (auto ex = env->Find("exposure")) {
          ex->AllowKeys({"active", "stops", "physicalUnit"});
          exposureGiven = true;
          if (auto a = ex->Find("active")) exposureActive = a->Bool();
          if (auto st = ex->Find("stops")) exposureStops = st->Float();
          if (auto u = ex->Find("physicalUnit")) {
            exposureUnit = u->Float();
            if (!(exposureUnit > 0.0f)) u->Expected("a positive physical unit");
          }
        }
        PlanEnvironmentSettings(*env, settings);
        if (auto m = env->Find("map")) {
          setEnvMap = true;
          if (m->IsString()) {
            ReferenceTarget* t = build.FindNamed(m->String());
            if (!t || t->SuperClassID() != TEXMAP_CLASS_ID) m->Expected("the name of a map in $.maps");
            envMap = static_cast<Texmap*>(t);
          } else if (!m->IsNull()) {
            envMap = static_cast<Texmap*>(BuildObject(*m, {TEXMAP_CLASS_ID}, build));
          }
        }
      }

      // Edits are checked against the names the scene will have.
      if (auto edits = root.Find("edits")) {
        std::set<std::string> names;
        for (INode* n : build.StagedNodes()) names.insert(MSTR(n->GetName()).ToUTF8());
        scene->edits_->Read(*edits, name, names, [&](const std::string& n) { return build.FindNamed(n) != nullptr; });
      }

      Interval range = ip->GetAnimRange();
      if (time.range) range = Interval(build.Ticks(time.range->At(0)), build.Ticks(time.range->At(1)));
      TimeValue now = ip->GetTime();
      if (time.frame) now = build.Ticks(*time.frame);
      if (time.ticks) now = TimeValue(time.ticks->Integer());

      // Everything was read: hand it over.
      if (time.ticksPerFrame) SetTicksPerFrame(time.ticksPerFrame);
      if (time.range) ip->SetAnimRange(range);
      // The scene holds what it made before the build lets go of it.
      for (int s = 0; s < RS_Count; ++s)
        if (made[s]) scene->holder_.Add(renderers[s]);
      for (auto& e : elements) scene->holder_.Add(e.second);
      if (bake)
        for (IRenderElement* e : bake->elements) scene->holder_.Add(e);
      if (envMap) scene->holder_.Add(envMap);
      for (auto& e : effects) scene->holder_.Add(e.first);
      ToneOperator* exposure = nullptr;
      if (exposureGiven) {
        exposure = new ToneOperator();
        exposure->SetActive(exposureActive);
        exposure->SetExposureStops(exposureStops);
        exposure->SetPhysicalUnit(exposureUnit);
        scene->holder_.Add(exposure);
      }
      build.Commit(root_);
      for (int s = 0; s < RS_Count; ++s) {
        if (!renderers[s]) continue;
        scene->renderers_[s] = renderers[s];
        scene->ownsRenderer_[s] = made[s];
        if (made[s]) ip->AssignRenderer(RenderSettingID(s), renderers[s]);
      }
      for (auto& e : elements) {
        ip->GetRenderElementMgr(e.first)->AppendMergedRenderElement(e.second);
        scene->elements_.push_back(e);
      }
      if (bake) {
        ApplyBakeSection(*bake, scene->Node(bake->node));
        scene->bakeElements_ = bake->elements;
        scene->bakeNode_ = bake->node;
      }
      if (setEnvMap) {
        scene->envMap_ = envMap;
        ip->SetEnvironmentMap(envMap);
      }
      for (auto& e : effects) {
        for (const std::string& g : e.second) e.first->AppendGizmo(scene->Node(g));
        ip->AddAtmosphere(e.first);
        scene->effects_.push_back(e.first);
      }
      if (exposure) {
        scene->exposure_ = exposure;
        GetToneOperatorInterface()->SetToneOperator(exposure);
      }
      RunActions(settings);
      // The loaded scene has its environment holder, through which its changes are told.
      MaxHost::environmentHolder();
      if (time.frame || time.ticks) ip->SetTime(now, FALSE);
    }
    if (options.announce) BroadcastNotification(NOTIFY_FILE_POST_OPEN, nullptr);
    return scene;
  }
};

bool ReadTextFile(const std::string& path, std::string& out, std::string* error, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    return false;
  }
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out.size() + n > limit) {
      std::fclose(f);
      if (error) *error = path + ": expected a file of at most " + std::to_string(limit) + " bytes";
      return false;
    }
    out.append(buf, n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed && error) *error = path + ": cannot read the file";
  return !failed;
}

bool ParseJsonText(const std::string& text, const std::string& name, Json& out, std::string* error) {
  try {
    Json doc;
    StrictJsonBuilder builder(doc);
    Json::sax_parse(text, &builder);
    out = std::move(doc);
    return true;
  } catch (const SceneError& e) {
    if (error) *error = name + ": " + e.what();
    return false;
  } catch (const Json::parse_error& e) {
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
    // <what>": keep what, and give the place ourselves.
    std::string what = e.what();
    size_t colon = what.find(": ");
    size_t at = what.find("column ");
    if (at != std::string::npos && (colon = what.find(": ", at)) != std::string::npos) what = what.substr(colon + 2);
    size_t line, column;
    lineColumn(text, e.byte > 0 ? e.byte - 1 : 0, line, column);
    if (error)
      *error =
          name + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": invalid JSON: " + what;
    return false;
  } catch (const Json::exception& e) {
    // A number too large for a double, and the like: the library gives no place for these.
    std::string what = e.what();
    size_t bracket = what.find("] ");
    if (error) *error = name + ": invalid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2));
    return false;
  }
}

std::unique_ptr<Scene> LoadSceneJson(const Json& doc, const std::string& name, std::string* error,
                                     const LoadOptions& options) {
  try {
    return SceneLoader::Load(doc, name, options);
  } catch (const SceneError& e) {
    if (error) *error = name + ": " + e.what();
  } catch (const std::exception& e) {
    if (error) *error = name + ": the host failed while loading: " + e.what();
  }
  return nullptr;
}

std::unique_ptr<Scene> LoadSceneText(const std::string& text, const std::string& name, std::string* error,
                                     const LoadOptions& options) {
  Json doc;
  if (!ParseJsonText(text, name, doc, error)) return nullptr;
  return LoadSceneJson(doc, name, error, options);
}

std::unique_ptr<Scene> LoadSceneFile(const std::string& path, std::string* error, const LoadOptions& options) {
  std::string text;
  if (!ReadTextFile(path, text, error)) return nullptr;
  return LoadSceneText(text, path, error, options);
}

}  // namespace scenedesc
