// The clipper's block and exclusion list.
#include "platform/maxsdk/clipperobject.h"

#include "platform/maxsdk/paramblock2.h"

namespace {

// Describes the clipper's single parameter block and hooks it to the scene object.
// clipperBlockDesc builds the description once, on first use, and every ClipperObject shares it,
// while the values live in each object's own block at reference 0. Ids come from the enum in the
// class, where 11 is not used.
ParamBlockDesc2* clipperBlockDesc() {
  static ParamBlockDesc2* desc = [] {
    using C = ClipperObject;
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"clipper");
    d->AddParam(C::enabled, u"enabled", TYPE_BOOL, P_ANIMATABLE).Default(1);
    d->AddParam(C::only_camera_rays, u"only_camera_rays", TYPE_BOOL).Default(0);
    d->AddParam(C::use_obj_mtl, u"use_obj_mtl", TYPE_BOOL).Default(0);
    d->AddParam(C::set_material_id, u"set_material_id", TYPE_BOOL).Default(0);
    d->AddParam(C::material_id, u"material_id", TYPE_INT).Default(1);
    d->AddParam(C::clip_lights, u"clip_lights", TYPE_BOOL).Default(1);
    d->AddParam(C::affect_light, u"affect_light", TYPE_BOOL).Default(1);
    d->AddParam(C::mesh_node, u"mesh_node", TYPE_INODE);
    d->AddParam(C::invert_inside, u"invert_inside", TYPE_BOOL).Default(0);
    d->AddParam(C::mesh_mode, u"mesh_mode", TYPE_BOOL).Default(0);
    d->AddParam(C::fill_cavities, u"fill_cavities", TYPE_BOOL).Default(0);
    return d;
  }();
  return desc;
}

}  // namespace

ClipperObject::ClipperObject() : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, CLIPPER_CLASS_ID, u"Clipper") {
  AddParamBlock(clipperBlockDesc(), 0);
}

// Only the exclusion list is answered here; the face returned is a member of the object, so it
// must not outlive it.
BaseInterface* ClipperObject::GetInterface(Interface_ID id) {
  if (id == CLIPPER_EXCLUSION_INTERFACE_ID) return &face_;
  return HostObject<GeomObject>::GetInterface(id);
}

// Starts from FOREVER and lets the block narrow it, so an object without a block stays valid for
// all time.
Interval ClipperObject::ObjectValidity(TimeValue t) {
  Interval v = FOREVER;
  if (Block()) Block()->GetValidity(t, v);
  return v;
}
