// The registration table of the plug-in's translators.
#include "session/translators.h"

#include "export/materials/alsurfacemtls.h"
#include "export/materials/carpaintmtl.h"
#include "export/materials/coatblend.h"
#include "export/materials/hairmtl.h"
#include "export/materials/imagesampler.h"
#include "export/materials/layeredmtls.h"
#include "export/materials/lightmtl.h"
#include "export/materials/mtlexport.h"
#include "export/materials/mtlfile.h"
#include "export/materials/mtlwrapper.h"
#include "export/materials/multimtls.h"
#include "export/materials/settingsframe.h"
#include "export/materials/shadermtls.h"
#include "export/materials/sidedmtls.h"
#include "export/materials/sssmtls.h"
#include "export/materials/stdmtl.h"
#include "export/materials/stereosettings.h"
#include "export/materials/visibilitychannel.h"
#include "export/scene/bakeview.h"
#include "export/scene/camera_scene.h"
#include "export/scene/clipper.h"
#include "export/scene/fluid_export.h"
#include "export/scene/instancer_forestpack.h"
#include "export/scene/instancer_particles.h"
#include "export/scene/instancer_scatter.h"
#include "export/scene/light_mtlmesh.h"
#include "export/scene/light_own.h"
#include "export/scene/geom_displaced.h"
#include "export/scene/geom_fur.h"
#include "export/scene/geom_meshproxy.h"
#include "export/scene/hair_export.h"
#include "export/scene/light_transform.h"
#include "export/scene/node_export.h"
#include "export/scene/objectproperties.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/renderelements.h"
#include "export/textures/attributemaps.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/blendmaps.h"
#include "export/textures/bumpmaps.h"
#include "export/textures/colorcorrectmaps.h"
#include "export/textures/colormaps.h"
#include "export/textures/colorpipelinemaps.h"
#include "export/textures/dirttex.h"
#include "export/textures/distancetex.h"
#include "export/textures/gradientmaps.h"
#include "export/textures/mappack.h"
#include "export/textures/multitex.h"
#include "export/textures/patternmaps.h"
#include "export/textures/procedural3d.h"
#include "export/textures/projectionmaps.h"
#include "export/textures/ptextex.h"
#include "export/textures/shadertex.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "export/textures/tilemaps.h"
#include "export/textures/triplanartex.h"
#include "export/textures/hdritex.h"
#include "export/textures/scenehelpers.h"
#include "export/textures/skytex.h"
#include "export/textures/softboxtex.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "plugins/transformservices.h"
#include "session/keyframes.h"
#include "session/sessionsettings.h"
#include "session/sessionsetup.h"
#include "session/teskjxmax.h"

namespace teskjx {

namespace {

// A light's projector map goes through the texture export, which sits above the lights.
void installLightProjectorMaps() {
  // The light code calls through this slot and so needs no dependency on the texture export. The
  // wrapper also fixes the call to three arguments: exportTexmap accepts more, as the dome light's
  // slot shows, and those keep their defaults here.
  LightTranslators::texmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
    return exportTexmap(t, map, flags);
  };
}

// The fluid simulators and particle shaders, with their maps and unsupported-setting warnings.
void installFluidTranslators() {
  // The fluid translators have a map slot and a warning slot of their own, separate from those of
  // the lights, so both have to be filled here even though they lead to the same functions.
  registerFluidTranslators();
  FluidTranslators::texmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
    return exportTexmap(t, map, flags);
  };
  // The text is passed as an argument to "%s" and not as the format itself. A message that
  // contains a percent sign, such as "50% density", is then printed as it stands instead of being
  // read as a conversion.
  FluidTranslators::warnUnsupported = [](const char* text) { warnUnsupported("%s", text); };
}

// The maps' "Unsupported: " warnings go through the session's switch like the settings'.
void installTexUnsupportedWarnings() {
  setTexUnsupportedWarning([](const char* text) { warnUnsupported("%s", text); });
}

// The renderer's own lights, with the session's warnings and the texture export for their maps.
void installOwnLights() {
  // Besides the writers, the own lights need three slots filled: two for warnings and one for the
  // dome's map. The plain map slot of the same struct is not set here but by
  // installLightProjectorMaps, so both functions are needed for lights with maps.
  installOwnLightWriters();
  LightTranslators::warnUnsupported = [](const char* text) { warnUnsupported("%s", text); };
  // Non-physical settings have a warning function of their own, so they are not reported as
  // unsupported ones. The two slots take the same kind of text and are easy to swap by mistake.
  LightTranslators::warnNonPhysical = [](const char* text) { warnNonPhysical("%s", text); };
  // A dome's map needs its placement along with the map, which the three-argument slot has no room
  // for. The caller must pass a transform, since it is read without a check.
  LightTranslators::domeTexmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags,
                                    DomeTextureTransform* transform) {
    // The light code's description of the placement is turned into the one the texture export
    // understands: flag becomes applyTiling, option becomes transformOption and helper becomes
    // matrixSource. The options are a local object passed by address, so they are valid only until
    // exportTexmap returns.
    UVWGenOptions options;
    options.applyTiling = transform->flag;
    options.transformOption = transform->option;
    options.matrixSource = transform->helper;
    return exportTexmap(t, map, flags, nullptr, &options);
  };
}

// The scene camera of the view's camera node.
void installSceneCamera() {
  // The setup calls the camera export through this slot. The renderer argument is not used: all
  // that is needed comes from the node, the host's time and the pending changes. A view without a
  // camera node gets a null plugin.
  sessionSetupSlots().exportPhysicalCamera = [](TeskJxMax*, INode* camera) -> TUtils::TeskPlugin* {
    if (!camera) return nullptr;
    // The object is evaluated at the host's current time, not at a time passed in. Code that
    // exports another frame therefore has to move the host there first, as teskExportJxScene_cf
    // does with SetTime before it translates each frame. The evaluated state is used so that
    // modifiers on the camera take effect.
    Object* object = camera->EvalWorldState(GetCOREInterface()->GetTime(), TRUE).obj;
    NodeUpdateFlags flags;
    flags.setFullExport();
    // A change while the session runs writes the camera's parameters again.
    const PendingSceneChanges& pending = PendingSceneChanges::global();
    // Two states count as a running session: changes being recorded (active) and changes being
    // written (inFlush). Either one is enough. The bit is added to the full-export flags and does
    // not replace them, so the camera is still written completely. In a first export neither is
    // set and the flags stay as setFullExport left them.
    if (pending.active || pending.inFlush) flags.nodeFlags |= NodeUpdateFlags::kReplace;
    return exportPhysicalCamera(object, camera, flags);
  };
}

// Maps of displacement and fur go through the texture export too.
void installExportNodeUserAttributes() { NodeTranslators::userAttributes = appendExportNodeUserAttributes; }

// Displacement and fur share this one slot. It is filled by its own table row, apart from the rows
// that install the displaced meshes and the fur, so removing this row would leave those
// translators in place but without their connection to the texture export.
void installGeometryMaps() {
  GeometryTranslators::texmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
    return exportTexmap(t, map, flags);
  };
}

// The render elements before the scene's nodes (their map through the texture export), and the
// bake view in place of the render view while baking.
void installRenderElements() {
  // Three slots are filled here in two places: the map slot belongs to the render element
  // translators, while the other two are steps that the session setup calls.
  RenderElementTranslators::texmap = [](TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
    return exportTexmap(t, map, flags);
  };
  sessionSetupSlots().exportRenderElements = [](TeskJxMax* renderer) {
    NodeUpdateFlags flags;
    flags.setFullExport();
    // The bake object is kept in the renderer under another pointer type, so it is cast back to a
    // node. Without a renderer, or when nothing is being baked, the elements are exported with a
    // null node, which stands for a normal render.
    exportRenderElements(renderer && renderer->bakeObject ? static_cast<INode*>(renderer->bakeObject) : nullptr, flags);
  };
  // bakeChannel is a reference that is handed through, so a value written by exportBakeView
  // reaches the caller of the slot. Unlike the render elements step, this one reads the renderer's
  // view parameters directly and must be called with a renderer.
  sessionSetupSlots().exportBakeView = [](TeskJxMax* renderer, INode* bakeNode, int& bakeChannel) {
    NodeUpdateFlags flags;
    flags.setFullExport();
    return exportBakeView(bakeNode, flags, bakeChannel, renderer->viewParams);
  };
}

// Each row names a group, describes what is installed and gives a function without arguments. Some
// functions come straight from the export code; others are the small wrappers above, needed where
// a slot has to be connected to code of another area. The groups are labels only: their rows are
// mixed, with "textures" appearing at the start, in the middle and at the end, so code that wants
// one group has to look through the whole table. A translator whose function has no row here is
// not installed by installTranslators.
const TranslatorInstall kTranslators[] = {
    {"textures", "the texture name tables, emptied with the scene export", installTextureClearSteps},
    {"textures", "the projector maps of lights", installLightProjectorMaps},
    {"textures", "the bitmap and the sized bitmap map", registerBitmapTranslators},
    {"textures", "the normal-bump, normal and bump maps", registerBumpMapTranslators},
    {"textures", "the output, vertex-colour and camera-projection maps", registerProjectionMapTranslators},
    {"textures", "the multi-texture map", registerMultiTexTranslator},
    {"textures", "the tri-planar map", registerTriPlanarTranslator},
    {"textures", "the user-attribute, hair-information and curvature maps", registerAttributeMapTranslators},
    {"textures", "the edges, composite and colour maps", registerColorMapTranslators},
    {"materials", "the material entry for nodes, and the material name tables", installMaterialExport},
    {"materials", "the renderer's own material, and the host's Standard materials",
     registerStandardMaterialTranslators},
    {"materials", "the renderer's hair material", registerHairMaterialTranslator},
    {"materials", "the renderer's car-paint, flakes and stochastic-flakes materials", registerPaintMaterialTranslators},
    {"materials", "the renderer's AlSurface, point-particle and scanned materials", registerSurfaceMaterialTranslators},
    {"materials", "the renderer's fast sub-surface and skin materials", registerSubsurfaceMaterialTranslators},
    {"settings", "the stereoscopic helper's exclude lists, filled after the scene pass", installStereoscopicSettings},
    {"settings", "the render mask's objects, filled after the scene pass", installImageSampler},
    {"settings", "the session as the settings exporters read it, and their warnings", installSessionSettings},
    {"session", "the key frames of the animated parameters after the translation", installKeyFrameCollection},
    {"settings", "the environment with its atmospherics, the colour mapping and the light linker",
     installEnvironmentSettings},
    {"materials", "the multi/sub-object and indexed multi-materials, the two-way switch and index select",
     registerMultiMaterialTranslators},
    {"materials", "the renderer's wrapper material", registerMtlWrapperTranslator},
    {"materials", "the material file material", registerMtlFileTranslator},
    {"materials", "the renderer's light material", registerLightMaterialTranslator},
    {"materials", "the renderer's coat blend material", registerCoatBlendTranslator},
    {"materials", "the two-sided, override and bump materials", registerSidedMaterialTranslators},
    {"materials", "the blend, shellac and diffuse/reflection/refraction materials", registerLayeredMaterialTranslators},
    {"materials", "the material-select render elements' visibility channel", installMaterialVisibility},
    {"scene", "the fluid simulators and particle shaders", installFluidTranslators},
    {"textures", "the maps' unsupported-feature warnings, through the session's switch", installTexUnsupportedWarnings},
    {"textures", "the checker, falloff, gamma, random multi-sub, Forest Color and particle maps",
     registerPatternMapTranslators},
    {"textures", "the speckle, noise, smoke, stucco, splat, marble and cellular maps",
     registerProceduralMapTranslators},
    {"textures", "the gradient and gradient-ramp maps", registerGradientMapTranslators},
    {"textures", "the mix, mask, composite, RGB tint and RGB multiply maps", registerBlendMapTranslators},
    {"textures", "the colour correction and ColorCorrect maps", registerColorCorrectMapTranslators},
    {"textures", "the tiles and swirl maps", registerTileMapTranslators},
    {"scene", "Forest Pack and objects with the generic instancing interface as instancers",
     registerForestPackTranslators},
    {"scene", "MultiScatter and CarbonScatter objects as instancers", registerScatterTranslators},
    {"scene", "particle instancers over the particles of particle systems", registerParticleInstancerTranslator},
    {"scene", "the renderer's own lights: ambient, sun, area, dome, mesh and IES", installOwnLights},
    {"scene", "the physical and dome cameras as the scene camera", installSceneCamera},
    {"scene", "mesh lights from the light material", installLightMtlMeshExport},
    {"textures", "the displacement and fur maps", installGeometryMaps},
    {"geometry", "displaced and smoothed meshes", installDisplacedMeshExport},
    {"geometry", "mesh proxies and scene references", installFileGeometryExport},
    {"geometry", "the renderer's fur", installFurExport},
    {"geometry", "Ornatrix and HairFarm hair", installHairExport},
    {"scene", "the render elements, sampler info and the bake view", installRenderElements},
    {"textures", "the procedural map pack's noise, wood, tile, gradient and distortion maps",
     registerMapPackTranslators},
    {"textures", "the distance map, its object lists filled after the scene pass", registerDistanceTexTranslator},
    {"textures", "the dirt map, its node lists filled after the scene pass", registerDirtTexTranslator},
    {"scene", "the object properties' reflection and refraction exclude lists, filled after the scene pass",
     installObjectPropertyFills},
    {"scene", "the clipper, with its clip mesh and exclusion list", installClipperExport},
    {"textures", "the OSL and GLSL shader maps", registerShaderTexTranslators},
    {"materials", "the OSL, GLSL and MDL shader materials", registerShaderMaterialTranslators},
    {"textures", "the LUT, ICC and OCIO colour-pipeline maps", registerColorPipelineTranslators},
    {"textures", "the Ptex map", registerPtexTranslator},
    {"textures", "the sky map, which records the scene's sun", registerSkyTranslator},
    {"textures", "the HDRI environment map", registerHDRITranslator},
    {"textures", "the soft box map", registerSoftboxTranslator},
    {"textures", "the node handle and name in the user attributes of nodes with per-object maps",
     installExportNodeUserAttributes},
};

}  // namespace

// The span refers to the table itself, which is constant and has static storage, so it stays valid
// for the life of the module and a caller needs no copy. Reading the table installs nothing.
std::span<const TranslatorInstall> translatorTable() { return kTranslators; }

void installTranslators() {
  // The rows run once each from top to bottom, beginning with the texture clear steps and ending
  // with the user attributes of nodes. No result is looked at, so a row cannot stop the ones after
  // it by a return value. If two rows filled the same slot, the later one would win; the slots
  // assigned in the wrappers above are all different, so none of these overwrites another.
  for (const TranslatorInstall& row : kTranslators) row.install();
}

}  // namespace teskjx
