// The material entry: wire-colour materials, unsupported classes, the material-id wrapper
// and plugin reuse and replacement within a session against plugin-scene dumps; plugin
// names, the register bit, the double-sided flag, the material-select wrapper and the
// installation into the scene export.
#include <gtest/gtest.h>

#include "export/materials/tests/mtltest.h"
#include "export/scene/geom_dispatch.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

using mtltest::diffuseClass;
using mtltest::MtlTest;
using mtltest::translatorCalls;
using mtltest::unknownClass;
using TUtils::TeskPlugin;

// Adds to the shared fixture a way to give a host material parameter blocks, which the material-id
// and reference-0 cases need. The fixture's set-up has already installed the material export and a
// translator for diffuseClass(), so a test registers only the further classes it wants translated.
class MtlExportTest : public MtlTest {
 protected:
  // A block with block id id whose descriptor carries flags, as the material's next block.
  static IParamBlock2* addBlock(HostMtl* m, BlockID id, USHORT flags) {
    ParamBlockDesc2* desc = NewHostBlockDesc(id, u"params", flags);
    // The material-id test uses 79 as the switch and 78 as the number it enables. Where only the
    // descriptor's flags matter, neither value is set.
    desc->AddParam(78, u"idNumber", TYPE_INT);
    desc->AddParam(79, u"idOverride", TYPE_INT);
    return m->AddParamBlock(desc);
  }
};

TEST_F(MtlExportTest, NodeWithoutMaterialGetsItsWireColour) {
  INode* box = node(u"Box");
  box->SetWireColor(0x00ff8000);  // blue 255, green 128, red 0
  INode* unnamed = node(u"");
  unnamed->SetWireColor(0x00000033);
  NodeUpdateFlags f = flagsWith(0);
  TeskPlugin* a = exportMaterial(0, nullptr, box, &f);
  // The name ends in the node's handle instead of a session number, so nodes sharing a name, or
  // having none, still get separate plugins.
  EXPECT_EQ(name(a), wireName("Box", box));
  EXPECT_EQ(exportMaterial(0, nullptr, box, &f), a);  // kept for the session
  EXPECT_EQ(name(exportMaterial(0, nullptr, unnamed, &f)), wireName("", unnamed));
  EXPECT_EQ(exportMaterial(0, nullptr, nullptr, &f), nullptr);
  EXPECT_EQ(exportWireColorMaterial(nullptr, &f), nullptr);
  // Wire-colour plugins take no entry in the name table, so they leave the numbering of real
  // materials unchanged.
  EXPECT_TRUE(materialNameMap().empty());
  // dump() rewrites the two handles as #1 and #2 by position in this list, since real handles
  // depend on which tests ran before. Reordering the list changes the text compared with the
  // golden file.
  expectGolden(dump({box, unnamed}), "mtl_nomaterial.txt");
}

TEST_F(MtlExportTest, UnsupportedClassIsReportedAndGetsTheWireColour) {
  HostMtl* odd = material(unknownClass(), u"Odd", u"Weird Shader");
  INode* box = node(u"Box");
  INode* unnamed = node(u"");
  struct Case {
    INode* node;
    const char* warning;
    std::string result;
  } cases[] = {
      {box, "Unsupported material Odd (Weird Shader) for node Box", wireName("Box", box)},
      {unnamed, "Unsupported material Odd (Weird Shader)", wireName("", unnamed)},
      {nullptr, "Unsupported material Odd (Weird Shader)", "<none>"},
  };
  for (const Case& c : cases) {
    // warnings() returns everything recorded so far, so the sink is emptied to compare one case's
    // message alone.
    progress.messages.clear();
    NodeUpdateFlags f = flagsWith(0);
    EXPECT_EQ(name(exportMaterial(0, odd, c.node, &f)), c.result);
    EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
  }
  expectGolden(dump({box, unnamed}), "mtl_unsupported.txt");

  // A name too long for one log line still reaches the log, cut to the line.
  HostMtl* verbose = material(unknownClass(), std::u16string(600, u'x').c_str(), u"Weird Shader");
  progress.messages.clear();
  NodeUpdateFlags f = flagsWith(0);
  exportMaterial(0, verbose, nullptr, &f);
  ASSERT_EQ(progress.messages.size(), 1u);
  // The prefix "Unsupported material " takes 21 characters, so 490 of the 600 x's fit into a line
  // of 511, and the class name is cut off altogether. The recording sink formats into 4096 bytes,
  // so the cut is not its doing.
  EXPECT_EQ(progress.messages[0].text, "Unsupported material " + std::string(511 - 21, 'x'));
}

TEST_F(MtlExportTest, MaterialIdWrapsTheShell) {
  // The test translator stands in for the real one, so the four cases differ only in their ids and
  // not in how their BRDFs are made.
  overrideBrdf(MtlClassIDs::teskMaterial(), mtltest::diffuseBrdf);
  HostMtl* plain = material(diffuseClass(), u"Plain");
  HostMtl* tagged = material(diffuseClass(), u"Tagged");
  tagged->SetGBufID(5);
  HostMtl* own = material(MtlClassIDs::teskMaterial(), u"Own");
  own->SetGBufID(3);
  IParamBlock2* ownIds = addBlock(own, 3, 0);
  // This material has two candidate numbers, 3 from the G-buffer id and 9 from its own block. The
  // name and type checked below would be the same for either, so the number used shows only in the
  // golden dump.
  ownIds->SetValue(79, 0, 1);
  ownIds->SetValue(78, 0, 9);
  HostMtl* ownOff = material(MtlClassIDs::teskMaterial(), u"OwnOff");
  addBlock(ownOff, 3, 0)->SetValue(78, 0, 9);  // without its switch the number stays 0

  struct Case {
    Mtl* mtl;
    const char* result;
    const char* type;
  } cases[] = {
      {plain, "Plain@mtl_0", "MtlSingleBRDF"},
      {tagged, "Tagged@mtl_1_mtlID", "MtlMaterialID"},
      {own, "Own@mtl_2_mtlID", "MtlMaterialID"},
      {ownOff, "OwnOff@mtl_3", "MtlSingleBRDF"},
  };
  // Session numbers follow the order of this loop. The "_mtlID" suffix is added to the shell's
  // name and takes no number of its own, so the fourth material still gets 3.
  for (const Case& c : cases) {
    NodeUpdateFlags f = flagsWith(0);
    TeskPlugin* p = exportMaterial(0, c.mtl, nullptr, &f);
    EXPECT_EQ(name(p), c.result);
    EXPECT_STREQ(TUtils::pluginTypeName(p), c.type);
    // Again: the same wrapper, nothing translated anew.
    EXPECT_EQ(exportMaterial(0, c.mtl, nullptr, &f), p);
  }
  // Eight exports but four translations, one per material: the second request for each is answered
  // from the plugins already made.
  EXPECT_EQ(translatorCalls().size(), 4u);
  expectGolden(dump(), "mtl_materialid.txt");
}

TEST_F(MtlExportTest, PluginsAreKeptForTheSessionAndReplacedOnRequest) {
  HostMtl* glassA = material(diffuseClass(), u"Glass");
  glassA->SetDiffuse(Color(1.0f, 0.0f, 0.0f));
  HostMtl* glassB = material(diffuseClass(), u"Glass");
  HostMtl* steel = material(diffuseClass(), u"Steel");
  NodeUpdateFlags f = flagsWith(0);
  TeskPlugin* a = exportMaterial(0, glassA, nullptr, &f);
  EXPECT_EQ(name(a), "Glass@mtl_0");
  // Equal material names are told apart by the session number, which belongs to the material
  // object and not to its name.
  EXPECT_EQ(name(exportMaterial(0, glassB, nullptr, &f)), "Glass@mtl_1");
  EXPECT_EQ(exportMaterial(0, glassA, nullptr, &f), a);
  EXPECT_EQ(translatorCalls(), (std::vector<std::string>{"brdf Glass@mtl_brdf_0", "brdf Glass@mtl_brdf_1"}));

  // The edit: the same names, made anew with the new colour, registered once.
  glassA->SetDiffuse(Color(0.0f, 0.0f, 1.0f));
  // Replacing is asked for explicitly; without that bit the changed colour would not reach the
  // scene, because the existing plugins would be returned as they are.
  NodeUpdateFlags edit = flagsWith(MtlExportFlags::kReplace | MtlExportFlags::kRegister);
  TeskPlugin* replaced = exportMaterial(0, glassA, nullptr, &edit);
  EXPECT_EQ(name(replaced), "Glass@mtl_0");
  // The entry clears the register bit once it is dealt with and leaves the replace bit for the
  // caller.
  EXPECT_EQ(edit.nodeFlags, MtlExportFlags::kReplace);
  ASSERT_NE(factory().getRecord(glassA), nullptr);
  EXPECT_EQ(factory().getRecord(glassA)->plugin, replaced);
  // Steel gets 2, which shows that remaking glassA reused number 0 and did not draw a new one.
  EXPECT_EQ(name(exportMaterial(0, steel, nullptr, &f)), "Steel@mtl_2");
  EXPECT_EQ(translatorCalls().back(), "brdf Steel@mtl_brdf_2");
  // One call each for glassA, glassB, the remade glassA and steel.
  EXPECT_EQ(translatorCalls().size(), 4u);
  expectGolden(dump(), "mtl_session.txt");

  // The end of the session forgets the names: the next session numbers from 0 again.
  endSceneExport();
  EXPECT_TRUE(materialNameMap().empty());
  EXPECT_EQ(brdfNameMap().count(), 0);
  EXPECT_EQ(materialPluginName(steel, &f).ptr(), std::string("Steel@mtl_0"));
}

TEST_F(MtlExportTest, PluginNames) {
  // Made before any material, so that this name is already held by a plugin that is not a material
  // when the clash case asks for it.
  make("output_settings", "SettingsOutput");
  HostMtl* chrome = material(diffuseClass(), u"Chrome");
  HostMtl* empty = material(diffuseClass(), u"");
  HostMtl* clash = material(diffuseClass(), u"output_settings");
  HostMtl* inner = material(diffuseClass(), u"Inner");
  HostMtl* outer = material(unknownClass(), u"Outer");
  // Inner is added ahead of the block so that it is what reference 0 holds.
  outer->AddRef(inner);
  addBlock(outer, 0, 0x1000);
  HostMtl* umlaut = material(diffuseClass(), u"Glas_\u00e4\u20ac");
  HostMtl* hollow = material(unknownClass(), u"Hollow");
  hollow->SetNumRefs(1);  // the flagged block, but no material in reference 0
  addBlock(hollow, 0, 0x1000);

  // flagsWith() replaces its default part bits with this argument, so the default 3 is repeated
  // here beside the own-name bit.
  NodeUpdateFlags own = flagsWith(0, 3 | MtlExportFlags::kOwnName);
  EXPECT_EQ(name(exportMaterial(0, chrome, nullptr, &own)), "Chrome");
  // An own name bypasses the table, which is why the first fallback below is numbered 0 although
  // Chrome was exported earlier.
  EXPECT_TRUE(materialNameMap().empty());
  // An empty name, or one of a plugin that is no material, takes the usual name instead.
  EXPECT_EQ(name(exportMaterial(0, empty, nullptr, &own)), "@mtl_0");
  EXPECT_EQ(name(exportMaterial(0, clash, nullptr, &own)), "output_settings@mtl_1");
  // The clash leaves the plugin that had the name first in place, with its type unchanged.
  EXPECT_STREQ(TUtils::pluginTypeName(factory().getPlugin("output_settings")), "SettingsOutput");

  // Reference-0 mode: named under reference 0, translated from it.
  NodeUpdateFlags f = flagsWith(0);
  TeskPlugin* shell = exportMaterial(0, outer, nullptr, &f);
  EXPECT_EQ(name(shell), "Outer@mtl_2");
  // BRDF numbers run separately from material numbers: Chrome, the unnamed material and the
  // clashing one took 0 to 2, so Inner gets 3 while its shell is number 2.
  EXPECT_EQ(param(shell, "brdf"), "plugin \"Inner@mtl_brdf_3\"");
  // Exporting Inner directly finds the shell already made through Outer, since both lead to the
  // same table entry. The shell therefore keeps Outer's name.
  EXPECT_EQ(exportMaterial(0, inner, nullptr, &f), shell);
  EXPECT_EQ(translatorCalls().size(), 4u);
  // Without a material in reference 0 the material stands for itself.
  EXPECT_EQ(exportMaterial(0, hollow, nullptr, &f), nullptr);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Material output_settings: a plugin of type SettingsOutput has that "
                                                  "name; the material is named as usual",
                                                  "Unsupported material Hollow (Test Material)"}));
  // The name is assigned before the class turns out to be unsupported, so Hollow uses up number 3
  // and the next material gets 4.
  EXPECT_EQ(materialNameMap().at(hollow).ptr(), std::string("Hollow@mtl_3"));
  // Scene names are UTF-8: U+00E4 becomes the bytes C3 A4 and U+20AC becomes E2 82 AC.
  EXPECT_EQ(name(exportMaterial(0, umlaut, nullptr, &f)), "Glas_\xc3\xa4\xe2\x82\xac@mtl_4");
}

TEST_F(MtlExportTest, RegisterBitIsTakenByTheEntryAlone) {
  overrideMaterial(MtlClassIDs::multiMaterial(), mtltest::multiMaterial);
  auto* sub = material<mtltest::TimedMtl>(diffuseClass(), u"Sub");
  HostMtl* multi = material(MtlClassIDs::multiMaterial(), u"Multi");
  multi->SetSubMtlSlots({SubSlot::Ref(0)});
  multi->SetSubMtl(0, sub);
  auto* timed = material<mtltest::TimedMtl>(diffuseClass(), u"Timed");
  // The interval leaves out the export time 0 on purpose, so the record can match only if it holds
  // the material's own validity.
  timed->valid = Interval(10, 20);
  HostMtl* odd = material(unknownClass(), u"Odd");
  INode* box = node(u"Box");

  struct Case {
    Mtl* mtl;
    Interval validity;
  } cases[] = {{multi, FOREVER}, {timed, Interval(10, 20)}, {odd, FOREVER}};
  for (const Case& c : cases) {
    // The extra bit 0x8 is there to show that bits other than the register bit survive the call.
    NodeUpdateFlags f = flagsWith(MtlExportFlags::kRegister | 0x8);
    TeskPlugin* p = exportMaterial(0, c.mtl, box, &f);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(f.nodeFlags, 0x8);  // only the register bit goes
    const PluginRecord* r = factory().getRecord(c.mtl);
    ASSERT_NE(r, nullptr);
    // This holds for the unsupported material too: the wire-colour plugin of the box is recorded
    // under that material.
    EXPECT_EQ(r->plugin, p);
    EXPECT_EQ(r->category, 6);
    EXPECT_EQ(Interval(r->validStart, r->validEnd), c.validity);
    EXPECT_EQ(r->extra, 0u);
  }
  // The multi translator hands each sub-material a copy of the flags it received. The entry must
  // therefore clear the register bit before it calls the translator, or the copy would register
  // the sub-material as well.
  EXPECT_EQ(factory().getRecord(sub), nullptr);  // a sub-material registers nothing
  HostMtl* quiet = material(diffuseClass(), u"Quiet");
  NodeUpdateFlags f = flagsWith(0);
  exportMaterial(0, quiet, box, &f);
  EXPECT_EQ(factory().getRecord(quiet), nullptr);
}

TEST_F(MtlExportTest, DoubleSidedIsDecidedPerMaterial) {
  overrideBrdf(MtlClassIDs::teskMaterial(), mtltest::twoSidedBrdf);
  HostMtl* twoSided = material(MtlClassIDs::teskMaterial(), u"Leaf");
  twoSided->SetRequirements(MTLREQ_2SIDE);
  HostMtl* plain = material(diffuseClass(), u"Plain");
  NodeUpdateFlags f = flagsWith(0);
  // The two-sided material has to come first. Its translator sets the global BrdfDoubleSidedFlag
  // to 1, while the plain one never touches it, so the 0 expected next proves that the entry
  // resets the flag for each material.
  EXPECT_EQ(param(exportMaterial(0, twoSided, nullptr, &f), "double_sided"), "int 1");
  EXPECT_EQ(param(exportMaterial(0, plain, nullptr, &f), "double_sided"), "int 0");
}

TEST_F(MtlExportTest, NoBrdfGivesNoMaterial) {
  // The cast picks the overload without a node argument; a bare nullptr would fit both function
  // pointer types and not compile.
  overrideBrdf(Class_ID(0x255, 0), BrdfTranslatorFn(nullptr));
  HostMtl* unsupportedBrdf = material(Class_ID(0x255, 0), u"Switch");
  INode* box = node(u"Box");
  NodeUpdateFlags f = flagsWith(0);
  // A node is passed, yet the result is null and no wire colour steps in, nor is a warning logged,
  // unlike the unsupported classes above.
  EXPECT_EQ(exportMaterial(0, unsupportedBrdf, box, &f), nullptr);
  EXPECT_TRUE(progress.messages.empty());
  // The empty shell stays in the scene.
  EXPECT_STREQ(TUtils::pluginTypeName(factory().getPlugin("Switch@mtl_0")), "MtlSingleBRDF");
}

// A small wrapper that derives its name from the material plugin's and refers to that plugin
// through "brdf". When the wrapper already exists it is returned untouched, so the parameter is
// set once. The element argument is ignored.
TeskPlugin* wrapForElement(TeskPlugin* material, const char* name, ReferenceTarget*, NodeUpdateFlags* flags) {
  TUtils::CharString wrapperName(name);
  wrapperName.append("_visibility");
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(wrapperName.ptr(), "MtlSingleBRDF", existed,
                                                         MtlExportFlags::replace(flags), false, false);
  if (p && !existed) mtltest::addParam(p, new TUtils::DefPluginParam("brdf", material, nullptr, 0));
  return p;
}

TEST_F(MtlExportTest, InstalledIntoTheSceneExport) {
  HostMtl* selected = material(diffuseClass(), u"Selected");
  HostMtl* element = material(unknownClass(), u"element");  // stands for the render element
  // Two things are needed for a wrapper: an entry in this map and an installed function. The entry
  // is made first so that the next export shows it has no effect alone.
  visibilityElementMap()[selected] = element;
  NodeUpdateFlags f = flagsWith(0);
  EXPECT_EQ(name(exportMaterial(0, selected, nullptr, &f)), "Selected@mtl_0");  // no wrapper yet
  setMaterialVisibilityWrapper(wrapForElement);
  TeskPlugin* wrapped = exportMaterial(0, selected, nullptr, &f);
  EXPECT_EQ(name(wrapped), "Selected@mtl_0_visibility");
  EXPECT_EQ(param(wrapped, "brdf"), "plugin \"Selected@mtl_0\"");
  // A material that gives no plugin gives no wrapper either.
  HostMtl* odd = material(unknownClass(), u"Odd");
  visibilityElementMap()[odd] = element;
  // Odd still uses up number 1, hence the wrapper name looked up next and the 2 that BoxMtl gets
  // later.
  EXPECT_EQ(exportMaterial(0, odd, nullptr, &f), nullptr);
  EXPECT_EQ(factory().getPlugin("Odd@mtl_1_visibility"), nullptr);

  // The node export's hook: the caller's record is left alone, the result registered.
  INode* box = node(u"Box");
  const NodeUpdateFlags nodeFlags = flagsWith(MtlExportFlags::kRegister);
  HostMtl* boxMtl = material(diffuseClass(), u"BoxMtl");
  // The hook was set by the fixture's set-up. It takes the flags as const, so the register bit
  // cannot be cleared in the caller's record and the same record serves the second call.
  TeskPlugin* viaHook = NodeTranslators::material(0, boxMtl, box, &nodeFlags);
  EXPECT_EQ(name(viaHook), "BoxMtl@mtl_2");
  ASSERT_NE(factory().getRecord(boxMtl), nullptr);
  EXPECT_EQ(factory().getRecord(boxMtl)->plugin, viaHook);
  EXPECT_EQ(name(NodeTranslators::material(0, nullptr, box, &nodeFlags)), wireName("Box", box));

  endSceneExport();
  EXPECT_TRUE(visibilityElementMap().empty());
  EXPECT_TRUE(materialNameMap().empty());
}

TEST_F(MtlExportTest, NodePluginTakesTheMaterialOfItsNode) {
  GetCOREInterface()->SetRendHidden(FALSE);
  GetCOREInterface()->SetTime(0, FALSE);
  HostMtl* steel = material(diffuseClass(), u"Steel");
  TriObject* mesh = new TriObject();
  mesh->mesh.setNumVerts(3);
  // The corners are (0,0,0), (1,1,0) and (2,0,0), a single triangle with a real area.
  for (int i = 0; i < 3; i++) mesh->mesh.setVert(i, float(i), float(i % 2), 0.0f);
  mesh->mesh.setNumFaces(1);
  mesh->mesh.faces[0].setVerts(0, 1, 2);
  INode* box = node(u"Box");
  box->SetObjectRef(mesh);
  box->SetMtl(steel);
  NodeUpdateFlags f = flagsWith(0);
  // The material is reached only through the node here, so this covers the whole chain from node
  // plugin to shell to BRDF.
  TeskPlugin* nodePlugin = exportNode(box, nullptr, nullptr, &f, nullptr);
  EXPECT_EQ(param(nodePlugin, "material"), "plugin \"Steel@mtl_0\"");
  EXPECT_EQ(param(factory().getPlugin("Steel@mtl_0"), "brdf"), "plugin \"Steel@mtl_brdf_0\"");
  ASSERT_NE(factory().getRecord(steel), nullptr);  // the node export asks for registration
  EXPECT_EQ(factory().getRecord(steel)->category, 6);
  // The counts and the cache are global, so they are emptied before the mesh is deleted and
  // nothing kept for it is carried into another test.
  geometryUseCounts().clear();
  geometryCache().clear();
  mesh->DeleteMe();
}

}  // namespace
