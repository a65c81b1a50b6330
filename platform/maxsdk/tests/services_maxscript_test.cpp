// MAXScript registry: primitives with positional and keyword arguments, the evaluator's
// one-line scripts, errors and the script heap.
#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/renderlog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Echo of what a primitive received: its positional count and two keywords.
struct Received {
  // A count cannot be -1, so this value shows that the primitive has not run since SetUp.
  int positional = -1;
  Value* flag = nullptr;
  Value* frame = nullptr;
  std::u16string file;
} gReceived;

// The registration outlasts MaxScript::reset, since the tests still find the primitive after SetUp
// has called it.
def_visible_primitive(svcTestExport, "svcTestExport");
Value* svcTestExport_cf(Value** arg_list, int count) {
  // This check must come before arg_list[0] is read, because a call without arguments has no first
  // element. Only the values ahead of the keyword marker count: the first test passes six values,
  // of which one is positional.
  check_arg_count_with_keys(svcTestExport, 1, count);
  gReceived.positional = count_with_keys();
  gReceived.file = arg_list[0]->to_string();
  // The keyword macros read arg_list and count from the enclosing function, so those parameter
  // names must stay. A missing keyword gives the address of unsupplied here, while the next line
  // puts -1 in its place.
  gReceived.flag = key_arg(separateFiles);
  gReceived.frame = key_arg_or_default(startFrame, Integer::intern(-1));
  return &ok;
}

class ServicesMaxScript : public ::testing::Test {
 protected:
  void SetUp() override {
    MaxScript::reset();
    TheLog()->clear();
    // gReceived is global, so without this a test could pass on what an earlier call left behind.
    gReceived = Received();
  }
  void TearDown() override { MaxScript::reset(); }
};

TEST_F(ServicesMaxScript, PrimitiveIsRegisteredAndCalledWithKeywords) {
  ASSERT_NE(MaxScript::findPrimitive(u"svcTestExport"), nullptr);
  // A direct call spells out the layout that the evaluator builds from a script: positional values
  // first, then keyarg_marker, then pairs of name and value.
  Value* r = MaxScript::call(u"svcTestExport", {new String(u"a.tkscene"), &keyarg_marker, new Name(u"separateFiles"),
                                                &true_value, new Name(u"startFrame"), new Integer(5)});
  EXPECT_EQ(r, &ok);
  EXPECT_EQ(gReceived.positional, 1);
  EXPECT_EQ(gReceived.file, u"a.tkscene");
  EXPECT_TRUE(gReceived.flag->to_bool());
  EXPECT_EQ(gReceived.frame->to_int(), 5);
}

TEST_F(ServicesMaxScript, ScriptCallsPrimitiveWithDefaultsForMissingKeywords) {
  EXPECT_TRUE(ExecuteMAXScriptScript(u"svcTestExport \"scene\"", TRUE));
  EXPECT_EQ(gReceived.file, u"scene");
  // The marker is a single shared object, so comparing addresses is enough to tell a missing
  // keyword from one given as false.
  EXPECT_EQ(gReceived.flag, &unsupplied);
  EXPECT_EQ(gReceived.frame->to_int(), -1);
  // The keywords come in the opposite order to the direct call above, which shows that they are
  // found by name and not by position.
  EXPECT_TRUE(ExecuteMAXScriptScript(u"svcTestExport \"s2\" startFrame:12 separateFiles:false", TRUE));
  EXPECT_EQ(gReceived.frame->to_int(), 12);
  EXPECT_FALSE(gReceived.flag->to_bool());
}

TEST_F(ServicesMaxScript, ArgumentCountErrorNamesThePrimitive) {
  try {
    MaxScript::call(u"svcTestExport", {});
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking the error.
    FAIL() << "no error";
  } catch (const ArgCountError& e) {
    EXPECT_EQ(e.function, u"svcTestExport");
    EXPECT_EQ(e.wanted, 1);
    EXPECT_EQ(e.got, 0);
    EXPECT_NE(std::string(e.what()).find("svcTestExport wanted 1, got 0"), std::string::npos);
  }
  // Through a script the error fails the run and reaches the log unless quiet.
  EXPECT_FALSE(ExecuteMAXScriptScript(u"svcTestExport()"));
  // SetUp cleared the log, so the one entry comes from this test. The script leaves out the quiet
  // argument, which the other tests pass as TRUE.
  ASSERT_EQ(TheLog()->count(SYSLOG_ERROR), 1);
  EXPECT_FALSE(MaxScript::runs().back().succeeded);
}

TEST_F(ServicesMaxScript, ImageCompleteCallbackRunsOnlyWhenTheUserDefinedIt) {
  // An unknown name evaluates to undefined instead of failing, so the comparison can guard the
  // call and the script succeeds either way.
  const char16_t* script = u"if teskJxImageComplete!=undefined then teskJxImageComplete 3;\n";
  EXPECT_TRUE(ExecuteMAXScriptScript(script, TRUE));  // not defined: nothing is called

  std::vector<int> reasons;
  // The lambda holds reasons by reference, so the function must not be called once this test has
  // returned.
  MaxScript::defineFunction(u"teskJxImageComplete", [&](Value** args, int n) -> Value* {
    EXPECT_EQ(n, 1);
    reasons.push_back(args[0]->to_int());
    return &ok;
  });
  EXPECT_TRUE(ExecuteMAXScriptScript(script, TRUE));
  EXPECT_EQ(reasons, std::vector<int>{3});
  // The first run counts too, although it called nothing.
  EXPECT_EQ(MaxScript::runs().size(), 2u);
  EXPECT_TRUE(MaxScript::runs().back().succeeded);
}

TEST_F(ServicesMaxScript, ParserAndEvaluatorCases) {
  MaxScript::defineGlobal(u"answer", new Integer(42));
  struct Case {
    const char16_t* script;
    bool compiles;
    // Printing a string adds outer quotes but does not escape the inner ones, so the value a"b is
    // expected as "a"b".
    std::u16string printed;  // of the result when it compiles and runs
  };
  const Case cases[] = {
      {u"answer", true, u"42"},
      {u"answer == 42", true, u"true"},
      {u"answer != 42", true, u"false"},
      {u"if answer == 1 then 2 else 3", true, u"3"},
      {u"nothingHere", true, u"undefined"},
      {u"\"a\\\"b\"", true, u"\"a\"b\""},
      {u"1.5", true, u"1.5"},
      {u"-- comment only", true, u"OK"},
      {u"if answer then", false, u""},
      {u"\"open", false, u""},
      {u"answer %", false, u""},
  };
  for (const Case& c : cases) {
    // Each case gets its own stream and parser, so a script that fails to compile leaves no state
    // for the next.
    StringStream ss(c.script);
    Parser p;
    if (!c.compiles) {
      // These scripts must fail while being compiled; none of them reaches eval.
      EXPECT_THROW(p.compile_all(&ss), CompileError);
      continue;
    }
    Value* code = p.compile_all(&ss);
    EXPECT_EQ(code->eval()->print(), c.printed);
  }
}

TEST_F(ServicesMaxScript, ScriptResultComesBackAsATypedValue) {
  MaxScript::defineGlobal(u"answer", new Integer(42));
  FPValue r;
  EXPECT_TRUE(ExecuteMAXScriptScript(u"answer", TRUE, &r));
  EXPECT_EQ(r.type, int(TYPE_INT));
  EXPECT_EQ(r.i, 42);
  EXPECT_TRUE(ExecuteMAXScriptScript(u"\"text\"", TRUE, &r));
  // Wrapping both sides in MSTR compares the characters and not the pointers.
  EXPECT_EQ(MSTR(r.s), MSTR(u"text"));
  EXPECT_TRUE(ExecuteMAXScriptScript(u"undefined", TRUE, &r));
  // r still held the string result, so this also shows that a run without a value resets the type.
  EXPECT_EQ(r.type, int(TYPE_VOID));
}

TEST_F(ServicesMaxScript, CallingANonFunctionIsARuntimeError) {
  MaxScript::defineGlobal(u"answer", new Integer(42));
  // A name followed by a value compiles as a call, so the error comes only at run time, when
  // answer turns out to be an integer. The run returns false and keeps the message in its record.
  EXPECT_FALSE(ExecuteMAXScriptScript(u"answer 1", TRUE));
  EXPECT_NE(MaxScript::runs().back().error.find("Call needs function"), std::string::npos);
  // Unlike a script run, a direct call lets the exception through to the caller.
  EXPECT_THROW(MaxScript::call(u"noSuchFunction", {}), RuntimeError);
  EXPECT_THROW((&undefined)->to_int(), ConversionError);
}

TEST_F(ServicesMaxScript, GarbageCollectionKeepsGlobalsAndFreesTheRest) {
  MaxScript::defineGlobal(u"kept", new Integer(1));
  for (int i = 0; i < 10; ++i) new Integer(i);
  // Ten loose integers and the global make 11; the check allows for other values on the heap.
  EXPECT_GE(MaxScript::heapSize(), 11u);
  MaxScript::collectGarbage();
  EXPECT_EQ(MaxScript::global(u"kept")->to_int(), 1);
  // Only the integer held by the global is left. Shared values such as ok and undefined are not
  // part of this count.
  EXPECT_EQ(MaxScript::heapSize(), 1u);
}

TEST_F(ServicesMaxScript, EvaluationContextNestsPerThread) {
  EXPECT_EQ(MaxScript::contextDepth(), 0);
  {
    ScopedMaxScriptEvaluationContext outer;
    ScopedMaxScriptEvaluationContext inner;
    // Each scope adds one level and its destructor takes it back, so the depth is 0 again after
    // the block.
    EXPECT_EQ(MaxScript::contextDepth(), 2);
  }
  EXPECT_EQ(MaxScript::contextDepth(), 0);
}

}  // namespace
