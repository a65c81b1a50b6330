// The generic list over host values: the walk of names and values with the list cursor,
// the readings of each host type, the host's exception for a bad table index, and clones.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "plugins/genericlistparam.h"

using namespace TUtils;

namespace {

// Exercises a list parameter that holds named host values and presents them as one flat sequence
// of alternating names and values. Reads act on the level chosen by a cursor: pushListIndex enters
// an element, popListIndex leaves it, and the two have to be balanced for later root indices to
// mean what they say. The tests cover the type and count reported at each level, the conversion
// and lifetime of texts, tables that throw on a bad index, replacement of textures, and clones
// with their own cursor.
class Texture : public PluginBase {};

FPValue floatValue(float f) {
  FPValue v;
  v.LoadFloat(f);
  return v;
}

FPValue point3Value(float x, float y, float z) {
  FPValue v;
  v.LoadPoint3(Point3(x, y, z));
  return v;
}

// The local tab is gone once this returns, so the tests rely on the value holding its own copy.
// With asBool the same integers are read back as booleans.
FPValue intTabValue(std::initializer_list<int> items, bool asBool = false) {
  Tab<int> tab;
  for (int i : items) tab.Append(1, &i);
  FPValue v;
  v.LoadIntTab(tab, asBool);
  return v;
}

// The two entries of the reading example: scale 2.5 and tint (1, 0.5, 0).
void addScaleAndTint(DefGenericListParam& p) {
  // Entry k takes root index 2k for its name and 2k + 1 for its value, so scale sits at 0 and 1,
  // and tint at 2 and 3.
  p.addValue("scale", floatValue(2.5f));
  p.addValue("tint", point3Value(1.0f, 0.5f, 0.0f));
}

}  // namespace

TEST(GenericList, WalksNamesAndValues) {
  DefGenericListParam p("input_parameters");
  EXPECT_EQ(p.getCount(0.0), 0);
  // Index -1 asks for the type of the current level itself rather than of an element in it.
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  addScaleAndTint(p);
  EXPECT_EQ(p.getCount(0.0), 4);
  EXPECT_EQ(p.getType(0, 0.0), kParamString);
  EXPECT_STREQ(p.getString(0, 0.0), "scale");
  EXPECT_STREQ(p.getString(2, 0.0), "tint");
  EXPECT_EQ(p.getType(1, 0.0), kParamFloat);
  EXPECT_EQ(p.getFloat(1, 0.0), 2.5f);
  EXPECT_EQ(p.getDouble(1, 0.0), 2.5);
  EXPECT_EQ(p.getType(3, 0.0), kParamList);
  EXPECT_EQ(p.getType(5, 0.0), kParamNone);  // past the last entry
  EXPECT_EQ(p.getString(1, 0.0), nullptr);   // a float value has no text

  // The return value is the depth after the call. The root counts as 1, so entering tint gives 2.
  EXPECT_EQ(p.pushListIndex(3), 2);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  EXPECT_EQ(p.getType(0, 0.0), kParamFloat);
  EXPECT_EQ(p.getFloat(0, 0.0), 1.0f);
  EXPECT_EQ(p.getFloat(1, 0.0), 0.5f);
  EXPECT_EQ(p.getFloat(2, 0.0), 0.0f);
  EXPECT_EQ(p.getFloat(3, 0.0), 0.0f);  // past the components: nothing read
  EXPECT_EQ(p.getFloat(-1, 0.0), 0.0f);
  EXPECT_EQ(p.getColor(1, 0.0), TUtils::Color(0.5f, 0.5f, 0.5f));  // through the float reading
  // A three-component value is offered as a list of floats only; asking for a vector gives the
  // default one.
  EXPECT_EQ(p.getVector(0, 0.0), TUtils::Vector());
  // A component level inside the value.
  EXPECT_EQ(p.pushListIndex(1), 3);
  // A count of -1 means the level is a single value, as opposed to 0 for an empty list.
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getType(-1, 0.0), kParamFloat);
  EXPECT_EQ(p.getFloat(1, 0.0), 0.5f);
  // The refused push leaves the cursor where it was, so it must not be matched by a pop. The two
  // pops below undo the two pushes that succeeded.
  EXPECT_EQ(p.pushListIndex(0), 3);  // a fourth level is refused
  EXPECT_EQ(p.getFloat(1, 0.0), 0.5f);
  EXPECT_EQ(p.popListIndex(), 2);
  EXPECT_EQ(p.popListIndex(), 1);
  EXPECT_EQ(p.popListIndex(), 1);  // the root stays
  EXPECT_EQ(p.getCount(0.0), 4);

  // A single value and a name read as single values.
  EXPECT_EQ(p.pushListIndex(1), 2);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getType(-1, 0.0), kParamFloat);
  // Once inside a single value, index 0 reads the value itself, not the first element of the root.
  EXPECT_EQ(p.getFloat(0, 0.0), 2.5f);
  p.popListIndex();
  EXPECT_EQ(p.pushListIndex(2), 2);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getType(-1, 0.0), kParamString);
  p.popListIndex();
}

TEST(GenericList, HostTypesReadAsTheirParameterTypes) {
  static const MCHAR kWide[] = u"gr\u00fc\u00df";
  MSTR tstr(u"\u65e5\u672c");
  Tab<int> tab;
  FPValue str, ts, texmap, rgba, frgba, point4, point2, b, i, unlisted, matrix;
  str.LoadString(kWide);
  ts.type = TYPE_TSTR;  // a host TSTR pointer, copied by the list
  ts.tstr = &tstr;
  Texture tex;
  texmap.LoadObject(TYPE_TEXMAP, &tex);
  rgba.LoadColor(::Color(0.1f, 0.2f, 0.3f));
  frgba.LoadAColor(::AColor(0.1f, 0.2f, 0.3f, 0.4f));
  point4.LoadPoint4(Point4(1, 2, 3, 4));
  point2.LoadPoint2(Point2(5, 6));
  b.LoadBool(true);
  i.LoadInt(-7);
  // Doubles and matrices have no reading in this list: they are kept as entries, so later indices
  // do not shift, but report kParamNone and read as 0.
  unlisted.LoadDouble(1.5);
  matrix.type = TYPE_MATRIX3;
  matrix.ptr = nullptr;
  struct Case {
    const char* name;
    const FPValue* value;
    TeskParameterType rootType;  // at the root, odd element
    int count;                   // after entering the value
    TeskParameterType levelType;
  } cases[] = {
      {"str", &str, kParamString, -1, kParamString},
      {"tstr", &ts, kParamString, -1, kParamString},
      {"map", &texmap, kParamPlugin, -1, kParamPlugin},
      {"rgba", &rgba, kParamList, 3, kParamList},
      {"frgba", &frgba, kParamList, 4, kParamList},
      {"p4", &point4, kParamList, 4, kParamList},
      {"p2", &point2, kParamList, 2, kParamList},
      {"b", &b, kParamBool, -1, kParamBool},
      {"i", &i, kParamInt, -1, kParamInt},
      {"dbl", &unlisted, kParamNone, -1, kParamNone},
      {"m3", &matrix, kParamNone, -1, kParamNone},
  };
  DefGenericListParam p("input_parameters");
  for (const Case& c : cases) p.addValue(c.name, *c.value);
  // addValue has already copied the text, which is why index 3 can still be read further down.
  ts.type = TYPE_VOID;  // the source no longer refers to tstr
  for (int k = 0; k < int(sizeof cases / sizeof cases[0]); k++) {
    const Case& c = cases[k];
    // Case k is addressed by its position in the table above. For example frgba is case 4, with
    // its name at 8 and its value at 9, and the fixed indices after the loop follow the same rule.
    // Inserting a case in the middle would shift them.
    EXPECT_EQ(p.getType(2 * k + 1, 0.0), c.rootType) << c.name;
    EXPECT_STREQ(p.getString(2 * k, 0.0), c.name);
    p.pushListIndex(2 * k + 1);
    EXPECT_EQ(p.getCount(0.0), c.count) << c.name;
    EXPECT_EQ(p.getType(-1, 0.0), c.levelType) << c.name;
    p.popListIndex();
  }
  // Host text is UTF-16 and is returned as UTF-8, so each of the two non-ASCII letters becomes two
  // bytes.
  EXPECT_STREQ(p.getString(1, 0.0), "gr\xc3\xbc\xc3\x9f");
  EXPECT_STREQ(p.getString(3, 0.0), "\xe6\x97\xa5\xe6\x9c\xac");
  // Starts as a non-null marker so that the check below proves getObject overwrote it with null.
  const char* out = "unset";
  EXPECT_EQ(p.getObject(5, 0.0, &out), &tex);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.getObject(1, 0.0, nullptr), nullptr);  // a string is no plugin
  EXPECT_EQ(p.getFloat(7, 0.0), 0.0f);               // rgba read at the root: it has no component 7
  p.pushListIndex(9);                                // frgba
  EXPECT_EQ(p.getFloat(3, 0.0), 0.4f);
  p.popListIndex();
  p.pushListIndex(13);  // point2
  EXPECT_EQ(p.getFloat(1, 0.0), 6.0f);
  EXPECT_EQ(p.getFloat(2, 0.0), 0.0f);
  p.popListIndex();
  EXPECT_TRUE(p.getBool(15, 0.0));
  EXPECT_EQ(p.getInt(17, 0.0), -7);
  EXPECT_EQ(p.getFloat(17, 0.0), 0.0f);  // ints are not floats here
  EXPECT_EQ(p.getInt(19, 0.0), 0);
  EXPECT_EQ(p.getFloat(19, 0.0), 0.0f);
}

TEST(GenericList, StringTextIsConvertedOnceAndStaysValid) {
  FPValue v;
  v.LoadString(u"a\u00e9");
  DefGenericListParam p("uniforms");
  p.addValue("label", v);
  const char* first = p.getString(1, 0.0);
  ASSERT_STREQ(first, "a\xc3\xa9");
  // Compares pointers, not text: a second read must return the buffer converted the first time,
  // because callers may still hold it.
  EXPECT_EQ(p.getString(1, 0.0), first);
  p.pushListIndex(1);
  EXPECT_EQ(p.getString(0, 0.0), first);  // inside the value, whatever the index
  p.popListIndex();
  FPValue empty;
  empty.LoadString(u"");
  FPValue none;
  none.LoadString(nullptr);
  p.addValue("empty", empty);
  p.addValue(nullptr, none);
  // An empty text and a null text stay distinct. The three entries fill indices 0 to 5, so -1 and
  // 6 fall outside and give null.
  EXPECT_STREQ(p.getString(3, 0.0), "");
  EXPECT_EQ(p.getString(5, 0.0), nullptr);
  EXPECT_EQ(p.getString(4, 0.0), nullptr);  // a null name
  EXPECT_EQ(p.getString(-1, 0.0), nullptr);
  EXPECT_EQ(p.getString(6, 0.0), nullptr);
}

TEST(GenericList, TableValuesAndTheHostException) {
  DefGenericListParam p("input_parameters");
  p.addValue("ids", intTabValue({4, 5}));
  p.addValue("flags", intTabValue({1, 0, 1}, true));
  p.addValue("none", intTabValue({}));
  FPValue missing;
  missing.type = TYPE_INT_TAB_BV;  // without a Tab
  missing.i_tab = nullptr;
  p.addValue("missing", missing);
  EXPECT_EQ(p.getType(1, 0.0), kParamList);
  // At the root an empty table reports its element type, yet once entered it counts 0 elements
  // rather than -1. Code that decides by the root type alone would take it for a single integer.
  EXPECT_EQ(p.getType(5, 0.0), kParamInt);  // an empty table is not a list
  p.pushListIndex(1);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getType(0, 0.0), kParamInt);
  EXPECT_EQ(p.getInt(1, 0.0), 5);
  // Caught by hand because the message is compared too; EXPECT_THROW checks only the type. Index 2
  // is one past the two ids. This differs from the point and colour values, where a component out
  // of range quietly reads 0.
  try {
    p.getInt(2, 0.0);
    ADD_FAILURE() << "no exception";
  } catch (const MaxSDK::Util::OutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Invalid index passed into a Max SDK Tab::operator[]");
  }
  EXPECT_THROW(p.getInt(-1, 0.0), MaxSDK::Util::OutOfRangeException);
  p.popListIndex();
  p.pushListIndex(3);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  EXPECT_EQ(p.getType(0, 0.0), kParamBool);
  EXPECT_TRUE(p.getBool(2, 0.0));
  EXPECT_FALSE(p.getBool(1, 0.0));
  p.popListIndex();
  p.pushListIndex(5);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_THROW(p.getInt(0, 0.0), MaxSDK::Util::OutOfRangeException);
  p.popListIndex();
  // The value without a table behaves like the empty one: no elements, and an exception for any
  // read instead of a null access.
  p.pushListIndex(7);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_THROW(p.getInt(0, 0.0), MaxSDK::Util::OutOfRangeException);
  p.popListIndex();
}

TEST(GenericList, SetObjectReplacesTexturesOnly) {
  // Declared before the list so that they outlive it. They live on the stack, so the list may only
  // refer to them, not delete them.
  Texture a, b;
  FPValue map;
  map.LoadObject(TYPE_TEXMAP, &a);
  DefGenericListParam p("input_parameters");
  p.addValue("scale", floatValue(1.0f));
  p.addValue("map", map);
  TeskSettableParamInterface* s = queryInterface<TeskSettableParamInterface>(&p);
  ASSERT_NE(s, nullptr);
  s->setObject(&b, 1, 0.0);  // a float: unchanged
  EXPECT_EQ(p.getFloat(1, 0.0), 1.0f);
  s->setObject(&b, 3, 0.0);
  EXPECT_EQ(p.getObject(3, 0.0, nullptr), &b);
  s->setObject(&a, 99, 0.0);  // no entry: nothing
  // Of the setters tried here only the plain setObject on a texture value has an effect. This
  // call, setFloat and setCount are ignored, so index 3 still holds b, the scale is still 1 and
  // the count stays 4.
  s->setObjectWithOutput(&a, "out", 3, 0.0);
  s->setFloat(3.0f, 1, 0.0);
  s->setCount(0, 0.0);
  EXPECT_EQ(p.getObject(3, 0.0, nullptr), &b);
  EXPECT_EQ(p.getFloat(1, 0.0), 1.0f);
  EXPECT_EQ(p.getCount(0.0), 4);
  EXPECT_TRUE(p.getIntList(0.0).isNull());
  EXPECT_TRUE(p.getColorList(0.0).isNull());
}

TEST(GenericList, CloneReadsLikeItsSourceFromTheRoot) {
  // Held by pointer so that the source can be destroyed while its clone is still being read.
  auto p = std::make_unique<DefGenericListParam>("input_parameters");
  addScaleAndTint(*p);
  FPValue s;
  s.LoadString(u"text");
  p->addValue("label", s);
  const char* text = p->getString(5, 0.0);
  // Leaves the source inside tint, with 3 components, so that a clone that copied the cursor would
  // report 3 instead of 6.
  p->pushListIndex(3);
  TeskCloneableParamInterface* c = queryInterface<TeskCloneableParamInterface>(p.get());
  ASSERT_NE(c, nullptr);
  std::unique_ptr<DefGenericListParam> copy(dynamic_cast<DefGenericListParam*>(c->clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getName(), p->getName());
  EXPECT_EQ(copy->getCount(0.0), 6);  // at the root, whatever the source's cursor
  EXPECT_EQ(p->getCount(0.0), 3);
  EXPECT_STREQ(copy->getString(4, 0.0), "label");
  // The clone takes over the same converted buffer, and that buffer must survive the source, since
  // index 5 is read again after the reset.
  EXPECT_EQ(copy->getString(5, 0.0), text);  // the converted text is shared
  EXPECT_EQ(copy->getFloat(1, 0.0), 2.5f);
  // Values are deep copies: they outlive the source.
  p.reset();
  copy->pushListIndex(3);
  EXPECT_EQ(copy->getFloat(0, 0.0), 1.0f);
  EXPECT_EQ(copy->getFloat(1, 0.0), 0.5f);
  copy->popListIndex();
  EXPECT_STREQ(copy->getString(5, 0.0), "text");
  EXPECT_STREQ(copy->getString(0, 0.0), "scale");
}

TEST(GenericList, InterfacesAndName) {
  const char* name = "textures";
  DefGenericListParam p(name);
  EXPECT_EQ(p.getName(), name);
  EXPECT_NE(queryInterface<TeskSettableParamInterface>(&p), nullptr);
  EXPECT_NE(queryInterface<TextureInterface>(&p), nullptr);
  EXPECT_EQ(queryInterface<TeskSettableParamInterface>(&p)->getPlugin(), static_cast<PluginBase*>(&p));
  // Counts name and value pairs, so one added value gives 1 here, where getCount at the root would
  // give 2.
  EXPECT_EQ(p.entryCount(), 0);
  p.addValue("x", floatValue(1.0f));
  EXPECT_EQ(p.entryCount(), 1);
}
