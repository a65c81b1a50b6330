// Constant parameters: getters and conversions of every plain type, setters through the
// settable interface, clones, names, texture views and interface lookup.
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/plainparams.h"

namespace {

using namespace TUtils;

// Nine different entries make a swapped row, a swapped column or a transposed copy show up in a
// comparison.
const Matrix kM(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));

// The result is a part of `p`, so it must not be used once the parameter is gone; it is null if
// `p` has no setters.
TeskSettableParamInterface* settable(TeskPluginParameter* p) { return queryInterface<TeskSettableParamInterface>(p); }

std::unique_ptr<TeskPluginParameter> cloneOf(TeskPluginParameter* p) {
  // A parameter that cannot be cloned gives an empty pointer, which callers test before use. A
  // clone belongs to the caller.
  auto* c = queryInterface<TeskCloneableParamInterface>(p);
  return std::unique_ptr<TeskPluginParameter>(c ? c->clone() : nullptr);
}

// What every getter answers for one parameter; index and time are ignored by all of them.
struct GetterCase {
  const char* what;
  // Each call makes a new object that the test owns; a case stores the recipe, not the parameter.
  std::function<TeskPluginParameter*()> make;
  TeskParameterType type;
  // From here on the fields are the answers expected of the getters, compared exactly and not
  // within a tolerance.
  int i;
  float f;
  double d;
  bool b;
  Vector v;
  Color c;
  AColor ac;
};

// Numbers convert to one another, and floats and doubles also spread over a colour with alpha 1.
// Colours answer the mean of r, g and b as a float but 0 as an int or double. Types without a
// conversion answer zero, false or a default value.
TEST(PlainParamsGetters, EveryTypeAnswersAndConverts) {
  // The plugin case captures this object by reference, so it has to be declared before the table
  // and outlive the parameters.
  PluginBase target;
  // A float or double is true from a magnitude of 1e-12 upwards: 1e-12 passes and 9.99e-13 does
  // not. A double too large for the target saturates as an int and becomes infinite as a float, so
  // 1e300 reads INT_MAX and infinity. The mean of a colour is its sum times 0.33333334f, written
  // that way here so the result matches to the last bit.
  const GetterCase cases[] = {
      {"int 7", [] { return new DefIntParam("p", 7, 0); }, kParamInt, 7, 7.0f, 7.0, true, {}, {}, {}},
      {"int 0", [] { return new DefIntParam("p", 0, 0); }, kParamInt, 0, 0.0f, 0.0, false, {}, {}, {}},
      {"int min",
       [] { return new DefIntParam("p", INT_MIN, 0); },
       kParamInt,
       INT_MIN,
       -2147483648.0f,
       -2147483648.0,
       true,
       {},
       {},
       {}},
      {"float -2.7",
       [] { return new DefFloatParam("p", -2.7f, 0); },
       kParamFloat,
       -2,
       -2.7f,
       double(-2.7f),
       true,
       {},
       Color(-2.7f, -2.7f, -2.7f),
       AColor(-2.7f, -2.7f, -2.7f, 1.0f)},
      {"float 1e-13",
       [] { return new DefFloatParam("p", 1e-13f, 0); },
       kParamFloat,
       0,
       1e-13f,
       double(1e-13f),
       false,
       {},
       Color(1e-13f, 1e-13f, 1e-13f),
       AColor(1e-13f, 1e-13f, 1e-13f, 1.0f)},
      {"float 1e-12",
       [] { return new DefFloatParam("p", 1e-12f, 0); },
       kParamFloat,
       0,
       1e-12f,
       double(1e-12f),
       true,
       {},
       Color(1e-12f, 1e-12f, 1e-12f),
       AColor(1e-12f, 1e-12f, 1e-12f, 1.0f)},
      {"double 1e-12",
       [] { return new DefDoubleParam("p", 1e-12, 0); },
       kParamDouble,
       0,
       1e-12f,
       1e-12,
       true,
       {},
       Color(1e-12f, 1e-12f, 1e-12f),
       AColor(1e-12f, 1e-12f, 1e-12f, 1.0f)},
      {"double 9.99e-13",
       [] { return new DefDoubleParam("p", 9.99e-13, 0); },
       kParamDouble,
       0,
       9.99e-13f,
       9.99e-13,
       false,
       {},
       Color(9.99e-13f, 9.99e-13f, 9.99e-13f),
       AColor(9.99e-13f, 9.99e-13f, 9.99e-13f, 1.0f)},
      {"double -3.99",
       [] { return new DefDoubleParam("p", -3.99, 0); },
       kParamDouble,
       -3,
       -3.99f,
       -3.99,
       true,
       {},
       Color(-3.99f, -3.99f, -3.99f),
       AColor(-3.99f, -3.99f, -3.99f, 1.0f)},
      {"double beyond int",
       [] { return new DefDoubleParam("p", 1e300, 0); },
       kParamDouble,
       INT_MAX,
       std::numeric_limits<float>::infinity(),
       1e300,
       true,
       {},
       Color(INFINITY, INFINITY, INFINITY),
       AColor(INFINITY, INFINITY, INFINITY, 1.0f)},
      // Vectors are not converted to colours or numbers.
      {"vector",
       [] { return new DefVectorParam("p", Vector(1, 2, 3), 0); },
       kParamVector,
       0,
       0.0f,
       0.0,
       false,
       Vector(1, 2, 3),
       {},
       {}},
      {"color",
       [] { return new DefColorParam("p", Color(0.25f, 0.5f, 0.75f), 0); },
       kParamColor,
       0,
       0.5f,
       0.0,
       false,
       {},
       Color(0.25f, 0.5f, 0.75f),
       AColor(0.25f, 0.5f, 0.75f, 1.0f)},
      {"acolor",
       [] { return new DefAColorParam("p", AColor(0.2f, 0.4f, 0.6f, 0.5f), 0); },
       kParamAColor,
       0,
       (0.2f + 0.4f + 0.6f) * 0.33333334f,
       0.0,
       false,
       {},
       Color(0.2f, 0.4f, 0.6f),
       AColor(0.2f, 0.4f, 0.6f, 0.5f)},
      {"matrix", [] { return new DefMatrixParam("p", kM, 0); }, kParamMatrix, 0, 0.0f, 0.0, false, {}, {}, {}},
      {"transform",
       [] { return new DefTransformParam("p", PreciseTransform(kM, PreciseVector(1, 2, 3)), 0); },
       kParamTransform,
       0,
       0.0f,
       0.0,
       false,
       {},
       {},
       {}},
      {"string", [] { return new DefStringParam("p", "text", 0); }, kParamString, 0, 0.0f, 0.0, false, {}, {}, {}},
      {"plugin",
       [&target] { return new DefPluginParam("p", &target, "out", 0); },
       kParamPlugin,
       0,
       0.0f,
       0.0,
       false,
       {},
       {},
       {}},
  };
  for (const GetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TeskPluginParameter> p(c.make());
    // The two rounds ask with index 0 at time 0 and index 3 at time 4.5; a constant must give the
    // same answers to both.
    for (int index : {0, 3}) {
      const double t = index * 1.5;
      EXPECT_EQ(p->getType(index, t), c.type);
      EXPECT_EQ(p->getInt(index, t), c.i);
      EXPECT_EQ(p->getFloat(index, t), c.f);
      EXPECT_EQ(p->getDouble(index, t), c.d);
      EXPECT_EQ(p->getBool(index, t), c.b);
      EXPECT_EQ(p->getVector(index, t), c.v);
      EXPECT_EQ(p->getColor(index, t), c.c);
      EXPECT_EQ(p->getAColor(index, t), c.ac);
      // A count of -1 says that the parameter is not a list, which differs from 0, an empty list.
      EXPECT_EQ(p->getCount(t), -1);
    }
    EXPECT_STREQ(p->getName(), "p");
    // A constant has no levels to enter, so the push is ignored and the depth stays 0; the list
    // getters then answer empty lists.
    EXPECT_EQ(p->pushListIndex(2), 0);
    EXPECT_EQ(p->getCount(0.0), -1);
    EXPECT_EQ(p->popListIndex(), 0);
    EXPECT_EQ(p->getIntList(0.0).data(), nullptr);
    EXPECT_EQ(p->getColorList(0.0).count(), 0);
    // Strings answer their text here and are checked in a test of their own below.
    if (c.type != kParamString) {
      EXPECT_EQ(p->getString(0, 0.0), nullptr);
    }
    if (c.type != kParamPlugin) {
      // A constant stands where a texture plugin is expected: the object is itself.
      const char* output = "unset";
      EXPECT_EQ(p->getObject(0, 0.0, &output), p.get());
      // The output started as "unset", so null shows that the getter wrote to it rather than
      // leaving it alone.
      EXPECT_EQ(output, nullptr);
    }
    // These two types convert into each other and are left out; the remaining ones must give the
    // default matrix and transform.
    if (c.type != kParamMatrix && c.type != kParamTransform) {
      EXPECT_EQ(p->getMatrix(0, 0.0), Matrix());
      EXPECT_EQ(p->getTransform(0, 0.0), PreciseTransform());
    }
  }
}

TEST(PlainParamsGetters, MatricesTransformsStringsAndPlugins) {
  DefMatrixParam m("m", kM, 0);
  EXPECT_EQ(m.getMatrix(0, 0.0), kM);
  // A matrix has no translation, so the transform made from it gets a zero offset.
  EXPECT_EQ(m.getTransform(0, 0.0), PreciseTransform(kM, PreciseVector()));

  // The offset needs double precision: floats near 1e10 lie 1024 apart, so the 0.25 would vanish
  // if the value passed through one.
  DefTransformParam t("t", PreciseTransform(kM, PreciseVector(1e10 + 0.25, -2, 3)), 0);
  EXPECT_EQ(t.getTransform(0, 0.0).offs, PreciseVector(1e10 + 0.25, -2, 3));
  EXPECT_EQ(t.getMatrix(0, 0.0), kM);

  DefStringParam s("s", "hello", 0);
  EXPECT_STREQ(s.getString(0, 0.0), "hello");
  // A null text stays null and does not turn into an empty string, so callers can tell the two
  // apart.
  DefStringParam none("s", nullptr, 0);
  EXPECT_EQ(none.getString(0, 0.0), nullptr);

  PluginBase target;
  DefPluginParam withOutput("p", &target, "alpha", 0);
  const char* output = nullptr;
  EXPECT_EQ(withOutput.getObject(0, 0.0, &output), &target);
  EXPECT_STREQ(output, "alpha");
  // A caller that does not care about the output may pass null for it.
  EXPECT_EQ(withOutput.getObject(0, 0.0, nullptr), &target);
  DefPluginParam defaultOutput("p", &target, nullptr, 0);
  output = "unset";
  EXPECT_EQ(defaultOutput.getObject(0, 0.0, &output), &target);
  EXPECT_EQ(output, nullptr);
  DefPluginParam empty("p", nullptr, nullptr, 0);
  // An empty plugin parameter answers null, unlike the other constants, which answer themselves.
  EXPECT_EQ(empty.getObject(0, 0.0, &output), nullptr);
}

// One setter call and the getter that shows its effect.
struct SetterCase {
  const char* what;
  std::function<TeskPluginParameter*()> make;
  // The setter runs through the interface, as a host of the parameter would call it, and the check
  // below reads the effect through the ordinary getters.
  std::function<void(TeskSettableParamInterface*)> set;
  std::function<void(TeskPluginParameter*)> check;
};

// A setter for a type the class does not take is silently ignored. The ones it takes convert: ints
// truncate and saturate, colours lose or gain alpha, and matrices and transforms drop or clear the
// offset.
TEST(PlainParamsSetters, EachClassTakesItsOwnTypesAndIgnoresOthers) {
  PluginBase a, b;
  // The int case narrows this to a float NaN, which has no integer value and must be stored as 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some inputs sit on a precision limit. 16777217 is 2^24 + 1, which a float cannot hold, so it
  // reads back as 16777216, while a double holds INT_MAX exactly. An offset of 0.1f widens to
  // double(0.1f), which is not the double 0.1. The setBool case passes index 5 and time 9 and is
  // read at index 0 and time 0, so both are ignored.
  const SetterCase cases[] = {
      {"int setFloat truncates", [] { return new DefIntParam("p", 7, 0); }, [](auto* s) { s->setFloat(2.9f, 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getInt(0, 0.0), 2); }},
      {"int setDouble truncates toward zero", [] { return new DefIntParam("p", 7, 0); },
       [](auto* s) { s->setDouble(-2.9, 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getInt(0, 0.0), -2); }},
      {"int setDouble saturates", [] { return new DefIntParam("p", 7, 0); },
       [](auto* s) { s->setDouble(-1e20, 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getInt(0, 0.0), INT_MIN); }},
      {"int setFloat of NaN", [] { return new DefIntParam("p", 7, 0); },
       [nan](auto* s) { s->setFloat(float(nan), 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getInt(0, 0.0), 0); }},
      {"int setBool", [] { return new DefIntParam("p", 7, 0); }, [](auto* s) { s->setBool(0, 5, 9.0); },
       [](auto* p) { EXPECT_FALSE(p->getBool(0, 0.0)); }},
      {"int ignores colours", [] { return new DefIntParam("p", 7, 0); },
       [](auto* s) {
         // Neither call may touch the 7: a colour is not averaged into an int and the text "9" is
         // not parsed.
         s->setColor(Color(1, 1, 1), 0, 0.0);
         s->setString("9", 0, 0.0);
       },
       [](auto* p) { EXPECT_EQ(p->getInt(0, 0.0), 7); }},
      {"float setDouble narrows", [] { return new DefFloatParam("p", 0, 0); },
       [](auto* s) { s->setDouble(0.1, 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getFloat(0, 0.0), 0.1f); }},
      {"float setInt", [] { return new DefFloatParam("p", 0, 0); }, [](auto* s) { s->setInt(16777217, 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getFloat(0, 0.0), 16777216.0f); }},
      {"float setBool", [] { return new DefFloatParam("p", 0, 0); }, [](auto* s) { s->setBool(1, 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getFloat(0, 0.0), 1.0f); }},
      {"double setFloat widens", [] { return new DefDoubleParam("p", 0, 0); },
       [](auto* s) { s->setFloat(0.1f, 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getDouble(0, 0.0), double(0.1f)); }},
      {"double setInt exact", [] { return new DefDoubleParam("p", 0, 0); }, [](auto* s) { s->setInt(INT_MAX, 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getDouble(0, 0.0), 2147483647.0); }},
      {"vector", [] { return new DefVectorParam("p", Vector(), 0); },
       [](auto* s) {
         s->setVector(Vector(4, 5, 6), 0, 0.0);
         // The foreign setter comes second, so that it would overwrite the vector if it were not
         // ignored.
         s->setColor(Color(1, 1, 1), 0, 0.0);
       },
       [](auto* p) { EXPECT_EQ(p->getVector(0, 0.0), Vector(4, 5, 6)); }},
      {"color setAColor drops alpha", [] { return new DefColorParam("p", Color(), 0); },
       [](auto* s) { s->setAColor(AColor(0.1f, 0.2f, 0.3f, 0.5f), 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getAColor(0, 0.0), AColor(0.1f, 0.2f, 0.3f, 1.0f)); }},
      {"color setColor", [] { return new DefColorParam("p", Color(), 0); },
       [](auto* s) {
         s->setColor(Color(0.5f, 0.25f, 1), 0, 0.0);
         // Setters are narrower than getters here: a float parameter can be read as a colour, but
         // a colour does not accept a float.
         s->setFloat(9, 0, 0.0);
       },
       [](auto* p) { EXPECT_EQ(p->getColor(0, 0.0), Color(0.5f, 0.25f, 1)); }},
      {"acolor setColor makes it opaque", [] { return new DefAColorParam("p", AColor(0, 0, 0, 0.5f), 0); },
       [](auto* s) { s->setColor(Color(1, 1, 1), 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getAColor(0, 0.0), AColor(1, 1, 1, 1.0f)); }},
      {"acolor setAColor keeps alpha", [] { return new DefAColorParam("p", AColor(), 0); },
       [](auto* s) { s->setAColor(AColor(0.1f, 0.2f, 0.3f, 0.4f), 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getAColor(0, 0.0), AColor(0.1f, 0.2f, 0.3f, 0.4f)); }},
      {"matrix setTransform takes the matrix only", [] { return new DefMatrixParam("p", Matrix(), 0); },
       [](auto* s) { s->setTransform(Transform(kM, Vector(7, 7, 7)), 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getTransform(0, 0.0), PreciseTransform(kM, PreciseVector())); }},
      {"transform setMatrix clears the offset",
       [] { return new DefTransformParam("p", PreciseTransform(Matrix(), PreciseVector(1, 2, 3)), 0); },
       [](auto* s) { s->setMatrix(kM, 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getTransform(0, 0.0), PreciseTransform(kM, PreciseVector())); }},
      {"transform setTransform widens the offset", [] { return new DefTransformParam("p", PreciseTransform(), 0); },
       [](auto* s) { s->setTransform(Transform(kM, Vector(1.5f, 0, 0.1f)), 0, 0.0); },
       [](auto* p) { EXPECT_EQ(p->getTransform(0, 0.0), PreciseTransform(kM, PreciseVector(1.5, 0, double(0.1f)))); }},
      {"string", [] { return new DefStringParam("p", nullptr, 0); }, [](auto* s) { s->setString("new", 0, 0.0); },
       [](auto* p) { EXPECT_STREQ(p->getString(0, 0.0), "new"); }},
      {"string set to null", [] { return new DefStringParam("p", "old", 0); },
       [](auto* s) { s->setString(nullptr, 0, 0.0); }, [](auto* p) { EXPECT_EQ(p->getString(0, 0.0), nullptr); }},
      {"plugin setObjectWithOutput", [] { return new DefPluginParam("p", nullptr, nullptr, 0); },
       [&a](auto* s) { s->setObjectWithOutput(&a, "rgb", 0, 0.0); },
       [&a](auto* p) {
         // Starting from null, the name found afterwards must come from the getter.
         const char* out = nullptr;
         EXPECT_EQ(p->getObject(0, 0.0, &out), &a);
         EXPECT_STREQ(out, "rgb");
       }},
      {"plugin setObject clears the output", [&a] { return new DefPluginParam("p", &a, "rgb", 0); },
       [&b](auto* s) { s->setObject(&b, 0, 0.0); },
       [&b](auto* p) {
         // Starting from a text, null afterwards proves that the old output name "rgb" was cleared
         // together with the change of object.
         const char* out = "unset";
         EXPECT_EQ(p->getObject(0, 0.0, &out), &b);
         EXPECT_EQ(out, nullptr);
       }},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TeskPluginParameter> p(c.make());
    TeskSettableParamInterface* s = settable(p.get());
    // The cases dereference this pointer without a check of their own, so a missing interface ends
    // the test here.
    ASSERT_NE(s, nullptr);
    c.set(s);
    c.check(p.get());
  }
}

TEST(PlainParamsSetters, StringMaySetItsOwnText) {
  DefStringParam s("s", "keep me", 0);
  // The new text is the parameter's current one, so it has to be copied before the old storage is
  // released; the reverse order would read freed memory.
  settable(&s)->setString(s.getString(0, 0.0), 0, 0.0);
  EXPECT_STREQ(s.getString(0, 0.0), "keep me");
  // The text is a copy of the caller's.
  char buffer[] = "abc";
  // The array is altered after the call, and a parameter that kept the pointer would then read
  // "Xbc".
  settable(&s)->setString(buffer, 0, 0.0);
  buffer[0] = 'X';
  EXPECT_STREQ(s.getString(0, 0.0), "abc");
}

TEST(PlainParamsClones, ClonesAreIndependentCopies) {
  PluginBase target;
  std::vector<std::unique_ptr<TeskPluginParameter>> sources;
  // The final 1 in these constructors asks for an owned copy of the name, which the pointer
  // comparison in the loop relies on.
  sources.emplace_back(new DefIntParam("int", 3, 1));
  sources.emplace_back(new DefFloatParam("float", 3, 1));
  sources.emplace_back(new DefDoubleParam("double", 3, 1));
  sources.emplace_back(new DefVectorParam("vector", Vector(3, 3, 3), 1));
  sources.emplace_back(new DefColorParam("color", Color(3, 3, 3), 1));
  sources.emplace_back(new DefAColorParam("acolor", AColor(3, 3, 3, 3), 1));
  sources.emplace_back(new DefMatrixParam("matrix", Matrix(Vector(3, 3, 3), Vector(), Vector()), 1));
  sources.emplace_back(new DefTransformParam("transform", PreciseTransform(kM, PreciseVector(3, 3, 3)), 1));
  sources.emplace_back(new DefStringParam("string", "3", 1));
  sources.emplace_back(new DefPluginParam("plugin", &target, "three", 1));

  // Every value type gets the same new value through the setters its class takes.
  auto change = [](TeskPluginParameter* p) {
    // One function can serve all ten classes because each of them ignores the setters of foreign
    // types; those that take several of them end with the value 5.
    TeskSettableParamInterface* s = settable(p);
    s->setInt(5, 0, 0.0);
    s->setFloat(5, 0, 0.0);
    s->setDouble(5, 0, 0.0);
    s->setVector(Vector(5, 5, 5), 0, 0.0);
    s->setAColor(AColor(5, 5, 5, 5), 0, 0.0);
    // On a transform this also clears the offset, so offs.x goes from 3 to 0 and the first matrix
    // entry from 1 to 5.
    s->setMatrix(Matrix(Vector(5, 5, 5), Vector(), Vector()), 0, 0.0);
    s->setString("5", 0, 0.0);
    // A plugin parameter ends up without an object but with the output "five", which changes two
    // fields of its description.
    s->setObjectWithOutput(nullptr, "five", 0, 0.0);
  };
  // A text that tells the value apart whatever the type.
  auto describe = [](TeskPluginParameter* p) {
    char text[256];
    const char* out = nullptr;
    // Constants answer themselves, so the text below says "self" instead of printing an address;
    // otherwise a clone could never describe itself like its source.
    PluginBase* object = p->getObject(0, 0.0, &out);
    const char* str = p->getString(0, 0.0);
    // Null texts are replaced by "-", since passing null for %s is undefined.
    std::snprintf(text, sizeof text, "%d %g %g %g %g %g %g %s %s %s", p->getInt(0, 0.0), p->getDouble(0, 0.0),
                  p->getVector(0, 0.0).x, p->getAColor(0, 0.0).r, p->getAColor(0, 0.0).a, p->getMatrix(0, 0.0).f[0].x,
                  p->getTransform(0, 0.0).offs.x, str ? str : "-", out ? out : "-",
                  object == p ? "self"
                  : object    ? "other"
                              : "null");
    return std::string(text);
  };

  for (auto& source : sources) {
    SCOPED_TRACE(source->getName());
    std::unique_ptr<TeskPluginParameter> clone = cloneOf(source.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->getName(), source->getName());
    EXPECT_NE(clone->getName(), source->getName());  // an owned name is copied
    EXPECT_EQ(clone->getType(0, 0.0), source->getType(0, 0.0));
    // This is taken before the change, as the reference for both the untouched source and the
    // altered clone.
    const std::string before = describe(source.get());
    EXPECT_EQ(describe(clone.get()), before);

    change(clone.get());
    // This proves that the change took effect; without it the next check would pass even if the
    // setters did nothing.
    EXPECT_NE(describe(clone.get()), before);
    EXPECT_EQ(describe(source.get()), before);

    // The second clone is made from a changed clone, so it must carry the current value and not
    // the one the first source was built with.
    std::unique_ptr<TeskPluginParameter> second = cloneOf(clone.get());
    // The text has to be recorded now, because the clone is destroyed before the comparison.
    const std::string changed = describe(clone.get());
    clone.reset();  // a clone outlives what it was made from
    EXPECT_EQ(describe(second.get()), changed);
  }
}

TEST(PlainParamsNames, CopiedOrBorrowed) {
  char buffer[] = "Diffuse";
  // With 0 the parameter keeps the caller's pointer, so the buffer must outlive it and later edits
  // show through; with 1 it copies the text at construction.
  DefColorParam borrowed(buffer, Color(), 0);
  DefColorParam owned(buffer, Color(), 1);
  buffer[0] = 'X';
  EXPECT_STREQ(borrowed.getName(), "Xiffuse");
  EXPECT_STREQ(owned.getName(), "Diffuse");

  std::unique_ptr<TeskPluginParameter> borrowedClone = cloneOf(&borrowed);
  // A clone keeps the naming mode of its source, so a clone of a borrowed name also depends on the
  // caller's buffer.
  EXPECT_EQ(borrowedClone->getName(), borrowed.getName());  // shared, not copied
  std::unique_ptr<TeskPluginParameter> ownedClone = cloneOf(&owned);
  EXPECT_NE(ownedClone->getName(), owned.getName());
  EXPECT_STREQ(ownedClone->getName(), "Diffuse");

  // Asking for a copy of a null name must not read through the pointer; the name simply stays
  // null, in the clone as well.
  DefIntParam unnamed(nullptr, 1, 1);
  EXPECT_EQ(unnamed.getName(), nullptr);
  EXPECT_EQ(cloneOf(&unnamed)->getName(), nullptr);
}

// An interface is found by its 64-bit id. The parameter answers for its built-in parts first, and
// ids it does not know are looked up among the interfaces attached to it.
TEST(PlainParamsInterfaces, EachPartAnswersItsIdNameAndOwner) {
  struct Offered {
    uint64_t id;
    const char* name;
  };
  // All ten plain types offer these eight views, whether or not the value converts to what a view
  // returns; a view without a conversion answers a default.
  const Offered textureViews[] = {
      {0x77cfffa6u, "EXT_JXTEX"},          {0x77780002u, "EXT_TEXTURE"},           {0x7782f8e5u, "EXT_TEXTURE_FLOAT"},
      {0x7782f8eau, "EXT_TEXTURE_INT"},    {0x7782f8e9u, "EXT_TEXTURE_TRANSFORM"}, {0x7782f8e6u, "EXT_TEXTURE_VECTOR"},
      {0xbabaded3u, "EXT_SETTABLE_PARAM"}, {2011041500u, "EXT_CLONEABLE_PARAM"},
  };
  PluginBase target;
  std::vector<std::unique_ptr<TeskPluginParameter>> params;
  params.emplace_back(new DefIntParam("p", 1, 0));
  params.emplace_back(new DefFloatParam("p", 1, 0));
  params.emplace_back(new DefDoubleParam("p", 1, 0));
  params.emplace_back(new DefVectorParam("p", Vector(), 0));
  params.emplace_back(new DefColorParam("p", Color(), 0));
  params.emplace_back(new DefAColorParam("p", AColor(), 0));
  params.emplace_back(new DefMatrixParam("p", kM, 0));
  params.emplace_back(new DefTransformParam("p", PreciseTransform(), 0));
  params.emplace_back(new DefStringParam("p", "s", 0));
  params.emplace_back(new DefPluginParam("p", &target, nullptr, 0));
  for (auto& p : params) {
    SCOPED_TRACE(p->getType(0, 0.0));
    for (const Offered& o : textureViews) {
      PluginInterface* i = p->newInterface(o.id);
      ASSERT_NE(i, nullptr) << o.name;
      EXPECT_EQ(i->getInterfaceID(), o.id);
      EXPECT_STREQ(i->getInterfaceName(), o.name);
      // Each part must lead back to the parameter it sits in, so a holder of any view can reach
      // the whole object.
      EXPECT_EQ(i->getPlugin(), p.get());
      i->release();  // hands it back; the parameter lives on
      // The same pointer comes back after the release, so a part is not allocated per request and
      // a release does not destroy it.
      EXPECT_EQ(p->newInterface(o.id), i);
    }
    // The matrix view belongs to the matrix parameter only.
    PluginInterface* matrix = p->newInterface(0x7782f8e7u);
    EXPECT_EQ(matrix != nullptr, p->getType(0, 0.0) == kParamMatrix);
    if (matrix) {
      EXPECT_STREQ(matrix->getInterfaceName(), "EXT_TEXTURE_MATRIX");
      // The cast is valid because the id has already identified the type. A constant does not need
      // a shading context, hence the null.
      EXPECT_EQ(static_cast<TextureMatrixInterface*>(matrix)->matrixAt(nullptr), kM);
    }
    // Ids compare in all 64 bits; unknown ids go to the attached list.
    EXPECT_EQ(p->newInterface(0x77cfffa6ull | (1ull << 32)), nullptr);
    EXPECT_EQ(p->newInterface(2006091101u), nullptr);
    // Both objects live on the stack of this round and are merely attached, so they must be
    // removed again before the round ends.
    UniquePluginInterface unique;
    CannotContainObjectsParamInterface cannot;
    p->addInterface(&unique, 0);
    p->addInterface(&cannot, 0);
    // This id needs 40 bits. Its low 32 bits are 0x11042200, the value asked for next, which must
    // find nothing; a lookup that narrowed ids would confuse the two.
    EXPECT_EQ(p->newInterface(0x2011042200ull), &unique);
    EXPECT_EQ(p->newInterface(0x11042200ull), nullptr);
    EXPECT_EQ(p->newInterface(2015041401u), &cannot);
    // Attaching does not make the parameter its plugin: the interface still reports none.
    EXPECT_EQ(unique.getPlugin(), nullptr);
    EXPECT_STREQ(unique.getInterfaceName(), "EXT_UNIQUE_PLUGIN");
    EXPECT_STREQ(cannot.getInterfaceName(), "EXT_CANNOT_CONTAIN_OBJECTS_PARAM");
    // If they stayed attached, the parameter would keep pointers to objects that end with this
    // scope.
    p->removeInterface(&unique);
    p->removeInterface(&cannot);
  }
}

TEST(PlainParamsInterfaces, DestroyingThroughAPartDestroysTheParameter) {
  // Run under the address sanitizer, a wrong destructor would leak or corrupt here.
  auto* s = new DefStringParam("owned name", "owned text", 1);
  // The part is a base of the parameter, possibly at another address than the object itself, so
  // deleting through it relies on a virtual destructor to free the owned name and text and the
  // right block of memory.
  PluginInterface* part = s->newInterface(TeskCloneableParamInterface::kInterfaceID);
  ASSERT_NE(part, nullptr);
  delete part;
  auto* f = new DefFloatParam("owned", 1, 1);
  // This repeats the check through a different base, with the pointer converted first to the
  // common interface type.
  delete static_cast<PluginInterface*>(queryInterface<TextureVectorInterface>(f));
}

TEST(PlainParamsTextures, ConstantViewsAnswerTheValue) {
  ShadeContext sc;
  // A time other than 0 shows that the constant views do not depend on it.
  sc.time = 4.0;
  DefColorParam color("c", Color(0.25f, 0.5f, 0.75f), 0);
  // The float view averages the channels: (0.25 + 0.5 + 0.75) / 3 = 0.5.
  EXPECT_EQ(queryInterface<TextureFloatInterface>(&color)->floatAt(&sc), 0.5f);
  auto* tex = queryInterface<TextureInterface>(&color);
  EXPECT_EQ(tex->colorAt(&sc), AColor(0.25f, 0.5f, 0.75f, 1.0f));
  AColor lo, hi;
  // A constant has a range of a single point, so both bounds equal the value; renderer code may
  // use them without sampling.
  tex->colorBounds(lo, hi);
  EXPECT_EQ(lo, AColor(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(hi, lo);
  EXPECT_EQ(tex->auxVectorAt(&sc), Vector());

  DefDoubleParam d("d", 2.5, 0);
  // The zeros differ from the expected 2.5, so both outputs must really be written.
  float fmin = 0, fmax = 0;
  queryInterface<TextureFloatInterface>(&d)->floatBounds(fmin, fmax);
  EXPECT_EQ(fmin, 2.5f);
  EXPECT_EQ(fmax, 2.5f);
  EXPECT_EQ(queryInterface<TextureFloatInterface>(&d)->auxVectorAt(nullptr), Vector());

  DefIntParam i("i", -4, 0);
  // The int view keeps the sign and hands the value over without a detour through float.
  EXPECT_EQ(queryInterface<TextureIntInterface>(&i)->intAt(&sc), -4);
  EXPECT_EQ(queryInterface<JxTexInterface>(&i)->jxTexQuery(), 0);

  DefVectorParam v("v", Vector(1, 2, 3), 0);
  auto* vt = queryInterface<TextureVectorInterface>(&v);
  EXPECT_EQ(vt->vectorAt(&sc), Vector(1, 2, 3));
  Vector vlo, vhi;
  vt->vectorBounds(vlo, vhi);
  EXPECT_EQ(vlo, Vector(1, 2, 3));
  EXPECT_EQ(vhi, Vector(1, 2, 3));

  DefTransformParam t("t", PreciseTransform(kM, PreciseVector(0.1, 2, 3)), 0);
  // The view returns a single-precision transform, so the stored double 0.1 is narrowed to 0.1f,
  // while the matrix passes unchanged.
  EXPECT_EQ(queryInterface<TextureTransformInterface>(&t)->transformAt(&sc), Transform(kM, Vector(0.1f, 2, 3)));
  // Views of other types answer through the conversions: an int has no colour.
  EXPECT_EQ(queryInterface<TextureInterface>(&i)->colorAt(&sc), AColor());
}

// Collects what writeShaderCode appends.
class RecordingSource : public ShaderSource {
 public:
  void printf(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    // Longer output would be cut at 255 characters by vsnprintf; the one-line colour statements
    // expected here stay far below that.
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Text is appended, so an unwanted second write would show up in the comparison as well.
    text += buffer;
  }
  std::string text;
};

// A float whose value is the time it is read at; its type is float only at time 0.
class TimeFloat : public DefParamBase {
 public:
  TimeFloat() : DefParamBase("time", 0) {}
  // The value follows the time, so the printed number reveals which time the shader code was
  // written for.
  float getFloat(int, double time) override { return float(time); }
  // At other times the type is none, so a writer that asked for it at the context's time 2.5 would
  // not recognise a float and would print something else.
  TeskParameterType getType(int, double time) override { return time == 0.0 ? kParamFloat : kParamNone; }
};

// The section name must match exactly, including case, and null matches nothing; a refused section
// returns 0 and writes no text. A float goes into all four components, so 0.5 gives alpha 0.5,
// whereas its colour getter answers alpha 1. An int has no colour and still writes a line, of
// zeros.
TEST(PlainParamsTextures, ShaderCodeGoesOnlyIntoTheMaterialDescriptor) {
  struct Case {
    const char* what;
    std::function<DefParamBase*()> make;
    const char* section;
    // The return value is checked along with the text, since 1 with no output or 0 with some would
    // mislead the caller.
    int result;
    const char* text;
  } cases[] = {
      {"int", [] { return new DefIntParam("p", 5, 0); }, "MaterialDescriptor", 1,
       "color 0.000000 0.000000 0.000000 0.000000\n"},
      {"param list", [] { return new DefColorParam("p", Color(1, 1, 1), 0); }, "ParamList", 0, ""},
      {"other section", [] { return new DefColorParam("p", Color(1, 1, 1), 0); }, "Materialdescriptor", 0, ""},
      {"null section", [] { return new DefColorParam("p", Color(1, 1, 1), 0); }, nullptr, 0, ""},
      {"color", [] { return new DefColorParam("p", Color(0.25f, 0.5f, 0.75f), 0); }, "MaterialDescriptor", 1,
       "color 0.250000 0.500000 0.750000 1.000000\n"},
      {"acolor", [] { return new DefAColorParam("p", AColor(0.1f, 0.2f, 0.3f, 0.4f), 0); }, "MaterialDescriptor", 1,
       "color 0.100000 0.200000 0.300000 0.400000\n"},
      {"float", [] { return new DefFloatParam("p", 0.5f, 0); }, "MaterialDescriptor", 1,
       "color 0.500000 0.500000 0.500000 0.500000\n"},
      {"double", [] { return new DefDoubleParam("p", -2.0, 0); }, "MaterialDescriptor", 1,
       "color -2.000000 -2.000000 -2.000000 -2.000000\n"},
      // The type is asked at time 0, the value at the context's time.
      {"value at the context's time", [] { return new TimeFloat; }, "MaterialDescriptor", 1,
       "color 2.500000 2.500000 2.500000 2.500000\n"},
  };
  // One context serves all cases; its 2.5 matters to the time-dependent case, while the constants
  // print the same at any time.
  ShadeContext sc;
  sc.time = 2.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<DefParamBase> p(c.make());
    // A new source per case keeps the text of one case out of the next.
    RecordingSource source;
    JxTexInterface* jx = queryInterface<JxTexInterface>(p.get());
    ASSERT_NE(jx, nullptr);
    EXPECT_EQ(jx->writeShaderCode(0, 0, c.section, &source, &sc), c.result);
    EXPECT_EQ(source.text, c.text);
  }
  // Without a context the time is 0.
  TimeFloat t;
  RecordingSource source;
  // The call must not read the time through the null context. At time 0 this parameter is a float
  // of value 0, so four zeros are written.
  EXPECT_EQ(t.writeShaderCode(0, 0, "MaterialDescriptor", &source, nullptr), 1);
  EXPECT_EQ(source.text, "color 0.000000 0.000000 0.000000 0.000000\n");
}

TEST(PlainParamsConversions, TruncationTowardZeroSaturates) {
  struct Case {
    double v;
    int expected;
  } cases[] = {{2.9, 2},
               {-2.9, -2},
               {0.999, 0},
               {-0.5, 0},
               {2147483647.9, INT_MAX},
               {3e9, INT_MAX},
               {-2147483648.5, INT_MIN},
               {-1e300, INT_MIN},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {INFINITY, INT_MAX}};
  // The input is printed on failure, because several cases share one expected result.
  for (const Case& c : cases) EXPECT_EQ(truncateToInt(c.v), c.expected) << c.v;
}

}  // namespace
