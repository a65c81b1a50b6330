// The progress and message sink: levels of the defaults, the drop rule and the slot order.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/progress.h"

namespace {

// One logMessage call as received. The text is an owned copy because the formatting buffer is gone
// once the call returns.
struct Message {
  int tag;
  int level;
  std::string text;
};

// Records every message the sink receives; the progress state is kept as given.
class RecordingCallback : public TUtils::ProgressCallback {
 public:
  // Only logMessage fills messages. Progress text, pumping and thread begin and end go to calls,
  // in order. The levelled functions and print are not overridden, so the tests run the defaults
  // of the base class.
  std::vector<Message> messages;
  std::vector<std::string> calls;
  int max = 0, progress = 0, abortValue = 0;

  int hostQuery0() override { return 0; }
  int hostQuery1() override { return 0; }
  void setProgressMax(int total) override { max = total; }
  int getProgressMax() override { return max; }
  void setProgress(int value) override { progress = value; }
  int getProgress() override { return progress; }
  void hostNotify0() override {}
  void setProgressText(const char* text) override { calls.push_back(std::string("text:") + text); }
  int getAbort() override { return abortValue; }
  int hostQuery2() override { return 0; }
  void setAbort(int value) override { abortValue = value; }
  int needsMessagePump() override { return 0; }
  void processMessages() override { calls.push_back("pump"); }
  void hostNotify1() override {}
  void hostNotify2() override {}
  void logMessage(int tag, int level, const char* format, ...) override {
    // Much larger than the 512-character limit under test, so a text that arrives short was cut by
    // the sender and not by this recorder.
    char buf[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    messages.push_back({tag, level, buf});
  }
  void hostNotify3() override {}
  void hostNotify4() override {}
  void beginThreads() override { calls.push_back("begin"); }
  void endThreads() override { calls.push_back("end"); }
  void hostNotify5() override {}
  void hostNotify6() override {}
};

TEST(ProgressSink, DefaultsSendAtTheirLevelsWithTagZero) {
  RecordingCallback r;
  TUtils::ProgressCallback& cb = r;
  const std::string folder(40, 'f');
  cb.info("Loading plugins from \"%s\"", folder.c_str());
  cb.warning("w%d", 1);
  cb.error("e%s", "2");
  cb.debug("d");
  cb.print("p");
  ASSERT_EQ(r.messages.size(), 5u);
  // In the order of the calls above: info, warning, error, debug, print. print shares the level of
  // info.
  const int levels[] = {20000, 19998, 9998, 39998, 20000};
  // The first text is built at run time from folder, so it is null here and checked after the
  // loop.
  const char* texts[] = {nullptr, "w1", "e2", "d", "p"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.messages[i].tag, 0);
    EXPECT_EQ(r.messages[i].level, levels[i]);
    if (texts[i]) {
      EXPECT_EQ(r.messages[i].text, texts[i]);
    }
  }
  EXPECT_EQ(r.messages[0].text, "Loading plugins from \"" + folder + "\"");
}

TEST(ProgressSink, MessagesOf512CharactersOrMoreAreDroppedWhole) {
  RecordingCallback r;
  TUtils::ProgressCallback& cb = r;
  // The limit lies between the first two: 511 characters and a terminator make 512 bytes, while
  // 512 characters leave no room for the terminator. A message over the limit is not sent at all,
  // not even shortened.
  const std::string fits(511, 'a'), exact(512, 'b'), longer(600, 'c');
  cb.warning("%s", longer.c_str());
  cb.info("%s", exact.c_str());
  cb.error("%s", exact.c_str());
  cb.debug("%s", longer.c_str());
  EXPECT_TRUE(r.messages.empty());
  cb.info("%s", fits.c_str());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, fits);
  // print is not formatted and not bounded.
  cb.print(longer.c_str());
  EXPECT_EQ(r.messages.back().text, longer);
}

// The sink treats its third argument as a format, so finished text has to reach it as an argument.
// Otherwise the recorder would read "%s %d" as directives and fetch arguments that were never
// passed.
TEST(ProgressSink, TextIsNeverFormattedTwice) {
  RecordingCallback r;
  TUtils::ProgressCallback& cb = r;
  cb.print("100% %s %d").print("second");
  // After the first formatting the text holds "%n", which a second pass would take as an order to
  // write through a pointer.
  cb.info("%s", "50% %n");
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0].text, "100% %s %d");
  EXPECT_EQ(r.messages[1].text, "second");
  EXPECT_EQ(r.messages[2].text, "50% %n");
}

TEST(ProgressSink, ErrorListGoesAtLevelZero) {
  RecordingCallback r;
  TUtils::ProgressCallback& cb = r;
  // An empty error is still sent, as "No error", so three messages are expected and not two.
  cb.error(TUtils::ErrorCode());
  TUtils::ErrorCode chain("loadLib", 126, "LoadLibrary failed (%i): %s", 126, "missing");
  cb.error(chain);
  TUtils::ErrorCode big("big", 1, "%s", std::string(700, 'x').c_str());
  cb.error(big);
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0].level, 0);
  EXPECT_EQ(r.messages[0].text, "No error");
  EXPECT_EQ(r.messages[1].text, "[loadLib] LoadLibrary failed (126): missing");
  // The limit covers the "[big] " prefix too, so fewer than 511 of the 700 letters remain.
  EXPECT_EQ(r.messages[2].text.size(), 511u);  // cut, not dropped
}

TEST(ProgressSink, DoNothingDefaults) {
  RecordingCallback r;
  TUtils::ProgressCallback& cb = r;
  cb.hook0();
  cb.hook1();
  cb.hook2();
  cb.hook3();
  cb.flushMessages();
  EXPECT_TRUE(r.messages.empty());
  // flushMessages must not reach processMessages by default, or "pump" would appear here.
  EXPECT_TRUE(r.calls.empty());
}

// Slot index of a virtual member function in the Itanium C++ ABI (GCC and clang): its
// pointer-to-member holds 1 + the byte offset of the slot in the virtual table.
template <class F>
long slotOf(F f) {
  // In this ABI a pointer to a member function is two words: the function part and an adjustment
  // of the object pointer. The check stops the build where the layout has another size.
  static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t parts[2];
  // Copying the bytes is the permitted way to look inside; reading the object through a ptrdiff_t
  // pointer would break the aliasing rules.
  std::memcpy(parts, &f, sizeof parts);
  // Taking away the 1 leaves the byte offset. With 8-byte pointers logMessage holds 129, and 128 /
  // 8 gives slot 16.
  return static_cast<long>((parts[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Callers compiled against the interface find functions by position, so inserting, removing or
// moving a virtual function shifts every later slot and fails here. The numbers skipped below,
// such as 6 and 9, are slots too and count towards the positions after them.
TEST(ProgressSink, SlotOrderOfTheInterface) {
  using P = TUtils::ProgressCallback;
  EXPECT_EQ(slotOf(&P::hostQuery0), 0);
  EXPECT_EQ(slotOf(&P::hostQuery1), 1);
  EXPECT_EQ(slotOf(&P::setProgressMax), 2);
  EXPECT_EQ(slotOf(&P::getProgressMax), 3);
  EXPECT_EQ(slotOf(&P::setProgress), 4);
  EXPECT_EQ(slotOf(&P::getProgress), 5);
  EXPECT_EQ(slotOf(&P::setProgressText), 7);
  EXPECT_EQ(slotOf(&P::getAbort), 8);
  EXPECT_EQ(slotOf(&P::setAbort), 10);
  EXPECT_EQ(slotOf(&P::needsMessagePump), 11);
  EXPECT_EQ(slotOf(&P::processMessages), 12);
  EXPECT_EQ(slotOf(&P::print), 15);
  EXPECT_EQ(slotOf(&P::logMessage), 16);
  EXPECT_EQ(slotOf(&P::beginThreads), 19);
  EXPECT_EQ(slotOf(&P::endThreads), 20);
  EXPECT_EQ(slotOf(&P::hook0), 23);
  EXPECT_EQ(slotOf(&P::hook3), 26);
  EXPECT_EQ(slotOf(&P::debug), 27);
  EXPECT_EQ(slotOf(&P::warning), 28);
  // The name error has two overloads, so the cast picks which one is measured. The one taking an
  // ErrorCode comes first, directly before the printf-style one.
  EXPECT_EQ(slotOf(static_cast<void (P::*)(const TUtils::ErrorCode&)>(&P::error)), 29);
  EXPECT_EQ(slotOf(static_cast<void (P::*)(const char*, ...)>(&P::error)), 30);
  EXPECT_EQ(slotOf(&P::info), 31);
  EXPECT_EQ(slotOf(&P::flushMessages), 32);
}

}  // namespace
