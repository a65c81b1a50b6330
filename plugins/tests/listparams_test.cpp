// Typed lists, plugin and string lists, and lists of lists: appending and replacing, exact
// growth, the list-index cursor, conversions, views and independent clones.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "plugins/listparams.h"

using namespace TUtils;

namespace {

// Null means the plugin does not offer the interface, and the tests rely on that answer in both
// directions.
template <class I>
I* iface(PluginBase* p) {
  return queryInterface<I>(p);
}

// The result is not checked here, so a test that chains a call on it depends on the parameter
// offering the settable interface.
TeskSettableParamInterface* settable(PluginBase* p) { return iface<TeskSettableParamInterface>(p); }

// The clone through the cloneable interface, owned by the caller.
template <class P>
std::unique_ptr<P> cloneOf(P& p) {
  // The expectation is a non-fatal one because gtest's fatal assertions can only be used in
  // functions that return void. A missing interface or a clone of another type therefore comes
  // back as an empty pointer, which the caller has to test before using it.
  TeskCloneableParamInterface* c = iface<TeskCloneableParamInterface>(&p);
  EXPECT_NE(c, nullptr);
  return std::unique_ptr<P>(c ? dynamic_cast<P*>(c->clone()) : nullptr);
}

// A plugin with nothing beyond its base. The tests only compare its address, to see which pointer
// a list holds.
class Dummy : public PluginBase {};

}  // namespace

// Index -1 appends, an index inside the list replaces, and an index past the end appends as well.
// The first append takes storage for 100 elements, the grow step. The two elements made by hand
// plus 99 from the loop give 101, one more than fits, so the capacity goes up by one further step
// to 200. The last element, at index 100, holds the loop's final value, 98.
TEST(ListParamsTyped, AppendReplaceAndCapacityByTheGrowStep) {
  DefIntListParam p("ids", 0);
  TeskSettableParamInterface* s = settable(&p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p.getCount(0.0), 0);
  s->setInt(5, -1, 0.0);
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getValues().capacity(), 100);
  s->setInt(7, 0, 0.0);
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getInt(0, 0.0), 7);
  s->setInt(9, 3, 0.0);  // beyond the end: appends
  ASSERT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getInt(1, 0.0), 9);
  for (int i = 0; i < 99; i++) s->setInt(i, -1, 0.0);
  EXPECT_EQ(p.getCount(0.0), 101);
  EXPECT_EQ(p.getValues().capacity(), 200);
  EXPECT_EQ(p.getInt(100, 0.0), 98);
}

// Unlike an append, setCount asks for exactly the capacity it needs: 1, then 3, with element 0
// kept across the growth. The reserve call sets the capacity and also drops the elements, so it
// has to come before the list is filled.
TEST(ListParamsTyped, SetCountIsExactAndReserveEmpties) {
  DefFloatListParam p("w", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setCount(1, 0.0);
  s->setFloat(1.5f, 0, 0.0);
  EXPECT_EQ(p.getValues().capacity(), 1);
  s->setCount(3, 0.0);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getValues().capacity(), 3);
  EXPECT_EQ(p.getFloat(0, 0.0), 1.5f);
  s->reserve(10, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getValues().capacity(), 10);
  s->setCount(2, 0.0);  // within the capacity: no new storage
  EXPECT_EQ(p.getValues().capacity(), 10);
  // The address is kept to show that the two refused calls do not reallocate. A reserve that ran
  // would also have emptied the list, so the count of 2 shows that the negative size was turned
  // away before anything was changed.
  float* before = p.getValues().data();
  s->setCount(-1, 0.0);  // a negative count changes nothing
  s->reserve(-5, 0.0);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getValues().data(), before);
}

// On a flat list the cursor is only a depth. Push answers 0 whatever the index, and while the
// depth is above zero getCount gives -1, the mark of a single value. Two pushes need two pops
// before the count of 2 is visible again.
TEST(ListParamsTyped, CursorMakesAnElementASingleValue) {
  DefVectorListParam p("v", 0);
  settable(&p)->setVector(Vector(1, 2, 3), -1, 0.0);
  settable(&p)->setVector(Vector(4, 5, 6), -1, 0.0);
  EXPECT_EQ(p.pushListIndex(1), 0);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getVector(1, 0.0), Vector(4, 5, 6));  // still read by element index
  EXPECT_EQ(p.pushListIndex(0), 0);
  p.popListIndex();
  EXPECT_EQ(p.getCount(0.0), -1);
  p.popListIndex();
  EXPECT_EQ(p.getCount(0.0), 2);
  p.popListIndex();  // unmatched: stays at the top level
  EXPECT_EQ(p.getCount(0.0), 2);
}

// Fractions are cut towards zero when the value is stored, so 2.9 becomes 2 and -2.9 becomes -2,
// where rounding down would give -3. Reading element 1 back as a float gives -2.0, because the
// fraction is already gone. The count of 4 after five setter calls shows that the colour was not
// appended.
TEST(ListParamsTyped, IntListConversionsAndSetters) {
  DefIntListParam p("i", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setFloat(2.9f, -1, 0.0);
  s->setDouble(-2.9, -1, 0.0);
  s->setBool(1, -1, 0.0);
  s->setInt(0, -1, 0.0);
  s->setColor(Color(1, 1, 1), -1, 0.0);  // not an int setter: ignored
  ASSERT_EQ(p.getCount(0.0), 4);
  EXPECT_EQ(p.getInt(0, 0.0), 2);
  EXPECT_EQ(p.getInt(1, 0.0), -2);
  EXPECT_EQ(p.getInt(2, 0.0), 1);
  EXPECT_TRUE(p.getBool(0, 0.0));
  EXPECT_FALSE(p.getBool(3, 0.0));
  EXPECT_EQ(p.getFloat(1, 0.0), -2.0f);
  EXPECT_EQ(p.getDouble(0, 0.0), 2.0);
  EXPECT_EQ(p.getType(0, 0.0), kParamInt);
  EXPECT_EQ(p.getColor(0, 0.0), Color());  // ints are not converted to colours
  // Outside the list the getters answer zero instead of reading past the storage.
  EXPECT_EQ(p.getInt(4, 0.0), 0);
  EXPECT_EQ(p.getInt(-1, 0.0), 0);
}

TEST(ListParamsTyped, FloatListConversions) {
  DefFloatListParam p("f", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setDouble(2.5, -1, 0.0);
  // Far below any useful magnitude yet not zero: getBool has to answer false for it, so the test
  // for truth uses a small threshold and not a plain comparison with zero.
  s->setFloat(5e-13f, -1, 0.0);
  s->setInt(-3, -1, 0.0);
  s->setFloat(-2.7f, -1, 0.0);
  s->setBool(1, -1, 0.0);
  EXPECT_EQ(p.getFloat(0, 0.0), 2.5f);
  EXPECT_EQ(p.getInt(0, 0.0), 2);
  EXPECT_EQ(p.getInt(3, 0.0), -2);
  EXPECT_FALSE(p.getBool(1, 0.0));
  EXPECT_TRUE(p.getBool(0, 0.0));
  // The expected value is the float -2.7f widened to double. The double literal -2.7 is a
  // different number and would not compare equal.
  EXPECT_EQ(p.getDouble(3, 0.0), static_cast<double>(-2.7f));
  EXPECT_EQ(p.getFloat(2, 0.0), -3.0f);
  EXPECT_EQ(p.getFloat(4, 0.0), 1.0f);
  EXPECT_EQ(p.getType(0, 0.0), kParamFloat);
  // The base conversion of a float type to colours.
  EXPECT_EQ(p.getColor(0, 0.0), Color(2.5f, 2.5f, 2.5f));
  EXPECT_EQ(p.getAColor(0, 0.0), AColor(2.5f, 2.5f, 2.5f, 1.0f));
}

// The list stores three components, so an alpha given to setAColor is lost and getAColor answers
// 1: the 0.5 written to element 1 reads back as 1.0. The two writes to index 0 replace the element
// and leave the count at 2.
TEST(ListParamsTyped, ColorListConversionsDropAlpha) {
  DefColorListParam p("c", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setColor(Color(0.2f, 0.4f, 0.6f), -1, 0.0);
  s->setAColor(AColor(0.1f, 0.2f, 0.3f, 0.5f), -1, 0.0);
  s->setAColor(AColor(1, 1, 1, 0), 0, 0.0);
  s->setColor(Color(0.2f, 0.4f, 0.6f), 0, 0.0);
  ASSERT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getAColor(0, 0.0), AColor(0.2f, 0.4f, 0.6f, 1.0f));
  EXPECT_EQ(p.getAColor(1, 0.0), AColor(0.1f, 0.2f, 0.3f, 1.0f));
  // The mean of 0.2, 0.4 and 0.6 is 0.4. The tolerance leaves room for float rounding.
  EXPECT_NEAR(p.getFloat(0, 0.0), 0.4f, 1e-6f);
  EXPECT_EQ(p.getType(0, 0.0), kParamColor);
  EXPECT_EQ(p.getVector(0, 0.0), Vector());
}

// A vector list takes vectors only. The float is not appended, which the count of 1 shows, and
// reading an element as a colour or a float gives the zero default instead of one of its
// components.
TEST(ListParamsTyped, VectorListDoesNotConvertToColours) {
  DefVectorListParam p("n", 0);
  settable(&p)->setVector(Vector(1, 2, 3), -1, 0.0);
  settable(&p)->setFloat(4.0f, -1, 0.0);  // ignored
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getColor(0, 0.0), Color());
  EXPECT_EQ(p.getFloat(0, 0.0), 0.0f);
  EXPECT_EQ(p.getType(0, 0.0), kParamVector);
}

TEST(ListParamsTyped, ListGettersAreViewsOfTheOwnStorage) {
  DefIntListParam ints("i", 0);
  DefFloatListParam floats("f", 0);
  DefColorListParam colors("c", 0);
  DefVectorListParam vectors("v", 0);
  for (int i = 0; i < 3; i++) {
    settable(&ints)->setInt(i, -1, 0.0);
    settable(&floats)->setFloat(float(i), -1, 0.0);
    settable(&colors)->setColor(Color(float(i)), -1, 0.0);
    settable(&vectors)->setVector(Vector(float(i)), -1, 0.0);
  }
  // A null counter means that the array holds no share in the storage. Such a view is good only
  // while the parameter keeps that storage, so it should be fetched again after a call that can
  // reallocate or empty the list. The write further down replaces an existing element, which
  // leaves the storage where it is.
  PtrArray<int> il = ints.getIntList(0.0);
  PtrArray<float> fl = floats.getFloatList(0.0);
  PtrArray<Color> cl = colors.getColorList(0.0);
  PtrArray<Vector> vl = vectors.getVectorList(0.0);
  EXPECT_EQ(il.data(), ints.getValues().data());
  EXPECT_EQ(fl.data(), floats.getValues().data());
  EXPECT_EQ(cl.data(), colors.getValues().data());
  EXPECT_EQ(vl.data(), vectors.getValues().data());
  EXPECT_EQ(il.counter(), nullptr);
  EXPECT_EQ(fl.counter(), nullptr);
  EXPECT_EQ(cl.counter(), nullptr);
  EXPECT_EQ(vl.counter(), nullptr);
  EXPECT_EQ(il.count(), 3);
  EXPECT_EQ(vl[2], Vector(2.0f));
  // A change through the parameter shows in the view: it is the same storage.
  settable(&ints)->setInt(42, 1, 0.0);
  EXPECT_EQ(il[1], 42);
  // The other list getters keep the empty default.
  EXPECT_TRUE(ints.getFloatList(0.0).isNull());
  EXPECT_EQ(floats.getIntList(0.0).count(), 0);
}

// The interfaces lead back to the same plugin object through getPlugin. The cast to PluginBase
// gives both sides of the comparison the same pointer type. A list with one element serves as an
// integer texture: intAt answers 6, the first element, even with a null argument. A matrix view is
// not offered, so that query gives null.
TEST(ListParamsTyped, InterfacesIncludeTextureViews) {
  DefIntListParam p("i", 0);
  EXPECT_NE(iface<TeskSettableParamInterface>(&p), nullptr);
  EXPECT_NE(iface<TeskCloneableParamInterface>(&p), nullptr);
  TextureIntInterface* tex = iface<TextureIntInterface>(&p);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->getPlugin(), static_cast<PluginBase*>(&p));
  EXPECT_EQ(settable(&p)->getPlugin(), static_cast<PluginBase*>(&p));
  settable(&p)->setInt(6, -1, 0.0);
  EXPECT_EQ(tex->intAt(nullptr), 6);
  EXPECT_EQ(iface<TextureMatrixInterface>(&p), nullptr);
}

// The 1 passed with the name marks it as owned, and the clone then gets its own copy of the text.
// With 0, as for the empty list at the end, both parameters point at the same characters.
TEST(ListParamsTyped, CloneHasExactStorageAndIsIndependent) {
  char name[] = "weights";
  DefFloatListParam p(name, 1);
  for (int i = 0; i < 5; i++) settable(&p)->setFloat(float(i), -1, 0.0);
  p.pushListIndex(0);
  std::unique_ptr<DefFloatListParam> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  // The clone is allocated for the 5 elements it holds, not for the 100 the source had reserved.
  // The grow step is still copied, so later appends to the clone grow by 100 as usual.
  EXPECT_EQ(c->getValues().capacity(), 5);
  EXPECT_EQ(c->getValues().growStep(), 100);
  EXPECT_EQ(c->getCount(0.0), -1);  // the cursor depth is copied
  // Source and clone have separate cursors after the copy, so the depth taken over from the push
  // has to be popped on both.
  c->popListIndex();
  p.popListIndex();
  EXPECT_EQ(c->getCount(0.0), 5);
  EXPECT_STREQ(c->getName(), "weights");
  EXPECT_NE(c->getName(), p.getName());  // an owned name is duplicated
  settable(c.get())->setFloat(9.0f, 2, 0.0);
  EXPECT_EQ(p.getFloat(2, 0.0), 2.0f);
  EXPECT_EQ(c->getFloat(2, 0.0), 9.0f);
  EXPECT_NE(c->getFloatList(0.0).data(), p.getFloatList(0.0).data());

  DefIntListParam empty("e", 0);
  std::unique_ptr<DefIntListParam> ce = cloneOf(empty);
  EXPECT_EQ(ce->getCount(0.0), 0);
  EXPECT_EQ(ce->getName(), empty.getName());  // a literal name is shared
}

// The list keeps plugins and output names in two arrays that must stay the same length. An entry
// set through setObject has a null name. Replacing entry 0 changes both halves, so the old name
// out_a cannot stay behind with the new plugin.
TEST(ListParamsPlugin, SetAppendAndOutputNames) {
  Dummy a, b, c;
  DefPluginListParam p("lights", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setObjectWithOutput(&a, "out_a", -1, 0.0);
  s->setObject(&b, -1, 0.0);
  s->setObjectWithOutput(&c, "out_c", 0, 0.0);  // replaces both entries
  ASSERT_EQ(p.getCount(0.0), 2);
  // The variable starts with a value that is not null to show that getObject writes it even when
  // there is nothing to report. A caller gets null, not its old value, for an entry without a name
  // and for an index outside the list.
  const char* out = "unset";
  EXPECT_EQ(p.getObject(0, 0.0, &out), &c);
  EXPECT_STREQ(out, "out_c");
  EXPECT_EQ(p.getObject(1, 0.0, &out), &b);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.getObject(1, 0.0, nullptr), &b);
  out = "unset";
  EXPECT_EQ(p.getObject(5, 0.0, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  out = "unset";
  EXPECT_EQ(p.getObject(-1, 0.0, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.getType(0, 0.0), kParamPlugin);
  EXPECT_EQ(p.getOutputNames().count(), p.getPlugins().count());
}

// A plugin list does not keep its entries when the count changes: going from 5 to 2 leaves two
// null entries, where a typed list would keep the first two. Callers have to set the count first
// and fill the entries afterwards. Both arrays grow to exactly 300, and reserve changes neither
// the count nor the capacity here.
TEST(ListParamsPlugin, SetCountNullsEveryEntryAndReserveDoesNothing) {
  Dummy a;
  DefPluginListParam p("l", 0);
  TeskSettableParamInterface* s = settable(&p);
  for (int i = 0; i < 5; i++) s->setObjectWithOutput(&a, "o", -1, 0.0);
  s->setCount(2, 0.0);
  ASSERT_EQ(p.getCount(0.0), 2);
  const char* out = "unset";
  EXPECT_EQ(p.getObject(0, 0.0, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.getObject(1, 0.0, nullptr), nullptr);
  s->setCount(300, 0.0);
  EXPECT_EQ(p.getPlugins().capacity(), 300);
  EXPECT_EQ(p.getOutputNames().capacity(), 300);
  EXPECT_EQ(p.getObject(299, 0.0, nullptr), nullptr);
  s->reserve(1000, 0.0);
  EXPECT_EQ(p.getCount(0.0), 300);
  EXPECT_EQ(p.getPlugins().capacity(), 300);
  p.pushListIndex(0);
  EXPECT_EQ(p.getCount(0.0), -1);
}

// Plugin lists offer no texture interface, unlike the typed lists. The clone has its own arrays,
// so replacing its entry leaves the source alone, but the pointers in them are the same.
TEST(ListParamsPlugin, NoTextureViewsAndIndependentClone) {
  Dummy a, b;
  DefPluginListParam p("l", 0);
  EXPECT_EQ(iface<TextureInterface>(&p), nullptr);
  EXPECT_EQ(iface<JxTexInterface>(&p), nullptr);
  EXPECT_NE(iface<TeskSettableParamInterface>(&p), nullptr);
  settable(&p)->setObjectWithOutput(&a, "x", -1, 0.0);
  std::unique_ptr<DefPluginListParam> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  const char* out = nullptr;
  EXPECT_EQ(c->getObject(0, 0.0, &out), &a);
  // Since only the pointer is copied, the characters of an output name have to outlive the source
  // and its clones.
  EXPECT_EQ(out, p.getOutputNames().data()[0]);  // name pointers are shared
  settable(c.get())->setObject(&b, 0, 0.0);
  EXPECT_EQ(p.getObject(0, 0.0, nullptr), &a);
  EXPECT_EQ(c->getObject(0, 0.0, nullptr), &b);
}

// String lists never append through setString: index -1, or an index equal to the count, is
// ignored. The elements have to be made with setCount, and each then starts as a null string.
// Reading past the end gives null too, so null alone does not tell a missing element from an unset
// one.
TEST(ListParamsString, ReplacesOnlyExistingElements) {
  DefStringListParam p("files", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setString("a", 0, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  s->setString("a", -1, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  s->setCount(1, 0.0);
  EXPECT_EQ(p.getString(0, 0.0), nullptr);  // a new element is the null string
  s->setString("a", 0, 0.0);
  EXPECT_STREQ(p.getString(0, 0.0), "a");
  s->setString("b", 1, 0.0);
  EXPECT_EQ(p.getCount(0.0), 1);
  // The argument points into the very buffer that is being replaced. The setter must not let go of
  // the old text before it has taken the new one, or it would read freed memory.
  s->setString(p.getString(0, 0.0), 0, 0.0);  // its own text
  EXPECT_STREQ(p.getString(0, 0.0), "a");
  s->setString(nullptr, 0, 0.0);
  EXPECT_EQ(p.getString(0, 0.0), nullptr);
  EXPECT_EQ(p.getString(7, 0.0), nullptr);
  EXPECT_EQ(p.getType(0, 0.0), kParamString);
}

TEST(ListParamsString, ExactGrowthKeepsSharedElements) {
  DefStringListParam p("s", 0);
  TeskSettableParamInterface* s = settable(&p);
  s->setCount(2, 0.0);
  s->setString("one", 0, 0.0);
  s->setString("two", 1, 0.0);
  // Comparing buffer addresses before and after the growth from 2 to 5 shows that the elements
  // move to the new array without their text being allocated again.
  CharStringBuf* buf = p.getStrings().data()[0].buffer();
  s->setCount(5, 0.0);
  EXPECT_EQ(p.getStrings().capacity(), 5);
  EXPECT_EQ(p.getStrings().data()[0].buffer(), buf);  // moved by reference, not copied
  EXPECT_EQ(p.getString(4, 0.0), nullptr);
  s->reserve(8, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getStrings().capacity(), 8);
}

// Cloning shares the text buffers by reference count, so one string held by both lists has a count
// of 2. Reading it through getString gives the source a buffer of its own, and the count there
// falls to 1 while the clone keeps the old buffer. Reading is therefore not free of side effects:
// getString can change which buffer an element uses.
TEST(ListParamsString, GetStringUnsharesAndCloneShares) {
  DefStringListParam p("s", 0);
  settable(&p)->setCount(1, 0.0);
  settable(&p)->setString("text", 0, 0.0);
  std::unique_ptr<DefStringListParam> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getStrings().data()[0].buffer(), p.getStrings().data()[0].buffer());
  EXPECT_EQ(p.getStrings().data()[0].buffer()->refcount, 2);
  const char* t = p.getString(0, 0.0);
  EXPECT_STREQ(t, "text");
  EXPECT_NE(t, c->getStrings().data()[0].ptr());  // the text handed out is not shared
  EXPECT_EQ(p.getStrings().data()[0].buffer()->refcount, 1);
  // With a count of 1 there is nothing to separate, so repeated reads give the same address.
  EXPECT_EQ(p.getString(0, 0.0), t);  // a sole owner keeps its buffer
  settable(c.get())->setString("other", 0, 0.0);
  EXPECT_STREQ(p.getString(0, 0.0), "text");
  EXPECT_STREQ(c->getString(0, 0.0), "other");
}

namespace {
// [[1, 2], [3]]
void fillOneTwoThree(DefListOfListIntParam& p) {
  // The outer table holds pointers to its sub-lists, and addList returns the pointer of the new,
  // empty one. Filling goes directly through it and leaves the cursor alone.
  DefListOfListIntParam::SubList* a = p.addList();
  a->append(1);
  a->append(2);
  p.addList()->append(3);
}
}  // namespace

// Push and pop answer 1 when the cursor ends up at depth 1, inside a sub-list, and 0 at the top or
// deeper. Index -1 asks getType about the place the cursor is at: a list at depths 0 and 1, an int
// at depth 2. Index 0 asks about an element, which is a list at the top and an int inside a
// sub-list.
TEST(ListParamsListOfLists, CursorWalkAndTypes) {
  DefListOfListIntParam p("frames");
  fillOneTwoThree(p);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getType(0, 0.0), kParamList);
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  EXPECT_EQ(p.getInt(0, 0.0), 0);  // no sub-list chosen
  EXPECT_TRUE(p.getIntList(0.0).isNull());
  EXPECT_EQ(p.pushListIndex(1), 1);
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getInt(0, 0.0), 3);
  EXPECT_EQ(p.getType(0, 0.0), kParamInt);
  EXPECT_EQ(p.getType(-1, 0.0), kParamList);
  EXPECT_EQ(p.pushListIndex(0), 0);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getType(-1, 0.0), kParamInt);
  EXPECT_EQ(p.getInt(0, 0.0), 3);  // deeper still reads the chosen sub-list
  EXPECT_EQ(p.popListIndex(), 1);
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.popListIndex(), 0);
  EXPECT_EQ(p.popListIndex(), 0);
  EXPECT_EQ(p.pushListIndex(0), 1);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getInt(1, 0.0), 2);
  EXPECT_EQ(p.getFloat(1, 0.0), 0.0f);  // the interface default
  PtrArray<int> view = p.getIntList(0.0);
  EXPECT_EQ(view.data(), p.getLists().data()[0]->data());
  EXPECT_EQ(view.counter(), nullptr);
  EXPECT_EQ(view.count(), 2);
}

// A null entry and an index past the end behave alike: the count is -1, reads give zero or an
// empty view, and writes are dropped. The final count of 3, two filled lists and the null one,
// shows that neither setter created or removed a sub-list.
TEST(ListParamsListOfLists, MissingOrNullSubListReadsAsNone) {
  DefListOfListIntParam p("l");
  fillOneTwoThree(p);
  p.getLists().append(nullptr);
  p.pushListIndex(2);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  EXPECT_TRUE(p.getIntList(0.0).isNull());
  p.popListIndex();
  p.pushListIndex(7);  // outside the list
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  settable(&p)->setInt(1, 0, 0.0);
  settable(&p)->setCount(4, 0.0);
  p.popListIndex();
  EXPECT_EQ(p.getCount(0.0), 3);
}

// The setters work on the sub-list chosen by the cursor and only for an index from 0 up to the
// count less one. Unlike a flat list, -1 does not append. Starting from [1, 2], the calls leave
// [4, 10]: the two writes of 11 are refused, and 4.9 is cut to 4.
TEST(ListParamsListOfLists, SettersOnlyAtDepthOneAndInRange) {
  DefListOfListIntParam p("l");
  fillOneTwoThree(p);
  TeskSettableParamInterface* s = settable(&p);
  ASSERT_NE(s, nullptr);
  s->setInt(50, 0, 0.0);  // depth 0: nothing
  p.pushListIndex(0);
  s->setInt(10, 1, 0.0);
  s->setInt(11, 2, 0.0);  // index equal to the count: no append
  s->setInt(11, -1, 0.0);
  s->setFloat(4.9f, 0, 0.0);
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getInt(0, 0.0), 4);
  EXPECT_EQ(p.getInt(1, 0.0), 10);
  s->setDouble(-7.5, 0, 0.0);
  EXPECT_EQ(p.getInt(0, 0.0), -7);
  s->setBool(1, 0, 0.0);
  EXPECT_EQ(p.getInt(0, 0.0), 1);
  p.pushListIndex(0);
  s->setInt(99, 0, 0.0);  // depth 2: nothing
  p.popListIndex();
  EXPECT_EQ(p.getInt(0, 0.0), 1);
}

// What setCount does depends on the depth. Inside a sub-list it resizes that list and keeps the
// elements that fit. At the top it throws away the old sub-lists, so the loop finds three empty
// ones where the first used to hold an element. Here reserve(1) leaves one element, whereas on a
// flat list it would leave none.
TEST(ListParamsListOfLists, SetCountAtEachDepth) {
  DefListOfListIntParam p("l");
  fillOneTwoThree(p);
  TeskSettableParamInterface* s = settable(&p);
  p.pushListIndex(0);
  s->setCount(5, 0.0);  // resizes the chosen sub-list, keeping its elements
  EXPECT_EQ(p.getCount(0.0), 5);
  EXPECT_EQ(p.getLists().data()[0]->capacity(), 5);
  EXPECT_EQ(p.getInt(1, 0.0), 2);
  s->reserve(1, 0.0);  // the same as setCount
  EXPECT_EQ(p.getCount(0.0), 1);
  p.pushListIndex(0);
  s->setCount(9, 0.0);  // deeper: nothing
  p.popListIndex();
  EXPECT_EQ(p.getCount(0.0), 1);
  p.popListIndex();
  s->setCount(3, 0.0);  // top level: three new empty sub-lists
  ASSERT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getLists().capacity(), 3);
  for (int i = 0; i < 3; i++) {
    p.pushListIndex(i);
    EXPECT_EQ(p.getCount(0.0), 0);
    p.popListIndex();
  }
  s->setCount(-2, 0.0);
  EXPECT_EQ(p.getCount(0.0), 3);
  // Unlike setting a count of 0, this is checked to give back the outer storage too, so the
  // capacity falls to 0.
  p.freeLists();
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getLists().capacity(), 0);
}

// The sub-lists are copied one by one, and a null entry stays null in the copy.
TEST(ListParamsListOfLists, CloneIsIndependent) {
  char name[] = "frames";
  DefListOfListIntParam p(name, 1);
  fillOneTwoThree(p);
  p.getLists().append(nullptr);
  p.pushListIndex(1);
  std::unique_ptr<DefListOfListIntParam> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getName(), "frames");
  EXPECT_NE(c->getName(), p.getName());
  EXPECT_EQ(c->getCount(0.0), 1);  // depth and current copied
  EXPECT_EQ(c->getInt(0, 0.0), 3);
  // The cursor was inside sub-list 1 when the clone was made. The clone's cursor has to refer to
  // its own copy of that list. If it still pointed at the source's, this write would change the 3
  // there to 30.
  settable(c.get())->setInt(30, 0, 0.0);
  EXPECT_EQ(p.getInt(0, 0.0), 3);
  EXPECT_EQ(c->getInt(0, 0.0), 30);
  c->popListIndex();
  ASSERT_EQ(c->getCount(0.0), 3);
  EXPECT_EQ(c->getLists().data()[2], nullptr);
  EXPECT_NE(c->getLists().data()[0], p.getLists().data()[0]);
  c->getLists().data()[0]->append(8);
  EXPECT_EQ(p.getLists().data()[0]->count(), 2);
}

// This variant stores plugins without output names: a name given to setObjectWithOutput is
// dropped, and getObject writes null for it. A null plugin counts as an element, so index 1 exists
// and can be replaced, while index 2 is refused.
TEST(ListParamsListOfLists, PluginVariant) {
  Dummy a, b;
  DefListOfListPluginParam p("links");
  DefListOfListPluginParam::SubList* l = p.addList();
  l->append(&a);
  l->append(nullptr);
  EXPECT_EQ(p.getType(0, 0.0), kParamList);
  EXPECT_EQ(p.getObject(0, 0.0, nullptr), nullptr);
  p.pushListIndex(0);
  EXPECT_EQ(p.getType(0, 0.0), kParamPlugin);
  const char* out = "unset";
  EXPECT_EQ(p.getObject(0, 0.0, &out), &a);
  EXPECT_EQ(out, nullptr);
  settable(&p)->setObjectWithOutput(&b, "ignored", 1, 0.0);
  settable(&p)->setObject(&b, 2, 0.0);  // no append
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getObject(1, 0.0, nullptr), &b);
  EXPECT_EQ(p.getObject(2, 0.0, nullptr), nullptr);
  std::unique_ptr<DefListOfListPluginParam> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getObject(1, 0.0, nullptr), &b);
  EXPECT_EQ(p.getName(), c->getName());
}

TEST(ListParamsListOfLists, InterfacesWithoutTextureViews) {
  DefListOfListIntParam p("l");
  TeskCloneableParamInterface* c = iface<TeskCloneableParamInterface>(&p);
  TeskSettableParamInterface* s = iface<TeskSettableParamInterface>(&p);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(c->getPlugin(), static_cast<PluginBase*>(&p));
  EXPECT_EQ(s->getPlugin(), static_cast<PluginBase*>(&p));
  EXPECT_EQ(iface<TextureInterface>(&p), nullptr);
  EXPECT_EQ(iface<TextureFloatInterface>(&p), nullptr);
  // Interfaces attached at run time are found too.
  DefIntListParam other("o", 0);
  // The query answers with exactly the pointer that was attached, which belongs to the other
  // parameter. Before this call the list of lists had no texture view to offer.
  p.addInterface(static_cast<TextureIntInterface*>(&other), 0);
  EXPECT_EQ(iface<TextureIntInterface>(&p), static_cast<TextureIntInterface*>(&other));
}

namespace {
// A list of plugin pointers on the typed base, as the transform lists of other
// parameters build on it.
class PluginPointerList : public DefListParamBaseTyped<PluginBase*> {
 public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  // The copy constructor gives the clone its own array. The plugin pointers in that array are the
  // same ones the source holds.
  TeskPluginParameter* clone() override { return new PluginPointerList(*this); }
};
}  // namespace

TEST(ListParamsTyped, PluginPointerBase) {
  Dummy a;
  PluginPointerList p("transforms", 0);
  TeskSettableParamInterface* s = settable(&p);
  ASSERT_NE(s, nullptr);
  s->setCount(2, 0.0);
  // The elements are written straight into the array because this base ignores setObject. Entry 1
  // is set to null so that the ignored call below can be told from one that took effect.
  p.getValues()[0] = &a;
  p.getValues()[1] = nullptr;
  EXPECT_EQ(p.getCount(0.0), 2);
  EXPECT_EQ(p.getValues().capacity(), 2);
  s->setObject(&a, 1, 0.0);  // the base has no element setters
  EXPECT_EQ(p.getValues()[1], nullptr);
  std::unique_ptr<PluginPointerList> c = cloneOf(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getValues()[0], &a);
  EXPECT_NE(c->getValues().data(), p.getValues().data());
  // Emptying the source after cloning shows that the clone's count of 2 does not depend on it.
  s->reserve(4, 0.0);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(c->getCount(0.0), 2);
}
