// Parameter declarations of the standard library's types: what the descriptors answer, and
// the plugin scene's reports of parameters that a plugin's type does not declare.
#include <set>
#include <string>
#include <vector>

#include "platform/core/paramdecl.h"
#include "platform/core/tests/coretest.h"

namespace {

using coretest::CoreScene;
using TUtils::TeskParamDef;
using TUtils::TeskParameterListDesc;

// Checks parameter declarations from three sides: the rule that matches a value type to a
// parameter's type code, the descriptors looked up for library types, and the reports a scene
// collects while parameters are attached. The first test runs the rule over a full grid of pairs.
// The next two go from a plugin type or a live plugin to its descriptor and look up parameters by
// name. The last two attach parameters in a CoreScene and read the report list, which builds up in
// order until it is cleared or the scene is freed, so the sequence of calls inside those tests
// matters.
TEST(CoreParamDecl, ValueTypesAcceptTheirTypeCodes) {
  using namespace TUtils;
  // One row of the grid. The set must list the complete answer for its value type, because a code
  // missing from it is tested as a refusal and not passed over.
  struct Case {
    TeskParamValue value;
    std::set<TeskParameterType> accepted;
  };
  // The matches are not symmetric: a double slot takes a float, but a float slot must refuse a
  // double. List value types are matched by the code of their elements, so kValueIntList accepts
  // the same codes as kValueInt, while kParamList fits only kValueListOfLists. The two texture
  // value types accept a plugin besides their plain value.
  const Case cases[] = {
      {kValueInt, {kParamInt, kParamBool}},
      {kValueFloat, {kParamFloat}},
      {kValueDouble, {kParamDouble, kParamFloat}},
      {kValueColor, {kParamColor, kParamAColor}},
      {kValueVector, {kParamVector}},
      {kValueMatrix, {kParamMatrix}},
      {kValueTransform, {kParamTransform}},
      {kValueString, {kParamString}},
      {kValuePlugin, {kParamPlugin}},
      {kValueTexColor, {kParamColor, kParamAColor, kParamPlugin}},
      {kValueTexFloat, {kParamFloat, kParamPlugin}},
      {kValueIntList, {kParamInt, kParamBool}},
      {kValueFloatList, {kParamFloat}},
      {kValueVectorList, {kParamVector}},
      {kValuePluginList, {kParamPlugin}},
      {kValueListOfLists, {kParamList}},
  };
  // The type codes each row is tried with. kParamNone stands in no accepted set, so all rows must
  // refuse it. A code that is not listed here is not tested at all, so a new one has to be added
  // by hand.
  const TeskParameterType all[] = {kParamInt,    kParamFloat,  kParamDouble, kParamBool,      kParamVector,
                                   kParamColor,  kParamAColor, kParamMatrix, kParamTransform, kParamString,
                                   kParamPlugin, kParamList,   kParamNone};
  // Sixteen rows against thirteen codes give 208 checks. With kValueDouble and kParamFloat, count
  // is 1 and the rule must answer true; with kValueFloat and kParamDouble it is 0 and the rule
  // must answer false. The message names the pair, since the line number alone would not tell
  // which one failed.
  for (const Case& c : cases)
    for (TeskParameterType t : all)
      EXPECT_EQ(paramValueAccepts(c.value, t), c.accepted.count(t) == 1)
          << paramValueName(c.value) << " given " << paramTypeName(t);
}

// The types with declarations, and a few of their parameters.
TEST(CoreParamDecl, DescriptorsAnswerTheirDeclarations) {
  // The scene is needed here for its plugin manager, which turns type names into plugin
  // descriptors; no plugin is made in this test.
  CoreScene c;
  // The parameters are a sample, not the full declaration of the type. A row can therefore stay as
  // it is when a type gains parameters, but must change when a sampled one is renamed or gets
  // another value type.
  struct Case {
    const char* type;
    std::vector<std::pair<const char*, TUtils::TeskParamValue>> params;
  };
  using namespace TUtils;
  // The sample may be incomplete for parameters but not for types: the walk at the end compares
  // the set of type names with what the manager holds. A type that gains declarations needs a row
  // here, and a type that loses them must leave. An empty list, as for GeomPlane, still demands
  // that the type has a descriptor.
  const Case declared[] = {
      {"Node", {{"transform", kValueTransform}, {"geometry", kValuePlugin}, {"user_attributes", kValueString}}},
      {"GeomStaticMesh", {{"vertices", kValueVectorList}, {"map_channels", kValueListOfLists}}},
      {"GeomPlane", {}},
      {"BitmapBuffer", {{"file", kValueString}, {"interpolation", kValueInt}}},
      {"TexBitmap",
       {{"color_mult", kValueTexColor}, {"alpha_mult", kValueTexFloat}, {"alpha_from_intensity", kValueInt}}},
      {"TexAColor", {{"texture", kValueTexColor}}},
      {"TexAColorOp", {{"color_a", kValueTexColor}}},
      {"TexCombineColor", {{"color", kValueColor}, {"texture_multiplier", kValueFloat}}},
      {"TexCombineFloat", {{"texture_clamp", kValueInt}}},
      {"TexColorToFloat", {}},
      {"TexFloatToColor", {{"input", kValueTexFloat}}},
      {"TexInvert", {{"invert_alpha", kValueInt}}},
      {"ColorTextureToMono", {{"color_texture", kValueTexColor}}},
      {"TexOutput", {{"texmap", kValueTexColor}, {"bump_amount", kValueFloat}}},
      {"TexBezierCurveColor", {{"points_g", kValueFloatList}, {"out_of_range_type_b", kValueInt}}},
      {"UVWGenChannel", {{"uvw_channel", kValueInt}, {"uvwgen", kValuePlugin}, {"duvw_scale", kValueFloat}}},
      {"UVWGenEnvironment", {{"mapping_type", kValueString}, {"wrap_mode", kValueInt}}},
      {"UVWGenObject", {{"uvw_transform", kValueTransform}}},
      {"UVWGenObjectBBox", {{"crop_u", kValueInt}}},
      {"UVWGenPlanarWorld", {{"uvw_matrix", kValueMatrix}}},
      {"MtlSingleBRDF", {{"brdf", kValuePlugin}, {"double_sided", kValueInt}}},
      {"MtlMaterialID", {{"material_id_number", kValueInt}}},
      {"BRDFDiffuse", {{"transparency_tex", kValuePlugin}}},
      {"BRDFBump", {{"map_type", kValueInt}}},
      {"BRDFTeskMtl",
       {{"diffuse", kValueTexColor}, {"gtr_oldGamma", kValueInt}, {"use_environment_override", kValueInt}}},
      {"BRDFHair3", {{"transparency", kValueTexColor}, {"diffuse_amount", kValueTexFloat}}},
      {"BRDFCarPaint", {{"base_bump_color", kValuePlugin}, {"coat_traceReflections", kValueInt}}},
      {"BRDFFlakes", {{"flake_orientation", kValueTexFloat}, {"environment_override", kValuePlugin}}},
      {"BRDFStochasticFlakes", {{"random_color_map", kValueTexColor}}},
      {"BRDFAlSurface", {{"reflect2_bump_map", kValueTexColor}, {"sss_mode", kValueInt}}},
      {"BSDFPointParticle", {{"diffuse_color", kValueTexColor}}},
      {"BRDFScanned", {{"file", kValueString}, {"param_block", kValueIntList}}},
      {"BRDFSSS2Complex", {{"opacity", kValueTexFloat}, {"prepass_fileName", kValueString}}},
      {"BRDFSkinComplex", {{"primary_reflecton_color", kValueTexColor}, {"geom_samples_color", kValueColor}}},
      {"LightOmniMax", {{"color", kValueColor}, {"shadows", kValueInt}, {"decay_type", kValueInt}}},
      {"LightDirectMax", {{"transform", kValueTransform}}},
      {"LightSpotMax", {{"fallsize", kValueFloat}}},
      {"LightIES", {{"ies_file", kValueString}}},
      {"LightOmni", {{"intensity", kValueFloat}}},
      {"LightDirect", {{"intensity", kValueFloat}}},
      {"RenderView", {{"transform", kValueTransform}, {"fov", kValueFloat}, {"dont_affect_settings", kValueInt}}},
      {"SettingsOutput", {{"img_width", kValueInt}, {"frames", kValueListOfLists}, {"anim_start", kValueDouble}}},
      {"SettingsTFB", {{"bloom_weight", kValueFloat}, {"glare_image_path", kValueString}, {"display_srgb", kValueInt}}},
      {"SettingsGI", {{"primary_engine", kValueInt}, {"ray_distance", kValueFloat}}},
      {"SettingsDMCGI", {{"depth", kValueInt}}},
      {"SettingsIrradianceMap", {{"file", kValueString}, {"detail_radius", kValueFloat}}},
      {"SettingsLightCache", {{"auto_save_file", kValueString}, {"premultiplied", kValueInt}}},
      {"SettingsPhotonMap", {{"max_density", kValueFloat}}},
      {"SettingsCaustics", {{"show_calc_phase", kValueInt}}},
      {"SettingsImageSampler",
       {{"progressive_threshold", kValueFloat},
        {"render_mask_objects", kValuePluginList},
        {"render_mask_object_ids", kValueIntList},
        {"render_mask_texture", kValuePlugin}}},
      {"SettingsDMCSampler", {{"adaptive_threshold", kValueFloat}, {"random_seed", kValueInt}}},
      {"SettingsRegionsGenerator", {{"xc", kValueInt}}},
      {"SettingsRaycaster", {{"minLeafSize", kValueFloat}}},
      {"SettingsMotionBlur", {{"interval_center", kValueFloat}}},
      {"SettingsDefaultDisplacement", {{"relative", kValueInt}}},
      {"SettingsUnitsInfo", {{"scene_upDir", kValueVector}, {"rgb_color_space", kValueInt}}},
      {"SettingsOptions", {{"ray_bias", kValueFloat}, {"num_probabilistic_lights", kValueInt}}},
      {"SettingsCurrentFrame", {{"current_frame", kValueInt}}},
      {"SettingsCameraDof", {{"focal_dist", kValueFloat}}},
      {"SettingsCamera", {{"auto_fit", kValueFloat}}},
      {"FilterArea", {{"size", kValueFloat}}},
      {"FilterLanczos", {{"size", kValueFloat}}},
      {"FilterBox", {{"size", kValueFloat}}},
      {"FilterTriangle", {{"size", kValueFloat}}},
      {"FilterSinc", {{"size", kValueFloat}}},
      {"FilterMitNet", {{"size", kValueFloat}, {"blur", kValueFloat}, {"ringing", kValueFloat}}},
      {"FilterCatmullRom", {{"size", kValueFloat}}},
      {"FilterCookVariable", {{"size", kValueFloat}}},
      {"FilterGaussian", {{"size", kValueFloat}}},
      {"TeskStereoscopicSettings", {{"shademap_file", kValueString}, {"exclude_list", kValuePluginList}}},
      {"TexNormalMapFlip", {{"flip_green", kValueInt}, {"texmap", kValueTexColor}}},
      {"TexUVW", {{"uvwgen", kValuePlugin}, {"component", kValueInt}}},
      {"UVWGenProjection", {{"camera_view", kValuePlugin}, {"type", kValueInt}}},
      {"TexMulti", {{"ids_list", kValueIntList}, {"textures_list", kValuePluginList}}},
      {"TexTriPlanar", {{"frame_offset", kValueVector}, {"node_ref_transform", kValueTransform}}},
      {"TexUserColor", {{"default_color", kValueTexColor}, {"user_attribute", kValueString}}},
      {"TexUserScalar", {{"default_value", kValueTexFloat}}},
      {"TexMaxHairInfo", {{"bias", kValueTexFloat}}},
      {"TexCurvature", {{"subdivs", kValueInt}}},
      {"TexEdges", {{"raytraced_consider_same_object_only", kValueInt}}},
      {"TexCompMax", {{"sourceA", kValueTexColor}, {"operator", kValueInt}}},
      {"SettingsEnvironment", {{"bg_tex", kValueTexColor}, {"environment_volume", kValuePluginList}}},
      {"SettingsColorMapping", {{"exposure", kValueColor}}},
      {"SettingsLightLinker", {{"ignored_lights", kValueListOfLists}, {"include_exclude_light_flags", kValueIntList}}},
      {"EnvironmentFog", {{"distance", kValueFloat}, {"gizmos", kValuePluginList}}},
      {"EnvFogMeshGizmo", {{"transform", kValueTransform}}},
      {"VolumeAerialPerspective", {{"sun", kValuePlugin}}},
      {"VolumeTeskToon", {{"excludeList", kValuePluginList}}},
      {"MtlMulti", {{"mtls_list", kValuePluginList}, {"ids_list", kValueIntList}, {"wrap_id", kValueInt}}},
      {"MtlWrapper", {{"base_material", kValuePlugin}, {"shadow_tint_color", kValueColor}}},
      {"MtlTkmat", {{"filename", kValueString}, {"mtlname", kValueString}}},
      {"Mtl2Sided", {{"front", kValuePlugin}, {"translucency", kValueColor}, {"force_1sided", kValueInt}}},
      {"MtlOverride", {{"shadow_mtl", kValuePlugin}}},
      {"BRDFLight", {{"color", kValueTexColor}, {"emitOnBackSide", kValueInt}}},
      {"BRDFLayered", {{"brdfs", kValuePluginList}, {"weights", kValuePluginList}, {"channels", kValuePluginList}}},
      {"BRDFMirror", {{"transparency", kValueColor}}},
      {"BRDFBlinn", {{"reflectionGlossiness", kValueFloat}}},
      {"BRDFGlass", {{"ior", kValueFloat}}},
      {"BRDFGlassGlossy", {{"glossiness", kValueFloat}, {"subdivs", kValueInt}}},
      {"TexCombineColorLightMtl", {{"texture", kValueTexColor}, {"result_multiplier", kValueFloat}}},
      {"RenderChannelColor", {{"name", kValueString}, {"enableDeepOutput", kValueInt}}},
      {"TexFalloff", {{"color1", kValueTexColor}, {"blend_input", kValuePlugin}, {"color_mult", kValueTexColor}}},
      {"TexBezierCurve", {{"points", kValueFloatList}, {"input_float", kValueTexFloat}}},
      {"TexMaxGamma", {{"input", kValueTexColor}, {"gamma", kValueFloat}}},
      {"TexMultiX", {{"probs_list", kValueIntList}, {"textures_list", kValuePluginList}}},
      {"TexForestColor", {{"tint_min", kValueFloat}, {"maps_list", kValuePluginList}}},
      {"TexParticleDiffuse", {{"color", kValueTexColor}}},
      {"TexSpeckle", {{"color1", kValueTexColor}}},
      {"TexNoiseMax", {{"iterations", kValueFloat}, {"alpha_mult", kValueTexFloat}}},
      {"TexSmoke", {{"iterations", kValueInt}}},
      {"TexStucco", {{"thickness", kValueFloat}}},
      {"TexSplat", {{"iterations", kValueInt}}},
      {"TexMarbleMax", {{"vein_width", kValueFloat}}},
      {"TexCellular", {{"density", kValueFloat}, {"alpha_from_intensity", kValueInt}}},
      {"TexGradient", {{"nouvw_color", kValueTexColor}, {"has_textures", kValueInt}}},
      {"TexGradRamp", {{"colors", kValuePluginList}, {"noise_treshold_low", kValueFloat}}},
      {"TexMix", {{"mix_map", kValueTexFloat}, {"color_mult", kValueTexColor}}},
      {"TexMaskMax", {{"mask", kValuePlugin}}},
      {"TexLayeredMax", {{"masks", kValuePluginList}, {"opacities", kValueFloatList}}},
      {"TexRGBTintMax", {{"red", kValueColor}}},
      {"TexRGBMultiplyMax", {{"color_a", kValuePlugin}}},
      {"ColorCorrection", {{"texture_map", kValueTexColor}, {"adv_rgb_brightness", kValueColor}}},
      {"ColorCorrect", {{"red_offset", kValueTexFloat}, {"source_color", kValueColor}}},
      {"TexTiles", {{"random_seed", kValueInt}}},
      {"TexSwirl", {{"random_seed", kValueFloat}}},
      {"Instancer", {{"instances", kValueDouble}, {"use_additional_params", kValueInt}}},
      {"GeomMeshFile", {{"file", kValueString}, {"anim_offset", kValueFloat}}},
      {"LightAmbientMax", {{"color", kValueTexColor}, {"gi_min_distance", kValueFloat}}},
      {"SunLight", {{"target_transform", kValueTransform}, {"up_vector", kValueVector}, {"horiz_illum", kValueFloat}}},
      {"LightRectangle", {{"u_size", kValueFloat}, {"rect_tex", kValuePlugin}, {"lightPortal", kValueInt}}},
      {"LightSphere", {{"radius", kValueFloat}, {"storeWithIrradianceMap", kValueInt}}},
      {"LightDome", {{"dome_rayDistance", kValueFloat}, {"dome_tex", kValuePlugin}}},
      {"LightMesh", {{"geometry", kValuePlugin}, {"tex", kValuePlugin}, {"use_tex", kValueInt}}},
      {"LightIESMax", {{"ies_file", kValueString}, {"ies_light_diameter", kValueFloat}}},
      {"GeomDisplacedMesh", {{"mesh", kValuePlugin}, {"displace_2d", kValueInt}, {"displacement_amount", kValueFloat}}},
      {"GeomStaticSmoothedMesh", {{"mesh", kValuePlugin}, {"static_subdiv", kValueInt}}},
      {"GeomMeshFile", {{"file", kValueString}, {"visibility_list_names", kValueStringList}}},
      {"GeomHair", {{"mesh", kValuePlugin}, {"faceList", kValueIntList}, {"length_tex", kValueTexFloat}}},
      {"GeomMayaHair", {{"num_hair_vertices", kValueIntList}, {"map_channels", kValueListOfLists}}},
      {"TeskScene", {{"transform", kValueTransform}, {"override_snippet", kValueString}}},
      {"RenderChannelNormals", {{"name", kValueString}, {"filtering", kValueInt}}},
      {"RenderChannelBumpNormals", {{"enableDeepOutput", kValueInt}}},
      {"RenderChannelRenderID", {{"name", kValueString}}},
      {"RenderChannelNodeID", {{"name", kValueString}}},
      {"RenderChannelZDepth", {{"depth_black", kValueFloat}, {"depth_clamp", kValueInt}}},
      {"RenderChannelVelocity", {{"max_velocity", kValueFloat}, {"ignore_z", kValueInt}}},
      {"RenderChannelExtraTex", {{"texmap", kValueTexColor}, {"consider_for_aa", kValueInt}}},
      {"RenderChannelDRBucket", {{"text_alignment", kValueInt}}},
      {"RenderChannelMultiMatte", {{"green_id", kValueInt}, {"use_mtl_id", kValueInt}}},
      {"RenderChannelDenoiser", {{"radius", kValueFloat}, {"progressive_update", kValueInt}}},
      {"RenderChannelToon", {{"alias", kValueInt}, {"invert_color", kValueInt}}},
      {"TexSampler", {{"uv_index", kValueInt}}},
      {"TexMotionOcclusion", {{"uv_index", kValueInt}}},
      {"TexVectorOp", {{"vector_a", kValuePlugin}, {"mult_a", kValueFloat}}},
      {"TexVectorToColor", {{"input", kValuePlugin}}},
      {"BakeView", {{"bake_uvwgen", kValuePlugin}, {"transform", kValueTransform}, {"u_max", kValueFloat}}},
      {"MtlRenderStats", {{"base_mtl", kValuePlugin}, {"visibility", kValueFloat}}},
      {"TeskClipper", {{"exclusion_nodes", kValuePluginList}, {"clip_mesh", kValuePlugin}}},
      {"MtlWrapper", {{"reflection_exclude", kValuePluginList}, {"generate_render_elements", kValueInt}}},
  };
  // Gathers the names in a set because a type may have several rows, as MtlWrapper and
  // GeomMeshFile do. Their samples are checked separately, but the name counts once in the
  // comparison with the walk.
  std::set<std::string> declaredTypes;
  // The fatal assertions in this loop end the whole test at the first type without a descriptor or
  // the first missing parameter, so the rows after it are not tried in that run. The EXPECT checks
  // let the loop go on.
  for (const Case& d : declared) {
    declaredTypes.insert(d.type);
    // The lookup takes two steps, from type name to plugin descriptor and from there to the
    // parameter list descriptor. A misspelt type name in the table shows up at the assertion that
    // follows, together with the name.
    TeskParameterListDesc* desc = TUtils::getParameterListDesc(c.pm.getPluginDesc(d.type));
    // Has to be fatal, because the lines below call methods through desc.
    ASSERT_NE(desc, nullptr) << d.type;
    // The link has to run both ways: the parameter list descriptor names the same plugin
    // descriptor it was obtained from, compared by address.
    EXPECT_EQ(desc->getPlugin(), c.pm.getPluginDesc(d.type));
    // For the TexInvert row this runs once, with name "invert_alpha" and value kValueInt. For a
    // row with an empty list it does not run, and only the descriptor checks around it count.
    for (auto [name, value] : d.params) {
      // The search goes by the text of the name. The definition returned is then compared with the
      // name as well as the value type, so an answer for a neighbouring parameter would be
      // noticed.
      const TeskParamDef* def = desc->findParamDef(name);
      ASSERT_NE(def, nullptr) << d.type << "." << name;
      EXPECT_STREQ(def->name, name);
      // Compares for equality and does not ask paramValueAccepts. A parameter declared
      // kValueTexColor would accept a plain color too, yet a row that says kValueColor must fail
      // for it.
      EXPECT_EQ(def->value, value) << d.type << "." << name;
    }
    // The failing lookups answer null and do not stop the program: an unknown name, a null name,
    // and an index just outside either end. For a type with one parameter the index past the end
    // is 1; for GeomPlane it is 0, so there even the first index is refused.
    EXPECT_EQ(desc->findParamDef("no_such_param"), nullptr) << d.type;
    EXPECT_EQ(desc->findParamDef(nullptr), nullptr);
    EXPECT_EQ(desc->getParamDef(desc->getNumParamDefs()), nullptr);
    EXPECT_EQ(desc->getParamDef(-1), nullptr);
  }
  // The table rows of these two types are both empty, so their counts are pinned here: one has a
  // single parameter that the table does not sample, the other is declared with no parameters.
  // Being declared with none is different from having no declarations, for which the lookup gives
  // null.
  EXPECT_EQ(TUtils::getParameterListDesc(c.pm.getPluginDesc("TexColorToFloat"))->getNumParamDefs(), 1);
  EXPECT_EQ(TUtils::getParameterListDesc(c.pm.getPluginDesc("GeomPlane"))->getNumParamDefs(), 0);

  // Every other type takes anything; every declared name is unique within its type.
  struct Walk : EnumPluginDescCallback {
    // Filled by process and read after the enumeration. Type names are copied into strings, so the
    // comparison does not depend on how long the descriptors keep theirs.
    std::set<std::string> withDecls;
    // Collected and not asserted on the spot, so that one repeated name does not cut the walk
    // short.
    std::vector<std::string> duplicates;
    // Called once for each plugin descriptor of the manager. It returns 1 for types with and
    // without declarations alike, which lets the walk continue; stopping at the first undeclared
    // type would leave withDecls incomplete.
    int process(PluginDesc* d) override {
      TeskParameterListDesc* desc = TUtils::getParameterListDesc(d);
      // No descriptor means that the type declares nothing, which is allowed. It is left out of
      // withDecls, so it must not have a row in the table either.
      if (!desc) return 1;
      withDecls.insert(d->getPluginTypeName());
      // Made afresh for each type, because the same parameter name in two types is normal; "file",
      // for one, belongs to both BitmapBuffer and BRDFScanned.
      std::set<std::string> names;
      // The insert reports through second whether the name was new. For names a, b, a the third
      // insert gives false, and the entry "Type.a" is recorded. A repeat would matter because a
      // search by name gives back a single definition.
      for (int i = 0; i < desc->getNumParamDefs(); i++)
        if (!names.insert(desc->getParamDef(i)->name).second)
          duplicates.push_back(std::string(d->getPluginTypeName()) + "." + desc->getParamDef(i)->name);
      return 1;
    }
  } walk;
  c.pm.enumPluginDescs(&walk);
  // Equality of the sets works in both directions: it catches a declared type that the table lacks
  // and a table row whose type the walk did not meet. On failure the test framework prints both
  // sets.
  EXPECT_EQ(walk.withDecls, declaredTypes);
  // The streamed text is evaluated only when the check fails, so element 0 is read only when the
  // vector has one.
  EXPECT_TRUE(walk.duplicates.empty()) << walk.duplicates[0];
  // TexChecker is the example of a type without declarations; the report test below relies on the
  // same property.
  EXPECT_EQ(TUtils::getParameterListDesc(c.pm.getPluginDesc("TexChecker")), nullptr);
  // The cast picks the overload that takes a plugin, since a bare nullptr would fit the one for
  // descriptors just as well. A null plugin gives a null descriptor.
  EXPECT_EQ(TUtils::getParameterListDesc(static_cast<Plugin*>(nullptr)), nullptr);
}

// Starts from a live plugin where the previous test started from a type name, and then shows that
// the descriptor and the plugin's own list answer different questions: what may be set, and what
// has been set.
TEST(CoreParamDecl, ThePluginsOwnDescriptorAnswers) {
  CoreScene c;
  TUtils::TeskPlugin* bitmap = c.make("tex", "TexBitmap");
  ASSERT_NE(bitmap, nullptr);
  TeskParameterListDesc* desc = TUtils::getParameterListDesc(bitmap);
  ASSERT_NE(desc, nullptr);
  // These parameters are declared but have not been attached in this test. The descriptor answers
  // for the type, so it finds them all the same.
  for (const char* name : {"color_mult", "alpha_mult", "alpha_from_intensity"})
    EXPECT_NE(desc->findParamDef(name), nullptr) << name;
  // The parameter list answers by name what was attached.
  c.scene.replaceParam(bitmap, c.intParam("placement_type", 2), 0.0);
  // Fatal, because the next line reads the value through the pointer.
  ASSERT_NE(bitmap->getParam("placement_type"), nullptr);
  // Reads element 0 at time 0.0, the time the parameter was replaced for.
  EXPECT_EQ(bitmap->getParam("placement_type")->getInt(0, 0.0), 2);
  // "placement" is the beginning of the attached name "placement_type". The lookup has to compare
  // whole names, so it finds nothing.
  EXPECT_EQ(bitmap->getParam("placement"), nullptr);
}

// A report is text made of the type and the parameter name, with both types added when only the
// value is wrong. It names the plugin's type and not the plugin, and repeated reports are dropped.
TEST(CoreParamDecl, SceneReportsUndeclaredAndMistypedParameters) {
  CoreScene c;
  TUtils::TeskPlugin* combine = c.make("combine", "TexCombineColor");
  TUtils::TeskPlugin* diffuse = c.make("diffuse", "BRDFDiffuse");
  TUtils::TeskPlugin* checker = c.make("checker", "TexChecker");  // no declarations
  // Checks the three plugins together, since the steps below use them without asking again.
  ASSERT_TRUE(combine && diffuse && checker);

  // Declared names with fitting values: nothing reported.
  combine->setParameter(c.params.own(new TUtils::DefColorParam("color", TUtils::Color(1, 0, 0), 0)));
  // An AColor in a slot for a textured color: the value types of textures accept a color with
  // alpha as well as one without.
  combine->setParameter(c.params.own(new TUtils::DefAColorParam("texture", TUtils::AColor(1, 1, 1, 1), 0)));
  // Sets "texture" a second time, now to a plugin. Setting a name again takes the slot of the
  // earlier parameter, and the new value is checked in its own right.
  combine->setParameter(c.pluginParam("texture", checker));  // a texture slot takes a plugin too
  combine->setParameter(c.params.own(new TUtils::DefFloatParam("texture_multiplier", 0.5f, 0)));
  // TexChecker has no declarations to compare with, so a name that no type would know passes
  // without a report.
  checker->setParameter(c.intParam("anything_at_all", 1));
  // Must come before the mistakes below: it shows that the list is still empty after the fitting
  // values, so the later comparison holds nothing but the intended reports.
  EXPECT_TRUE(c.scene.getParamReports().empty());

  // A misspelt name, a wrong value type, and the same mistake twice (reported once).
  combine->setParameter(c.params.own(new TUtils::DefFloatParam("texture_multiplyer", 0.5f, 0)));
  // The name is declared but the value does not fit: a color slot accepts the two color codes and
  // not a float. The report therefore adds what was given and what is declared.
  diffuse->setParameter(c.params.own(new TUtils::DefFloatParam("color", 0.5f, 0)));
  // Same type and same name as the first mistake, but 0.25 in place of 0.5. The value is no part
  // of the report, so this counts as the same mistake and adds nothing.
  combine->setParameter(c.params.own(new TUtils::DefFloatParam("texture_multiplyer", 0.25f, 0)));
  // Goes through the scene and not through the plugin, to show that replaceParam checks names too.
  c.scene.replaceParam(diffuse, c.intParam("colour", 1), 0.0);
  // The order is that of the first occurrences. Four faulty calls give three entries, because the
  // third call repeats the first.
  const std::vector<std::string> expected = {"TexCombineColor.texture_multiplyer",
                                             "BRDFDiffuse.color: float, declared color", "BRDFDiffuse.colour"};
  EXPECT_EQ(c.scene.getParamReports(), expected);

  // Clearing has to forget which mistakes were already reported as well as the texts. Otherwise
  // the repeated misspelling below would stay silent and the size would be 0.
  c.scene.clearParamReports();
  EXPECT_TRUE(c.scene.getParamReports().empty());
  combine->setParameter(c.params.own(new TUtils::DefFloatParam("texture_multiplyer", 0.5f, 0)));
  EXPECT_EQ(c.scene.getParamReports().size(), 1u);  // cleared reports are made again
  // Freeing the scene drops the reports with it; the one made just before must be gone.
  c.scene.freeMem();
  EXPECT_TRUE(c.scene.getParamReports().empty());
}

// The parameters the core attaches to its own bitmap buffers are declared.
TEST(CoreParamDecl, BitmapBufferParametersAreDeclared) {
  // Here the core itself attaches the parameters, so a name it uses that BitmapBuffer does not
  // declare would appear as a report in a scene where the test sets nothing by hand.
  CoreScene c;
  bool existed = true;
  // Passes real strings for the layer arguments. With a null layer name the "layer_name" parameter
  // is not attached at all, and its declaration would go untested.
  TUtils::TeskPlugin* p = c.scene.newBitmapPlugin("/maps/wood.png", 1, 0, 0, 0, 1.0f, 0, existed, false, 1, 1.0f,
                                                  "layer", "TeskSingleLayer", 2, 1, 1.0f, nullptr);
  ASSERT_NE(p, nullptr);
  // Guards the next check against passing for nothing: a buffer without parameters would produce
  // no reports either.
  EXPECT_GE(p->getNumParams(), 10);
  // As above, the first report is read only if the check has failed and there is one to print.
  EXPECT_TRUE(c.scene.getParamReports().empty()) << c.scene.getParamReports()[0];
}

}  // namespace
