// The fluid plug-in's stand-in objects and their parameter block.
#include "platform/hostplugins/zovari/zovarifake.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/renderlog.h"

namespace {

// Builds one parameter block layout for simulators, particle shaders and particle loaders, and
// answers the plug-in's reader interface from it. The scalar list and the generated table list
// feed ZovariBlockDesc, and every object constructor here adds a block of that description. A read
// by name or path goes through find, which turns the name into an id and checks the table index,
// and then to block 0 of the owning object. The simulator uses the same reader for its load flag,
// content offset and cell size, and its mesh builder takes the checked grid. Registration puts one
// descriptor per kind into the class directory, whose Create makes the objects.
struct ParamSpec {
  const char16_t* name;
  // Selects which components of def are used when the block description is built; node, texture
  // and string entries ignore def.
  ParamType2 type;
  // Missing initializers become zero, so {24} is stored as 24, 0, 0. Integer defaults are kept as
  // floats and cast back, which is exact for the small values listed here.
  float def[3];
};

// Scalars of the three object kinds (one block serves them all).
const ParamSpec kScalars[] = {
    // What every object reports.
    {u"version", TYPE_INT, {24}},
    {u"exportasvolgrid", TYPE_INT, {0}},
    {u"geommode", TYPE_INT, {0}},
    {u"usegizmo", TYPE_INT, {0}},
    {u"invgizmo", TYPE_INT, {0}},
    {u"gizmo", TYPE_INODE, {0}},
    {u"lightcache", TYPE_INT, {0}},
    {u"subred", TYPE_FLOAT, {1}},
    {u"difmul", TYPE_FLOAT, {1}},
    {u"velmult", TYPE_FLOAT, {1}},
    // Simulators.
    {u"play_speed", TYPE_FLOAT, {1}},
    {u"rendMode", TYPE_INT, {0}},
    {u"jitter", TYPE_INT, {1}},
    {u"rendstep", TYPE_INT, {90}},
    {u"rendshadstep", TYPE_INT, {400}},
    {u"mbmult", TYPE_FLOAT, {1}},
    {u"softb", TYPE_FLOAT, {0}},
    {u"sampler", TYPE_INT, {1}},
    {u"surflevel", TYPE_FLOAT, {0.5f}},
    {u"sarg", TYPE_INT, {2}},
    {u"solidbelow", TYPE_INT, {0}},
    {u"stex", TYPE_TEXMAP, {0}},
    {u"heathaze", TYPE_INT, {0}},
    {u"hhfactor", TYPE_FLOAT, {1}},
    {u"rendsolid", TYPE_INT, {0}},
    {u"usebias", TYPE_INT, {0}},
    {u"bias", TYPE_FLOAT, {0}},
    {u"mbself", TYPE_INT, {1}},
    {u"gamma_mult", TYPE_FLOAT, {1}},
    {u"mbsmooth", TYPE_INT, {0}},
    {u"earg", TYPE_INT, {1}},
    {u"etxt", TYPE_TEXMAP, {0}},
    {u"mod_e", TYPE_INT, {0}},
    {u"emult", TYPE_FLOAT, {1}},
    {u"blackbody", TYPE_FLOAT, {1}},
    {u"fire_opacity_mode", TYPE_INT, {0}},
    {u"al_enable", TYPE_INT, {0}},
    {u"lights", TYPE_INT, {0}},
    {u"lightsmult", TYPE_FLOAT, {1}},
    {u"radmult", TYPE_FLOAT, {1}},
    {u"al_cutoff", TYPE_FLOAT, {0.001f}},
    {u"selfshadow", TYPE_INT, {1}},
    {u"persistlights", TYPE_INT, {0}},
    {u"al_placing", TYPE_INT, {0}},
    {u"subdivs", TYPE_INT, {8}},
    {u"csubdivs", TYPE_INT, {8}},
    {u"al_decay", TYPE_INT, {2}},
    {u"darg", TYPE_INT, {2}},
    {u"dtxt", TYPE_TEXMAP, {0}},
    {u"mod_d", TYPE_INT, {0}},
    {u"simple_color", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {u"pmbounces", TYPE_INT, {0}},
    {u"noscatter", TYPE_INT, {1}},
    {u"transfown", TYPE_FLOAT, {1}},
    {u"transfext", TYPE_FLOAT, {1}},
    {u"shad_strength", TYPE_FLOAT, {1}},
    {u"targ", TYPE_INT, {2}},
    {u"ttxt", TYPE_TEXMAP, {0}},
    {u"mod_t", TYPE_INT, {0}},
    {u"transpmode", TYPE_INT, {0}},
    {u"smoketransp", TYPE_FLOAT, {0.5f}},
    {u"alphaunitscale", TYPE_INT, {0}},
    {u"basedensityscale", TYPE_FLOAT, {1}},
    {u"optvolpass", TYPE_INT, {0}},
    {u"stoptransp", TYPE_FLOAT, {0.001f}},
    {u"skiptransp", TYPE_FLOAT, {0.001f}},
    {u"displacement", TYPE_INT, {0}},
    {u"displmul", TYPE_FLOAT, {1}},
    {u"displfade", TYPE_FLOAT, {0}},
    {u"fadebyvel", TYPE_INT, {0}},
    {u"displ2d", TYPE_INT, {0}},
    {u"displ2", TYPE_TEXMAP, {0}},
    {u"mesher", TYPE_INT, {0}},
    {u"smoothmesh", TYPE_INT, {0}},
    {u"useprt", TYPE_INT, {0}},
    {u"prtsz", TYPE_FLOAT, {1}},
    {u"ocean", TYPE_INT, {0}},
    {u"oceanlevel", TYPE_FLOAT, {0}},
    {u"prob_rend", TYPE_INT, {0}},
    {u"prob_samples", TYPE_INT, {4}},
    {u"prob_samples_gi", TYPE_INT, {2}},
    // The cache of a simulator.
    {u"animmode", TYPE_INT, {0}},
    {u"loopjnt", TYPE_INT, {0}},
    {u"frmblend", TYPE_INT, {0}},
    {u"inpoffset", TYPE_INT, {0}},
    {u"playat", TYPE_INT, {0}},
    {u"inplength", TYPE_INT, {100}},
    {u"t2f", TYPE_FLOAT, {0}},
    {u"loadnearest", TYPE_INT, {0}},
    {u"usrchmap", TYPE_STRING, {0}},
    {u"enablesmoothtemp", TYPE_INT, {0}},
    {u"smoothtemp", TYPE_RGBA, {0, 0, 0}},
    {u"enablesmoothsmoke", TYPE_INT, {0}},
    {u"smoothsmoke", TYPE_RGBA, {0, 0, 0}},
    {u"enablesmoothvel", TYPE_INT, {0}},
    {u"smoothvel", TYPE_RGBA, {0, 0, 0}},
    {u"enablesmoothuvw", TYPE_INT, {0}},
    {u"smoothuvw", TYPE_RGBA, {0, 0, 0}},
    {u"enablesmoothfuel", TYPE_INT, {0}},
    {u"smoothfuel", TYPE_RGBA, {0, 0, 0}},
    // What the fake itself keeps of a simulator.
    {u"cachepath", TYPE_STRING, {0}},
    {u"loadflag", TYPE_INT, {1}},
    {u"content_offset", TYPE_INT, {0}},
    {u"grid_size", TYPE_POINT3, {10, 10, 10}},
    {u"cell_size", TYPE_FLOAT, {1}},
    // Particle shaders.
    {u"color", TYPE_RGBA, {1, 1, 1}},
    {u"bounces", TYPE_INT, {4}},
    {u"ri", TYPE_FLOAT, {1.33f}},
    {u"hlwidth", TYPE_FLOAT, {1}},
    {u"hlmult", TYPE_FLOAT, {1}},
    {u"CNTMUL", TYPE_FLOAT, {1}},
    {u"pvar", TYPE_FLOAT, {0}},
    {u"szmul", TYPE_FLOAT, {1}},
    {u"szmul_pa", TYPE_INT, {0}},
    {u"szvar", TYPE_FLOAT, {0}},
    {u"szdist", TYPE_FLOAT, {0}},
    {u"szlimit", TYPE_FLOAT, {0}},
    {u"subgroup", TYPE_INT, {0}},
    {u"moblur", TYPE_INT, {0}},
    {u"fogres", TYPE_FLOAT, {1}},
    {u"fogmult", TYPE_FLOAT, {1}},
    {u"mbstep", TYPE_FLOAT, {1}},
    {u"mblimit", TYPE_INT, {0}},
    {u"ptAlpha", TYPE_FLOAT, {1}},
    {u"ptSize", TYPE_FLOAT, {1}},
    {u"ptShadStren", TYPE_FLOAT, {1}},
    {u"mode", TYPE_INT, {0}},
    {u"scattering", TYPE_INT, {0}},
    {u"optimize", TYPE_INT, {1}},
    {u"nolqshadows", TYPE_INT, {0}},
    {u"usereflmap", TYPE_INT, {0}},
    {u"useenvmap", TYPE_INT, {0}},
    {u"ignoresize", TYPE_INT, {0}},
    {u"reflmap", TYPE_TEXMAP, {0}},
    {u"envmap", TYPE_TEXMAP, {0}},
    {u"liquid", TYPE_INODE, {0}},
    {u"useliquid", TYPE_INT, {0}},
    {u"glass", TYPE_INODE, {0}},
    {u"useglass", TYPE_INT, {0}},
    // Particle loaders.
    {u"filesrc", TYPE_STRING, {0}},
    {u"usetm", TYPE_INT, {0}},
};

// Each letter becomes a suffix in the generated table names, so adding one here adds 18 tables to
// the block.
const char kChannels[] = {'t', 's', 'v', 'f'};

// The tables: the particle sources, and the curves of each channel in the layouts of both
// generations (names before 24, paths from 24 on).
std::vector<std::pair<std::u16string, ParamType2>> tableSpecs() {
  std::vector<std::pair<std::u16string, ParamType2>> t;
  // Sets the table bit on every entry, so callers pass the element type alone.
  auto add = [&](const std::string& name, ParamType2 type) {
    t.emplace_back(MSTR::FromUTF8(name).data(), ParamType2(type | TYPE_TAB));
  };
  add("part_systems", TYPE_INODE);
  for (char c : kChannels) {
    const std::string ch(1, c);
    for (const char* k : {"e", "d"}) {
      // These two are the flat names of the older layout, such as "ecolorx_t" and "ecolory_t".
      add(std::string(k) + "colorx_" + ch, TYPE_FLOAT);
      add(std::string(k) + "colory_" + ch, TYPE_RGBA);
      // The newer layout repeats the group name after a dot. For k "e" and channel 't' the path is
      // "ecolor_t.ecolor_t", and the suffix p makes it "ecolor_t.ecolor_tp".
      const std::string path = std::string(k) + "color_" + ch + "." + k + "color_" + ch;
      add(path + "p", TYPE_FLOAT);
      add(path + "c", TYPE_RGBA);
      add(path + "i", TYPE_INT);
    }
    add("epower_" + ch, TYPE_RGBA);
    add("transp_" + ch, TYPE_RGBA);
    for (const char* k : {"e", "t"}) {
      // Unlike the colour paths, these suffixes carry their own underscore, as in
      // "epower_t.epower_t_p". The two spellings must stay different, because lookups compare the
      // whole name.
      const std::string path = std::string(k) + "power_" + ch + "." + k + "power_" + ch;
      add(path + "_p", TYPE_FLOAT);
      add(path + "_v", TYPE_FLOAT);
      add(path + "_i", TYPE_INT);
    }
  }
  return t;
}

void logWarning(const std::string& text) {
  // The text is passed as an argument of %s and not as the format, so a percent sign in it is
  // printed as it stands.
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"ZovariFD", u"%s", MSTR::FromUTF8(text).data());
}

// A null path becomes an empty name, which matches no parameter of the block, so the 8-bit reads
// fall back to their empty result.
MSTR wideOf(const char* path) { return MSTR::FromUTF8(path ? path : ""); }

std::string utf8Of(const MCHAR* name) { return MSTR(name ? name : u"").ToUTF8(); }

TimeValue ticksOf(double time) {
  // The test is written as a negation so that NaN also lands here and gives 0. The bounds stay
  // inside the 32-bit range of about 2.147e9, so the conversion below cannot overflow.
  if (!(time > -2.0e9 && time < 2.0e9)) return 0;
  // Rounds towards minus infinity: -0.5 becomes -1, where a plain cast would give 0.
  return TimeValue(std::floor(time));
}

}  // namespace

ParamBlockDesc2* ZovariBlockDesc() {
  // Built on the first call and shared by every object after that, so all blocks agree on their
  // parameter ids.
  static ParamBlockDesc2* desc = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"zovariParameters");
    // Ids follow the order of the lists: the scalars first, then each table directly followed by
    // its count. The code here finds parameters by name and does not depend on the numbers.
    ParamID id = 0;
    for (const ParamSpec& s : kScalars) {
      // Among the scalars, only floats can be animated; colours, points and integers get no such
      // flag.
      ParamDef& p = d->AddParam(id++, s.name, s.type, s.type == TYPE_FLOAT ? P_ANIMATABLE : 0);
      switch (s.type) {
        case TYPE_INT: p.Default(int(s.def[0])); break;
        case TYPE_FLOAT: p.Default(s.def[0]); break;
        case TYPE_RGBA: p.Default(Color(s.def[0], s.def[1], s.def[2])); break;
        case TYPE_POINT3: p.Default(Point3(s.def[0], s.def[1], s.def[2])); break;
        // Nodes, textures and strings get no explicit default.
        default: break;
      }
    }
    for (const auto& [name, type] : tableSpecs()) {
      // The type still carries the table bit, so it must go through base_type before it can equal
      // TYPE_FLOAT.
      d->AddParam(id++, name.c_str(), type, base_type(type) == TYPE_FLOAT ? P_ANIMATABLE : 0);
      // The -1 means that the object makes no claim, and readCount then reports the real length.
      // readCount relies on this companion existing for every table.
      d->AddParam(id++, (name + u"#count").c_str(), TYPE_INT).Default(-1);
    }
    return d;
  }();
  return desc;
}

// ---- The reader ----

void ZovariBlockReader::warnOnce(const std::string& text) {
  // The whole text is the key, so the same fault is logged once per reader, while another element
  // or value makes a new text and a new line.
  if (warned_.insert(text).second) logWarning(text);
}

// On success the owner and its block 0 are known to exist, which is why the read methods use them
// again without a check. On false, id and tab must not be used.
bool ZovariBlockReader::find(const MCHAR* name, int element, ParamID& id, int& tab) {
  IParamBlock2* pb = owner_ ? owner_->GetParamBlockByID(0) : nullptr;
  if (!pb || !name) return false;
  id = pb->GetDesc()->NameToIndex(name);
  // An unknown name fails silently; only an index outside a known table is logged.
  if (id == ParamID(-1)) return false;
  tab = 0;
  // A scalar ignores element, so any index reads its single value.
  if (!(pb->GetParameterType(id) & TYPE_TAB)) return true;
  // Negative indexes are refused too. A table of 3 values accepts 0, 1 and 2.
  if (element >= 0 && element < pb->Count(id)) {
    tab = element;
    return true;
  }
  warnOnce("element " + std::to_string(element) + " of \"" + utf8Of(name) + "\" is past its " +
           std::to_string(pb->Count(id)) + " values; 0 is reported");
  return false;
}

// The typed reads share this pattern: find resolves the name, and a failure returns the type's
// empty value, here 0. A caller cannot tell that from a stored 0.
int ZovariBlockReader::readInt(const MCHAR* name, double time, int element) {
  ParamID id;
  int tab;
  if (!find(name, element, id, tab)) return 0;
  return owner_->GetParamBlockByID(0)->GetInt(id, ticksOf(time), tab);
}

float ZovariBlockReader::readFloat(const MCHAR* name, double time, int element) {
  ParamID id;
  int tab;
  if (!find(name, element, id, tab)) return 0.0f;
  return owner_->GetParamBlockByID(0)->GetFloat(id, ticksOf(time), tab);
}

// Black stands for a missing name or a table element that is not held.
Color ZovariBlockReader::readColor(const MCHAR* name, double time, int element) {
  ParamID id;
  int tab;
  if (!find(name, element, id, tab)) return Color(0.0f, 0.0f, 0.0f);
  return owner_->GetParamBlockByID(0)->GetColor(id, ticksOf(time), tab);
}

Texmap* ZovariBlockReader::readTexmap(const MCHAR* name, double time, int element) {
  ParamID id;
  int tab;
  if (!find(name, element, id, tab)) return nullptr;
  return owner_->GetParamBlockByID(0)->GetTexmap(id, ticksOf(time), tab);
}

INode* ZovariBlockReader::readNode(const MCHAR* name, double time, int element) {
  ParamID id;
  int tab;
  if (!find(name, element, id, tab)) return nullptr;
  return owner_->GetParamBlockByID(0)->GetINode(id, ticksOf(time), tab);
}

// Returns 0 for an unknown name and also for a scalar, since only tables have a length.
int ZovariBlockReader::readCount(const MCHAR* name) {
  IParamBlock2* pb = owner_ ? owner_->GetParamBlockByID(0) : nullptr;
  if (!pb || !name) return 0;
  ParamID id = pb->GetDesc()->NameToIndex(name);
  if (id == ParamID(-1) || !(pb->GetParameterType(id) & TYPE_TAB)) return 0;
  const int held = pb->Count(id);
  const int claimed = pb->GetInt(pb->GetDesc()->NameToIndex((MSTR(name) + u"#count").data()));
  // A negative claim means none was made, and a matching one needs no warning.
  if (claimed < 0 || claimed == held) return held;
  warnOnce("\"" + utf8Of(name) + "\" claims " + std::to_string(claimed) + " values and holds " + std::to_string(held) +
           "; " + std::to_string(held) + " are reported");
  // The held length wins over the claim, so a loop up to this count stays within what find
  // accepts. With a claim of 5 and 3 values held, the warning is logged and 3 is returned.
  return held;
}

int ZovariBlockReader::readInt(const char* path, double time, int element) {
  // data() yields a wide pointer, so this picks the wide overload and does not call itself. The
  // temporary string lives until that call has returned.
  return readInt(wideOf(path).data(), time, element);
}
float ZovariBlockReader::readFloat(const char* path, double time, int element) {
  return readFloat(wideOf(path).data(), time, element);
}
Color ZovariBlockReader::readColor(const char* path, double time, int element) {
  return readColor(wideOf(path).data(), time, element);
}
INode* ZovariBlockReader::readNode(const char* path, double time, int element) {
  return readNode(wideOf(path).data(), time, element);
}
int ZovariBlockReader::readCount(const char* path) { return readCount(wideOf(path).data()); }

ZovString ZovariBlockReader::readString(const char* path, double time, int element) {
  ParamID id;
  int tab;
  const MSTR name = wideOf(path);
  // A missing name and a stored null string both come back as an empty string, so the caller
  // always receives an object to destroy.
  if (!find(name.data(), element, id, tab)) return ZovString();
  const MCHAR* s = owner_->GetParamBlockByID(0)->GetStr(id, ticksOf(time), tab);
  return ZovString(MSTR(s ? s : u"").ToUTF8().c_str());
}

// ---- Simulators ----

ZovariSimObject::ZovariSimObject() : HostGeomObject(ZOVARI_SIM_CLASS_ID, u"ZovariFD Simulator") {
  AddParamBlock(ZovariBlockDesc());
  SetBuilder([this](TimeValue t, Mesh& mesh, Interval& valid) {
    // Narrows the mesh's validity by the whole block, so a change over time in a parameter the box
    // does not use can also limit it.
    if (IParamBlock2* pb = GetParamBlockByID(0)) pb->GetValidity(t, valid);
    int cells[3];
    float cell;
    // The values arrive already limited, so a side is at most 4096 cells of 10000, or 40,960,000
    // units.
    grid(t, cells, &cell);
    // The grid stands on the object's origin, centred in x and y.
    BuildBoxMesh(mesh, float(cells[1]) * cell, float(cells[0]) * cell, float(cells[2]) * cell);
  });
}

void* ZovariSimObject::GetInterface(ULONG id) {
  // The cast must come before the conversion to void*. The interface is a second base with its own
  // address inside the object, and a caller casting the raw pointer back needs exactly that
  // address.
  if (id == kZovariSimInterfaceID) return static_cast<ZovariSimInterface*>(this);
  return HostGeomObject::GetInterface(id);
}

void ZovariSimObject::getCachePath(MSTR& path, int) {
  IParamBlock2* pb = GetParamBlockByID(0);
  // The name is in the scalar list, so its id is used without a check.
  const MCHAR* s = pb ? pb->GetStr(pb->GetDesc()->NameToIndex(u"cachepath")) : nullptr;
  path = MSTR(s ? s : u"");
  // A relative path names a file of the scene's folder.
  const MCHAR* folder = IPathConfigMgr::GetPathConfigMgr()->GetDir(APP_SCENE_DIR);
  const std::u16string p(path.data());
  // A leading slash or backslash, or a colon as second character, counts as absolute. Thus "C:/a"
  // is kept, while "cache/a" in the folder "/proj" becomes "/proj/cache/a".
  const bool absolute = !p.empty() && (p[0] == u'/' || p[0] == u'\\' || (p.size() > 1 && p[1] == u':'));
  // An empty path stays empty and does not turn into the folder itself; without a scene folder a
  // relative path is left as it is.
  if (!p.empty() && !absolute && folder && *folder) path = MSTR((std::u16string(folder) + u"/" + p).c_str());
}

int ZovariSimObject::getLoadFlag() { return reader_.readInt(u"loadflag", 0.0, 0); }

int ZovariSimObject::getContentTime(double ticks, bool loadFlag) {
  if (!loadFlag) return 0;
  // Floors before adding the offset. At 160 ticks per frame, 400 ticks give frame 2, and an offset
  // of 10 makes it 12; -80 ticks give frame -1, not 0.
  return int(std::floor(ticks / double(GetTicksPerFrame()))) + reader_.readInt(u"content_offset", 0.0, 0);
}

void ZovariSimObject::grid(TimeValue t, int cells[3], float* cellSize) {
  IParamBlock2* pb = GetParamBlockByID(0);
  const Point3 size = pb ? pb->GetPoint3(pb->GetDesc()->NameToIndex(u"grid_size"), t) : Point3(0, 0, 0);
  const float given[3] = {size.x, size.y, size.z};
  for (int a = 0; a < 3; a++) {
    float v = given[a];
    // Written as a negation so that NaN becomes 0 along with the negative sizes.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > float(kZovariMaxGridCells)) v = float(kZovariMaxGridCells);
    // Drops a fraction without a warning: 10.7 gives 10 cells, because the comparison below looks
    // at the limited float and not at the integer. NaN differs from itself, so it is reported.
    cells[a] = int(v);
    if (v != given[a])
      reader_.warnOnce("grid size " + std::to_string(given[a]) + " is outside 0.." +
                       std::to_string(kZovariMaxGridCells) + "; " + std::to_string(cells[a]) + " cells are used");
  }
  float c = reader_.readFloat(u"cell_size", double(t), 0);
  // Out-of-range sizes are replaced here, not limited as the cell counts are: 20000 gives 1, not
  // 10000. NaN fails the test as well.
  if (!(c >= 0.0f && c <= kZovariMaxCellSize)) {
    reader_.warnOnce("cell size " + std::to_string(c) + " is outside 0.." + std::to_string(kZovariMaxCellSize) +
                     "; 1 is used");
    c = 1.0f;
  }
  *cellSize = c;
}

// ---- Particle shaders and loaders ----

ZovariHelperObject::ZovariHelperObject(bool loader)
    : HostObject<HelperObject>(HELPER_CLASS_ID, loader ? ZOVARI_PRTLOADER_CLASS_ID : ZOVARI_FOAM_CLASS_ID,
                               loader ? u"ZovariFD Particle Loader" : u"ZovariFD Particle Shader"),
      loader_(loader) {
  // Shaders and loaders carry the full block, including the simulator names, so a read of those
  // finds the defaults.
  AddParamBlock(ZovariBlockDesc());
}

void* ZovariHelperObject::GetInterface(ULONG id) {
  // The object inherits both interfaces, so the flag decides which id it answers. A shader asked
  // for the loader id passes the request to the base class.
  if (!loader_ && id == kZovariFoamInterfaceID) return static_cast<ZovariFoamInterface*>(this);
  if (loader_ && id == kZovariPrtLoaderInterfaceID) return static_cast<ZovariPrtLoaderInterface*>(this);
  return HostObject<HelperObject>::GetInterface(id);
}

// ---- Registration ----

namespace {

// One descriptor class serves the three kinds; the kind given at construction drives every answer,
// so a new kind must be handled in each method that tests it.
class ZovariClassDesc : public ClassDesc2 {
 public:
  enum Kind { kSim, kFoam, kLoader };
  explicit ZovariClassDesc(Kind kind) : kind_(kind) {}
  int IsPublic() override { return 1; }
  void* Create(BOOL) override {
    if (kind_ == kSim) return new ZovariSimObject();
    return new ZovariHelperObject(kind_ == kLoader);
  }
  const MCHAR* ClassName() override {
    return kind_ == kSim    ? u"ZovariFD Simulator"
           : kind_ == kFoam ? u"ZovariFD Particle Shader"
                            : u"ZovariFD Particle Loader";
  }
  // Shaders and loaders share the helper superclass, so only their class ids tell them apart in
  // the directory.
  SClass_ID SuperClassID() override { return kind_ == kSim ? GEOMOBJECT_CLASS_ID : HELPER_CLASS_ID; }
  Class_ID ClassID() override {
    return kind_ == kSim ? ZOVARI_SIM_CLASS_ID : kind_ == kFoam ? ZOVARI_FOAM_CLASS_ID : ZOVARI_PRTLOADER_CLASS_ID;
  }
  const MCHAR* Category() override { return u"ZovariFD"; }

 private:
  Kind kind_;
};

}  // namespace

void RegisterZovariFakeClasses() {
  // The directory is given pointers to these elements, so they must outlive this call; static
  // storage provides that.
  static ZovariClassDesc descs[] = {ZovariClassDesc(ZovariClassDesc::kSim), ZovariClassDesc(ZovariClassDesc::kFoam),
                                    ZovariClassDesc(ZovariClassDesc::kLoader)};
  ClassDirectory& dir = TheDllDir().ClassDir();
  for (ZovariClassDesc& d : descs)
    if (!dir.FindClass(d.SuperClassID(), d.ClassID())) dir.AddClass(&d);
}
