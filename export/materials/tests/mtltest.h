// Fixture of the material export tests: the scene export fixture with the material export
// installed, a recording warning sink, host materials the fixture deletes, and small
// translators of their own for the classes the tests dispatch (each test's registrations
// are undone afterwards, so the real translators stay as they were).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlexport.h"
#include "export/scene/node_export.h"
#include "plugins/tests/golden.h"
#include "export/scene/tests/exporttest.h"
#include "export/textures/texexport.h"
#include "foundation/progress.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/hostobject.h"
#include "plugins/listparams.h"

namespace mtltest {

using TUtils::TeskPlugin;

// A warning sink that keeps every message with its level.
class RecordingProgress : public TUtils::NullProgressCallback {
 public:
  struct Message {
    int level;
    std::string text;
  };
  void logMessage(int, int level, const char* format, ...) override {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    messages.push_back({level, text});
  }
  std::vector<Message> messages;
};

// A host material whose validity the test chooses.
class TimedMtl : public HostMtl {
 public:
  using HostMtl::HostMtl;
  Interval Validity(TimeValue) override { return valid; }
  Interval valid = FOREVER;
};

// Classes the tests translate with their own translators.
inline Class_ID diffuseClass() { return Class_ID(0x38312c74, 0x47280883); }  // a shell class
inline Class_ID unknownClass() { return Class_ID(0x1234, 0x5678); }

// Calls of the test translators, in order: "<kind> <plugin name>".
inline std::vector<std::string>& translatorCalls() {
  static std::vector<std::string> calls;
  return calls;
}

inline void addParam(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) {
  plugin->setParameter(ParamRegistry::add(param));
}

// A "BRDFDiffuse" of the material's diffuse colour, set once per plugin.
inline TeskPlugin* diffuseBrdf(TimeValue, Mtl* mtl, const char* name, NodeUpdateFlags* flags) {
  translatorCalls().push_back(std::string("brdf ") + name);
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(name, "BRDFDiffuse", existed, MtlExportFlags::replace(flags),
                                                         false, false);
  Color c = mtl->GetDiffuse();
  if (p && !existed) addParam(p, new TUtils::DefColorParam("color", TUtils::Color(c.r, c.g, c.b), 0));
  return p;
}

// The same, reporting the material's two-sided requirement as the renderer's material does.
inline TeskPlugin* twoSidedBrdf(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags) {
  BrdfDoubleSidedFlag = (mtl->Requirements(-1) & MTLREQ_2SIDE) ? 1 : 0;
  return diffuseBrdf(t, mtl, name, flags);
}

// A "MtlMulti" listing the material plugins of the sub-materials, exported without a node.
inline TeskPlugin* multiMaterial(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags) {
  translatorCalls().push_back(std::string("multi ") + name);
  std::vector<TeskPlugin*> subs;
  for (int i = 0; i < mtl->NumSubMtls(); i++) {
    NodeUpdateFlags copy = *flags;
    subs.push_back(exportMaterial(t, mtl->GetSubMtl(i), nullptr, &copy));
  }
  bool existed = false;
  TeskPlugin* p =
      PluginManagerUtils::global().newPlugin(name, "MtlMulti", existed, MtlExportFlags::replace(flags), false, false);
  if (p && !existed) {
    auto* list = new TUtils::DefPluginListParam("mtls_list", 0);
    for (size_t i = 0; i < subs.size(); i++) list->setObject(subs[i], int(i), 0.0);
    addParam(p, list);
  }
  return p;
}

class MtlTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    installMaterialExport();
    setSessionProgressCallback(&progress);
    translatorCalls().clear();
    overrideBrdf(diffuseClass(), diffuseBrdf);
  }
  void TearDown() override {
    for (auto it = savedBrdf_.rbegin(); it != savedBrdf_.rend(); ++it) {
      if (it->withNode)
        registerBrdfTranslator(it->cid, it->withNode);
      else
        registerBrdfTranslator(it->cid, it->plain);
    }
    for (auto it = savedMtl_.rbegin(); it != savedMtl_.rend(); ++it) registerMaterialTranslator(it->first, it->second);
    setSessionProgressCallback(nullptr);
    setMaterialVisibilityWrapper(nullptr);
    NodeTranslators::material = exportWireColorMtl;
    BrdfDoubleSidedFlag = 0;
    // Materials in the order made: a material is made after those it refers to, so each
    // deletion only clears slots of materials still to come. No node holds one.
    for (Mtl* m : mtls_) m->DeleteMe();
    ExportTest::TearDown();  // ends the export session: the name tables empty
  }

  // Registers a test translator for cid for this test only.
  void overrideBrdf(const Class_ID& cid, BrdfTranslatorFn fn) {
    savedBrdf_.push_back({cid, findBrdfTranslator(cid), findBrdfNodeTranslator(cid)});
    registerBrdfTranslator(cid, fn);
  }
  void overrideBrdf(const Class_ID& cid, BrdfNodeTranslatorFn fn) {
    savedBrdf_.push_back({cid, findBrdfTranslator(cid), findBrdfNodeTranslator(cid)});
    registerBrdfTranslator(cid, fn);
  }
  void overrideMaterial(const Class_ID& cid, MaterialTranslatorFn fn) {
    savedMtl_.push_back({cid, findMaterialTranslator(cid)});
    registerMaterialTranslator(cid, fn);
  }

  template <class M = HostMtl>
  M* material(const Class_ID& cid, const char16_t* name, const char16_t* className = u"Test Material") {
    M* m = new M(cid, className);
    m->SetName(MSTR(name));
    mtls_.push_back(m);
    return m;
  }

  // A record of a full export with the given node bits.
  static NodeUpdateFlags flagsWith(uint8_t nodeFlags, uint8_t partFlags = 3) {
    NodeUpdateFlags f;
    f.setFullExport();
    f.nodeFlags = nodeFlags;
    f.partFlags = partFlags;
    return f;
  }

  // A plugin's scene name ("<none>" for null) and one parameter's value as in the dump.
  std::string name(TeskPlugin* p) const {
    const char* n = p ? factory().getSceneName(p) : nullptr;
    return n ? n : "<none>";
  }
  std::string param(TeskPlugin* p, const char* paramName) const {
    TUtils::TeskPluginParameter* v = p ? p->getParam(paramName) : nullptr;
    return v ? TUtils::formatParamValue(v, factory()) : "<unset>";
  }

  std::string dump() { return TUtils::dumpPluginScene(factory()); }
  // The dump with the handles of nodes written as "#1", "#2"... in the order given: host
  // handles run on over the whole test program.
  std::string dump(const std::vector<INode*>& nodes) {
    std::string text = dump();
    for (size_t i = 0; i < nodes.size(); i++) {
      std::string from = "wirecolor_" + std::to_string(nodes[i]->GetHandle()) + "\"";
      std::string to = "wirecolor_#" + std::to_string(i + 1) + "\"";
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }
  static std::string wireName(const char* nodeName, INode* node) {
    return std::string(nodeName) + "@mtl_wirecolor_" + std::to_string(node->GetHandle());
  }

  static void expectGolden(const std::string& text, const std::string& file) { golden::expectText(text, file); }

  std::vector<std::string> warnings() const {
    std::vector<std::string> texts;
    for (const RecordingProgress::Message& m : progress.messages) {
      EXPECT_EQ(m.level, TUtils::kLevelWarning) << m.text;
      texts.push_back(m.text);
    }
    return texts;
  }

  RecordingProgress progress;

 private:
  struct SavedBrdf {
    Class_ID cid;
    BrdfTranslatorFn plain;
    BrdfNodeTranslatorFn withNode;
  };
  std::vector<SavedBrdf> savedBrdf_;
  std::vector<std::pair<Class_ID, MaterialTranslatorFn>> savedMtl_;
  std::vector<Mtl*> mtls_;
};

}  // namespace mtltest
