// The dispatch rows of the map families: a map of each described class, sent through the
// dispatcher, makes a plugin of the type its row lists under the map's name.
#include <string>

#include "export/textures/tests/maptest.h"

namespace {

using maptest::MapTest;

TEST_F(MapTest, EachDescribedClassMakesTheTypeOfItsRow) {
  int rows = 0;
  for (const TexmapTableRow& row : texmapTableRows()) {
    const Class_ID cid(row.classA, row.classB);
    if (!FindDescribedMapClass(cid)) continue;
    rows++;
    SCOPED_TRACE(std::to_string(row.classA) + ", " + std::to_string(row.classB));
    EXPECT_NE(findTexmapTranslator(cid), nullptr);
    const std::u16string name = u"Row" + std::u16string(1, char16_t(u'A' + rows));
    DescribedMap* m = described(cid, name.c_str());
    // Give every map slot a texture, so that the maps that stand for another map's plugin
    // give one.
    for (int i = 0; i < m->NumSubTexmaps(); i++) m->SetSubTexmap(i, leaf(u"Sub"));
    TexExportContext ctx;
    ctx.texmap = m;
    ctx.flags = flags;
    TUtils::TeskPlugin* result = exportTexmapDispatch(&ctx);
    ASSERT_NE(result, nullptr);
    if (!row.pluginType) continue;
    bool found = false;
    for (const char* suffix : {"", "_normalmap", "_colop"})
      found = found || typeOf((std::string(ctx.pluginName) + suffix).c_str()) == row.pluginType;
    EXPECT_TRUE(found) << "no " << row.pluginType << " named after " << ctx.pluginName;
  }
  // The host's four maps and the renderer family's eleven.
  EXPECT_EQ(rows, 15);
  // The camera map was given no camera.
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("has no camera"), std::string::npos) << warnings()[0];
}

}  // namespace
