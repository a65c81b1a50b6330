// The stand-in bitmap map.
#include "platform/maxsdk/bitmaptex.h"

namespace {
// The image parameter reads the file name's image when none was set of its own.
class ImageOfFileName : public PBAccessor {
 public:
  // An image already in the parameter takes precedence. Otherwise the owner is asked for the
  // file's image, and an owner of another class leaves the value null.
  void Get(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue, Interval&) override {
    if (v.bm) return;
    if (auto* map = dynamic_cast<HostBitmapTex*>(owner)) v.bm = map->FileBitmap();
  }
};

// The descriptor is built on the first call and shared by all maps afterwards. The clip defaults,
// origin 0, 0 with width and height 1, cover the whole image.
ParamBlockDesc2* mainDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"bitmap");
    d->AddParam(HostBitmapTex::clip_u, u"clipu", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(HostBitmapTex::clip_v, u"clipv", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(HostBitmapTex::clip_w, u"clipw", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(HostBitmapTex::clip_h, u"cliph", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(HostBitmapTex::jitter, u"jitter", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(HostBitmapTex::useJitter, u"useJitter", TYPE_BOOL).Default(0);
    d->AddParam(HostBitmapTex::apply, u"apply", TYPE_BOOL).Default(0);
    d->AddParam(HostBitmapTex::cropPlace, u"cropPlace", TYPE_INT).Default(0);
    d->AddParam(HostBitmapTex::filtering, u"filtering", TYPE_INT).Default(FILTER_PYR);
    d->AddParam(HostBitmapTex::monoOutput, u"monoOutput", TYPE_INT).Default(0);
    d->AddParam(HostBitmapTex::rgbOutput, u"rgbOutput", TYPE_INT).Default(0);
    d->AddParam(HostBitmapTex::alphaSource, u"alphaSource", TYPE_INT).Default(0);
    d->AddParam(HostBitmapTex::fileName, u"fileName", TYPE_FILENAME);
    // Static because the descriptor is given its address and lives on after this lambda returns.
    static ImageOfFileName imageOfFileName;
    d->AddParam(HostBitmapTex::bitmap, u"bitmap", TYPE_BITMAP).Accessor(&imageOfFileName);
    d->AddParam(HostBitmapTex::coords, u"coords", TYPE_REFTARG);
    d->AddParam(HostBitmapTex::output, u"output", TYPE_REFTARG);
    return d;
  }();
  return d;
}

ParamBlockDesc2* timingDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(1, u"bitmap_time");
    d->AddParam(HostBitmapTex::startTime, u"startTime", TYPE_TIMEVALUE).Default(0);
    d->AddParam(HostBitmapTex::playBackRate, u"playBackRate", TYPE_FLOAT).Default(1.0f);
    d->AddParam(HostBitmapTex::endCondition, u"endCondition", TYPE_INT).Default(0);
    return d;
  }();
  return d;
}
}  // namespace

// The blocks go in before the values, since coords and output are stored in the main block. Every
// new map thus starts with its own default UV generator and texture output.
HostBitmapTex::HostBitmapTex() : HostMtlBase<BitmapTex>(TEXMAP_CLASS_ID, BMTEX_CLASS_ID, u"Bitmap") {
  AddParamBlock(mainDesc());
  AddParamBlock(timingDesc());
  Main()->SetValue(coords, 0, static_cast<ReferenceTarget*>(GetNewDefaultUVGen()));
  Main()->SetValue(output, 0, static_cast<ReferenceTarget*>(GetNewDefaultTextureOutput()));
}

HostBitmapTex::~HostBitmapTex() = default;

// Only the name is stored here. FileBitmap notices the change the next time it is called.
void HostBitmapTex::SetMapName(const MCHAR* name, bool) { Main()->SetValue(fileName, 0, name); }

// Returns null for an unset or empty name. Otherwise the result stays owned by the map, and the
// same object is reused when the name changes, so a held pointer will then describe the new file.
PBBitmap* HostBitmapTex::FileBitmap() {
  const MCHAR* name = Main()->GetStr(fileName);
  if (!name || !*name) return nullptr;
  if (!fileBitmap_) fileBitmap_ = std::make_unique<PBBitmap>();
  // Wrapping both names in MSTR compares their text, not their pointers. A newly made PBBitmap has
  // an empty name, so it also takes this branch and receives its name here.
  if (MSTR(fileBitmap_->bi.Name()) != MSTR(name)) {
    // Another file: what was known of the old one goes.
    fileBitmap_->SetBitmap(nullptr);
    // Starting from a fresh BitmapInfo also clears the size, gamma, flags and frame, which
    // belonged to the previous file.
    fileBitmap_->bi = BitmapInfo();
    fileBitmap_->bi.SetName(name);
  }
  return fileBitmap_.get();
}

// Without a UV generator the matrix is set to identity, so the caller never gets back what it
// passed in.
void HostBitmapTex::GetUVTransform(Matrix3& m) {
  if (UVGen* g = GetTheUVGen())
    g->GetUVTransform(m);
  else
    m.IdentityMatrix();
}

BitmapTex* NewDefaultBitmapTex() { return new HostBitmapTex(); }
