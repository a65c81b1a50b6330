// Scene-description values: kind names, the members each kind keeps, sharing on copy, and
// the resolution of path strings (the environment switch is read once per process, so its
// cases run in child processes).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/tests/threads_child.h"
#include "plugins/scenevalues.h"

using namespace TUtils;

namespace {

// A null pointer becomes the text "(null)", so the tests can tell a string without characters from
// an empty one, and std::string is never built from null.
std::string text(const CharString& s) { return s.ptr() ? s.ptr() : "(null)"; }

// The list is sized first and then filled by index. A nullptr item is allowed and gives an element
// whose ptr() is null, which the path tests rely on.
PtrArray<CharString> stringList(std::initializer_list<const char*> items) {
  PtrArray<CharString> list(static_cast<int>(items.size()));
  int i = 0;
  for (const char* s : items) list[i++] = s;
  return list;
}

}  // namespace

TEST(SceneValues, TypeNames) {
  // The position in this array is the numeric code of the kind: "TRANSFORM" stands at index 7, so
  // typeName(7) must return it. A kind inserted in the middle shifts every code after it.
  const char* expected[] = {"UNKNOWN", "NUMBER",    "LIST",       "VECTOR",       "MATRIX",     "COLOR",
                            "ACOLOR",  "TRANSFORM", "LISTVECTOR", "LISTINT",      "LISTCOLOR",  "LISTFLOAT",
                            "STRING",  "OBJECT",    "OBJECTID",   "RUNTIMEVALUE", "LISTSTRING", "OBJECT_NAME"};
  for (int code = 0; code < 18; code++) EXPECT_STREQ(SceneValue::typeName(code), expected[code]) << code;
  // The first code past the table, a negative one, a large one and the smallest int must all reach
  // the fallback name. The smallest int is written as a subtraction because 2147483648 does not
  // fit an int before the minus is applied.
  for (int code : {18, -1, 1000, -2147483647 - 1}) EXPECT_STREQ(SceneValue::typeName(code), "UNSUPPORTED_TYPE");
  EXPECT_STREQ(SceneValue::typeName(SceneValue::kTransform), "TRANSFORM");
}

TEST(SceneValues, ConstructorsSetTheKindAndTheMember) {
  int dummy = 0;
  Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
  PreciseTransform t(m, PreciseVector(1e10, -2.5, 0.125));
  SceneValue::RuntimeValue rv;
  rv.value = 0x123456789abcull;
  rv.text = "rt";
  EXPECT_EQ(SceneValue().getType(), SceneValue::kUnknown);
  EXPECT_EQ(SceneValue().getNumber(), 0.0);
  EXPECT_EQ(SceneValue().getString().ptr(), nullptr);
  EXPECT_TRUE(SceneValue().getIntList().isNull());
  EXPECT_EQ(SceneValue().getObject(), nullptr);
  EXPECT_EQ(SceneValue(2.5).getNumber(), 2.5);
  EXPECT_EQ(SceneValue(2.5).getType(), SceneValue::kNumber);
  // The value 1e-30 has no exact float form, so the comparison with the double below holds only if
  // the components are stored as doubles. The Vector getter then narrows them to float.
  SceneValue v(1.0, 2.0, 1e-30);
  double x = 0, y = 0, z = 0;
  v.getVector(x, y, z);
  EXPECT_EQ(v.getType(), SceneValue::kVector);
  EXPECT_EQ(z, 1e-30);
  EXPECT_EQ(v.getVector(), Vector(1.0f, 2.0f, 1e-30f));
  EXPECT_EQ(SceneValue(m).getMatrix(), m);
  EXPECT_EQ(SceneValue(m).getType(), SceneValue::kMatrix);
  EXPECT_EQ(SceneValue(Color(0.1f, 0.2f, 0.3f)).getColor(), Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(SceneValue(Color()).getType(), SceneValue::kColor);
  EXPECT_EQ(SceneValue(AColor(1, 2, 3, 4)).getAColor(), AColor(1, 2, 3, 4));
  EXPECT_EQ(SceneValue(AColor()).getType(), SceneValue::kAColor);
  EXPECT_EQ(SceneValue(t).getTransform(), t);
  EXPECT_EQ(SceneValue(t).getType(), SceneValue::kTransform);
  EXPECT_EQ(text(SceneValue(CharString("s")).getString()), "s");
  EXPECT_EQ(SceneValue(CharString("s")).getType(), SceneValue::kString);
  // The second argument only selects the object-name constructor. The text lands in the same
  // member that getString() reads for a plain string.
  SceneValue name(CharString("Box001"), 0);
  EXPECT_EQ(name.getType(), SceneValue::kObjectName);
  EXPECT_EQ(text(name.getString()), "Box001");
  EXPECT_EQ(SceneValue(rv).getRuntimeValue().value, rv.value);
  EXPECT_EQ(text(SceneValue(rv).getRuntimeValue().text), "rt");
  EXPECT_EQ(SceneValue(rv).getType(), SceneValue::kRuntimeValue);
  // The casts here and below pick the overload by type: a void pointer makes an object, a uint64_t
  // makes an object id.
  EXPECT_EQ(SceneValue(static_cast<void*>(&dummy)).getObject(), &dummy);
  EXPECT_EQ(SceneValue(static_cast<void*>(&dummy)).getType(), SceneValue::kObject);
  // This id uses all 64 bits. A double holds 53 significant bits, so an id passed through the
  // number member would lose its low digits.
  EXPECT_EQ(SceneValue(uint64_t(0xfedcba9876543210ull)).getObjectId(), 0xfedcba9876543210ull);
  EXPECT_EQ(SceneValue(uint64_t(1)).getType(), SceneValue::kObjectId);
  SceneValue::List items(2);
  items[1].setNumber(7.0);
  SceneValue l(items);
  EXPECT_EQ(l.getType(), SceneValue::kList);
  EXPECT_EQ(l.getList()[1].getNumber(), 7.0);
}

TEST(SceneValues, EachKindKeepsItsOwnMember) {
  SceneValue v;
  v.setString("maps\\a.png");
  // Setting a number changes the kind but leaves the string in place, so a getter can return a
  // member that does not belong to the current kind. Callers have to check getType() first.
  v.setNumber(3.0);
  EXPECT_EQ(v.getType(), SceneValue::kNumber);
  EXPECT_EQ(text(v.getString()), "maps\\a.png");
  PtrArray<int> ints(3);
  ints[2] = 5;
  // From here v holds a second reference to the storage of ints, which the share counts further
  // down depend on.
  v.setIntList(ints);
  v.setFloatList(PtrArray<float>(1));
  v.setObjectId(9);
  v.setObject(&v);
  EXPECT_EQ(v.getType(), SceneValue::kObject);
  EXPECT_EQ(v.getIntList()[2], 5);
  EXPECT_EQ(v.getFloatList().count(), 1);
  EXPECT_EQ(v.getObjectId(), 9u);
  EXPECT_EQ(text(v.getString()), "maps\\a.png");
  // The number, vector, matrix, colours and transform share one storage.
  v.setVector(4.0, 5.0, 6.0);
  // Only setVector was called, yet the number reads 4.0: it overlays the first component of the
  // vector.
  EXPECT_EQ(v.getNumber(), 4.0);
  v.setColor(Color(1, 2, 3));
  EXPECT_EQ(v.getType(), SceneValue::kColor);
  EXPECT_EQ(v.getColor(), Color(1, 2, 3));
  // A list setter releases the list its member held.
  PtrArray<int> other(1);
  v.setIntList(other);
  // The count of ints falls from 2 to 1 as v lets go of it, while other rises from 1 to 2.
  EXPECT_EQ(ints.shareCount(), 1);
  EXPECT_EQ(other.shareCount(), 2);
  EXPECT_EQ(v.getType(), SceneValue::kListInt);
  // The base path is extra data for resolving paths and must not alter the kind.
  v.setBasePath("C:\\scenes");
  EXPECT_EQ(v.getType(), SceneValue::kListInt);
  EXPECT_EQ(text(v.getBasePath()), "C:\\scenes");
  struct {
    void (*set)(SceneValue&);
    int kind;
  } lists[] = {
      {[](SceneValue& s) { s.setList(SceneValue::List(1)); }, SceneValue::kList},
      {[](SceneValue& s) { s.setVectorList(PtrArray<Vector>(1)); }, SceneValue::kListVector},
      {[](SceneValue& s) { s.setColorList(PtrArray<Color>(1)); }, SceneValue::kListColor},
      {[](SceneValue& s) { s.setStringList(PtrArray<CharString>(1)); }, SceneValue::kListString},
      {[](SceneValue& s) { s.setFloatList(PtrArray<float>(2)); }, SceneValue::kListFloat},
  };
  // All cases run on the same value without a reset, so the counts after the loop also show that
  // each list survived the setters called after its own. The float list goes from one element to
  // two because the last case replaces it, and the int list still has the one element of other.
  for (auto& c : lists) {
    c.set(v);
    EXPECT_EQ(v.getType(), c.kind);
  }
  EXPECT_EQ(v.getList().count(), 1);
  EXPECT_EQ(v.getVectorList().count(), 1);
  EXPECT_EQ(v.getColorList().count(), 1);
  EXPECT_EQ(v.getStringList().count(), 1);
  EXPECT_EQ(v.getFloatList().count(), 2);
  EXPECT_EQ(v.getIntList().count(), 1);
}

TEST(SceneValues, CopiesAndGettersShareStringsAndLists) {
  PtrArray<Vector> verts(4);
  SceneValue a;
  a.setString("shared");
  a.setVectorList(verts);
  // One reference belongs to verts and one to a. Below, b makes 3, handle 4 and c 5.
  EXPECT_EQ(verts.shareCount(), 2);
  {
    SceneValue b(a);
    EXPECT_EQ(b.getString().buffer(), a.getString().buffer());
    EXPECT_EQ(b.getVectorList().data(), verts.data());
    EXPECT_EQ(verts.shareCount(), 3);
    PtrArray<Vector> handle = b.getVectorList();  // a handle of its own: one more reference
    EXPECT_EQ(verts.shareCount(), 4);
    SceneValue c;
    c = b;
    EXPECT_EQ(verts.shareCount(), 5);
    EXPECT_EQ(c.getType(), SceneValue::kListVector);
  }
  // Leaving the block releases c, handle and b, so the count drops from 5 back to 2.
  EXPECT_EQ(verts.shareCount(), 2);
  EXPECT_EQ(a.getString().buffer()->refcount, 1);
}

TEST(SceneValues, PathListResolvesEveryNonEmptyElement) {
  SceneValue v;
  v.setBasePath("C:\\scenes\\shot1");
  // In order: a relative path, a path with a drive, an empty text, a null text, a step to the
  // parent folder and a forward slash.
  v.setStringList(stringList({"maps\\a.png", "D:\\tex\\b.png", "", nullptr, "..\\common\\c.exr", "x/y.png"}));
  // Nothing here sets the environment variable, so a list is expected to resolve without turning
  // the switch on.
  PtrArray<CharString> paths = v.getPathList();
  ASSERT_EQ(paths.count(), 6);
  EXPECT_NE(paths.data(), v.getStringList().data());  // a new list
  EXPECT_EQ(text(paths[0]), "C:\\scenes\\shot1\\maps\\a.png");
  EXPECT_EQ(text(paths[1]), "D:\\tex\\b.png");
  // Empty and null elements keep their places and stay distinct; neither turns into the bare base
  // path.
  EXPECT_EQ(text(paths[2]), "");
  EXPECT_EQ(text(paths[3]), "(null)");
  // The ".." removes "shot1" from the base path before "common" is appended.
  EXPECT_EQ(text(paths[4]), "C:\\scenes\\common\\c.exr");
  EXPECT_EQ(text(paths[5]), "C:\\scenes\\shot1\\x\\y.png");
  EXPECT_EQ(text(v.getStringList()[0]), "maps\\a.png");  // the source is unchanged
  EXPECT_EQ(SceneValue().getPathList().count(), 0);
  // Without a base path the elements are only normalised.
  SceneValue noBase;
  noBase.setStringList(stringList({"a/b.png"}));
  EXPECT_EQ(text(noBase.getPathList()[0]), "a\\b.png");
}

// ---- The environment switch, in child processes ----

namespace {

// The cases in SwitchFromTheEnvironment spell this name out again, so a rename has to change both
// places.
const char* const kVar = "TESK_USE_RELATIVE_PATHS";

// What a child reports: the switch, then the relative, absolute, empty and null paths.
std::string pathReport(const std::vector<std::string>& env) {
  // The filter must match the suite and test name below exactly, including the DISABLED_ prefix.
  std::string out = threads_test::runChildTest("SceneValuesChild.DISABLED_ReportPaths", env, {kVar});
  return threads_test::childReport(out);
}

}  // namespace

// The DISABLED_ prefix keeps googletest from running this in an ordinary pass, where the
// environment would not be the one a case asks for.
TEST(SceneValuesChild, DISABLED_ReportPaths) {
  SceneValue rel(CharString("maps\\a.png"));
  rel.setBasePath("C:\\scenes");
  SceneValue abs(CharString("D:\\tex\\b.png"));
  abs.setBasePath("C:\\scenes");
  SceneValue empty(CharString(""));
  empty.setBasePath("C:\\scenes");
  SceneValue none;
  // Setting a null string gives the value the string kind, unlike a default value, whose kind is
  // unknown.
  none.setString(CharString());
  none.setBasePath("C:\\scenes");
  std::string first = text(rel.getPath());
  unsigned before = SceneValue::relativePathSwitch();
  // Read once: a later change of the environment changes nothing.
  setenv(kVar, before ? "0" : "1", 1);
  // The variable now says the opposite of what was read: "1" after 0, or "0" after 12. A second
  // read of the environment would therefore show up here.
  EXPECT_EQ(SceneValue::relativePathSwitch(), before);
  EXPECT_EQ(text(rel.getPath()), first);
  // A shared copy, not a new text, when nothing is resolved.
  if (before == 0) {
    EXPECT_EQ(rel.getPath().buffer(), rel.getString().buffer());
  }
  // The field order must match the strings compared in SwitchFromTheEnvironment: switch, relative,
  // absolute, empty, null.
  printf("@@report %u|%s|%s|%s|%s\n", before, first.c_str(), text(abs.getPath()).c_str(), text(empty.getPath()).c_str(),
         text(none.getPath()).c_str());
  fflush(stdout);
}

TEST(SceneValuesChild, SwitchFromTheEnvironment) {
  // The empty path leaves nothing between two separators, hence the "||" before "(null)".
  const std::string unchanged = "maps\\a.png|D:\\tex\\b.png||(null)";
  const std::string resolved = "C:\\scenes\\maps\\a.png|D:\\tex\\b.png||(null)";
  // Leading digits count and the rest is ignored, so "12abc" gives 12, while "yes" and an empty
  // value give 0. Any non-zero switch here resolves the relative path; the absolute, empty and
  // null ones stay the same in each case.
  struct {
    std::vector<std::string> env;
    std::string report;
  } cases[] = {
      {{}, "0|" + unchanged},
      {{"TESK_USE_RELATIVE_PATHS=1"}, "1|" + resolved},
      {{"TESK_USE_RELATIVE_PATHS=0"}, "0|" + unchanged},
      {{"TESK_USE_RELATIVE_PATHS=12abc"}, "12|" + resolved},
      {{"TESK_USE_RELATIVE_PATHS=yes"}, "0|" + unchanged},
      {{"TESK_USE_RELATIVE_PATHS="}, "0|" + unchanged},
  };
  // An empty env has no first element to print, so the failure message says "unset" instead.
  for (auto& c : cases) EXPECT_EQ(pathReport(c.env), c.report) << (c.env.empty() ? "unset" : c.env[0]);
}
