// Stand-in objects by class.
#include "platform/maxsdk/classids.h"

#include "platform/maxsdk/atmospherics.h"
#include "platform/maxsdk/clipperobject.h"
#include "platform/maxsdk/environmentmaps.h"
#include "platform/maxsdk/objectpropertiesca.h"
#include "platform/maxsdk/estd_teskmtl.h"
#include "platform/maxsdk/mappackmaps.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "platform/maxsdk/patternmaps.h"
#include "platform/maxsdk/pipelinemaps.h"
#include "platform/maxsdk/rendercameras.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/rendererelements.h"
#include "platform/maxsdk/rendererlights.h"
#include "platform/maxsdk/shaderclasses.h"
#include "platform/maxsdk/stereohelper.h"
#include "platform/maxsdk/tablemtl.h"

ReferenceTarget* CreateHostObject(SClass_ID sid, Class_ID cid, const MCHAR* name) {
  switch (sid) {
    case GEOMOBJECT_CLASS_ID:
      if (cid == triObjectClassID) return CreateNewTriObject();
      if (cid == CLIPPER_CLASS_ID) return new ClipperObject();
      return new HostGeomObject(cid, name);
    case SHAPE_CLASS_ID: return new HostObject<ShapeObject>(sid, cid, name);
    case HELPER_CLASS_ID:
      if (cid == STEREO_HELPER_CLASS_ID) return new StereoHelperObject();
      if (cid == SPHERE_GIZMO_CLASS_ID || cid == CYLINDER_GIZMO_CLASS_ID || cid == BOX_GIZMO_CLASS_ID)
        return new AtmosGizmoObject(cid);
      return new HostObject<HelperObject>(sid, cid, name);
    case CAMERA_CLASS_ID: {
      auto* camera = new HostCamera(cid, name);
      // HostCamera's constructor adds a block only for the standard free and target cameras, so a
      // renderer camera's block has to be added after it.
      AddRendererCameraBlock(camera);
      return camera;
    }
    case LIGHT_CLASS_ID:
      // The standard lights are recognised by a range of first id parts with a zero second part,
      // which is why HostLight needs only PartA.
      if (cid.PartB() == 0 && cid.PartA() >= OMNI_LIGHT_CLASS_ID && cid.PartA() <= TDIR_LIGHT_CLASS_ID)
        return new HostLight(cid.PartA(), name);
      if (cid == PHOTOMETRIC_FREE_LIGHT_CLASS_ID || cid == PHOTOMETRIC_TARGET_LIGHT_CLASS_ID)
        return new HostPhotometricLight(cid, name);
      if (RendererLight* light = NewRendererLight(cid)) return light;
      return new HostObject<GenLight>(sid, cid, name);  // other lights: blocks by the scene
    case MATERIAL_CLASS_ID:
      if (cid == STD_MTL_CLASS_ID || cid == STD2_MTL_CLASS_ID) return new StdMat(cid);
      if (cid == TESK_MTL_CLASS_ID) return new TeskMtl(true);
      // TableMtl takes its parameters from a table such as kCarPaintMtlClass, so one type serves
      // many material classes.
      if (const TableMtlClass* table = FindTableMtlClass(cid)) return new TableMtl(*table);
      if (ShaderMtl* m = NewShaderMtl(cid)) return m;
      return new HostMtl(cid, name);
    case TEXMAP_CLASS_ID:
      if (cid == BMTEX_CLASS_ID) return new HostBitmapTex();
      // The first factory to return a map wins, and HostTexmap is reached only when all of them
      // have returned null.
      if (DescribedMap* m = NewDescribedMap(cid)) return m;
      if (PatternMap* m = NewPatternMap(cid)) return m;
      if (MapPackMap* m = NewMapPackMap(cid)) return m;
      if (NodeListMap* m = NewNodeListMap(cid)) return m;
      if (ShaderTexmap* m = NewShaderTexmap(cid)) return m;
      if (PipelineMap* m = NewPipelineMap(cid)) return m;
      if (EnvironmentMap* m = NewEnvironmentMap(cid)) return m;
      return new HostTexmap(cid, name);
    case UVGEN_CLASS_ID: return new StdUVGen();
    case XYZGEN_CLASS_ID: return new StdXYZGen();
    case TEXOUTPUT_CLASS_ID: return new StdTexoutGen();
    case SHADOW_TYPE_CLASS_ID: return new ShadowType(cid, name);
    case RENDER_ELEMENT_CLASS_ID:
      if (RendererElement* element = NewRendererElement(cid)) return element;
      return new HostRenderElement(cid, name);
    // The braces keep effect local to this case; without them the later labels would jump past its
    // initialisation, which C++ forbids.
    case ATMOSPHERIC_CLASS_ID: {
      auto* effect = new HostAtmospheric(cid, name);
      AddAtmosphericBlocks(effect, cid);
      return effect;
    }

    case OSM_CLASS_ID: return new HostObject<Modifier>(sid, cid, name);
    case CUST_ATTRIB_CLASS_ID:
      if (cid == OBJECT_PROPERTIES_CA_CLASS_ID) return new ObjectPropertiesAttrib();
      return new HostObject<CustAttrib>(sid, cid, name);
    default:
      // The curve control is recognised by its Class_ID alone, under any super class that has no
      // case of its own.
      if (cid == CURVE_CONTROL_CLASS_ID) return new ICurveCtl();
      return new HostObject<ReferenceTarget>(sid, cid, name);
  }
}

ReferenceTarget* CreateUndescribedHostObject(SClass_ID sid, Class_ID cid, const MCHAR* name) {
  switch (sid) {
    // Unlike CreateHostObject, this does not call AddRendererCameraBlock; a standard camera still
    // gets block 0 from its constructor.
    case CAMERA_CLASS_ID: return new HostCamera(cid, name);
    case LIGHT_CLASS_ID:
      // The lookup serves only as a test: a renderer light becomes a plain GenLight instead of a
      // RendererLight.
      if (FindRendererLightClass(cid)) return new HostObject<GenLight>(sid, cid, name);
      break;
    case RENDER_ELEMENT_CLASS_ID:
      if (FindRendererElementClass(cid)) return NewRendererElement(cid, false);
      break;
    default: break;
  }
  // Reached by every break above, so an omni light, not being a renderer class, still becomes a
  // HostLight.
  return CreateHostObject(sid, cid, name);
}
