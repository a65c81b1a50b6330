// Host log, progress bar and prompts.
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/wideformat.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ServicesRenderLog, EntriesAreRecordedInOrderWithTheirKinds) {
  LogSys* log = TheLog();
  // The log is one shared object and these tests have no fixture, so each clears it before and
  // after use.
  log->clear();
  // %hs takes a narrow string, while %s in the next entry takes a UTF-16 one; the argument types
  // must match.
  log->LogEntry(SYSLOG_INFO, FALSE, u"Tesk", u"Loading %hs...", "plugins");
  log->LogEntry(SYSLOG_WARN, FALSE, u"Tesk", u"%s: %d of %i", u"Nodes", 3, 4);
  log->LogEntry(SYSLOG_ERROR, TRUE, nullptr, u"%.2f s", 1.5);
  auto e = log->entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, DWORD(SYSLOG_INFO));
  EXPECT_EQ(e[0].text, u"Loading plugins...");
  EXPECT_EQ(e[1].text, u"Nodes: 3 of 4");
  EXPECT_EQ(e[2].text, u"1.50 s");
  EXPECT_EQ(e[2].dialogue, TRUE);
  EXPECT_EQ(log->texts(SYSLOG_WARN), std::vector<std::string>{"Nodes: 3 of 4"});
  // Types outside the log's filter are not kept.
  log->SetLogTypes(SYSLOG_ERROR | SYSLOG_WARN);
  log->LogEntry(SYSLOG_DEBUG, FALSE, nullptr, u"hidden");
  // The filter belongs to the shared log. Left without SYSLOG_INFO, it would drop the entries that
  // the thread test below counts.
  log->SetLogTypes(SYSLOG_ERROR | SYSLOG_WARN | SYSLOG_INFO | SYSLOG_DEBUG);
  EXPECT_EQ(log->entries().size(), 3u);
  log->clear();
}

TEST(ServicesRenderLog, EntriesFromSeveralThreadsAreAllKept) {
  LogSys* log = TheLog();
  log->clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([log, t] {
      for (int i = 0; i < 100; ++i) log->LogEntry(SYSLOG_INFO, FALSE, nullptr, u"%d/%d", t, i);
    });
  // All threads must be finished before the count. Only the total, 4 times 100, is checked, since
  // the order between threads is not fixed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(log->count(SYSLOG_INFO), 400);
  log->clear();
}

TEST(ServicesRenderLog, WideFormatConversions) {
  struct Case {
    std::u16string got, want;
  };
  // With %05.1f, 3.14159 is rounded to 3.1 and filled with zeros to five characters, 003.1. %*d
  // takes its width, 4, from the arguments before the number 7. A null string and a lone percent
  // sign at the end must give text and not fail.
  const Case cases[] = {
      {maxsdk::formatWideArgs(u"[%5s|%-4s]", u"ab", u"c"), u"[   ab|c   ]"},
      {maxsdk::formatWideArgs(u"%.3s", u"abcdef"), u"abc"},
      {maxsdk::formatWideArgs(u"%S/%hs", "x", "y"), u"x/y"},
      {maxsdk::formatWideArgs(u"%05.1f%%", 3.14159), u"003.1%"},
      {maxsdk::formatWideArgs(u"%x %lld %c", 255u, 1LL << 40, int(u'Z')), u"ff 1099511627776 Z"},
      {maxsdk::formatWideArgs(u"%*d", 4, 7), u"   7"},
      {maxsdk::formatWideArgs(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {maxsdk::formatWideArgs(u"end %"), u"end %"},
  };
  for (const Case& c : cases) EXPECT_EQ(maxsdk::utf16ToUtf8(c.got), maxsdk::utf16ToUtf8(c.want));
  // The four-byte sequence needs a surrogate pair in UTF-16, so the round trip covers more than
  // single code units.
  EXPECT_EQ(maxsdk::utf16ToUtf8(maxsdk::utf8ToUtf16("\xF0\x9F\x98\x80 \xC3\xA9")), "\xF0\x9F\x98\x80 \xC3\xA9");
}

TEST(ServicesProgressBar, StartUpdateEndAndOneBarAtATime) {
  HostProgressBar& bar = TheProgressBar();
  bar.reset();
  EXPECT_TRUE(bar.start(u"Translating scene..", TRUE, nullptr, nullptr));
  // A refused start leaves the first bar and its title as they were.
  EXPECT_FALSE(bar.start(u"second", TRUE, nullptr, nullptr));
  bar.update(40, TRUE, u"Translating scene.. (40.0 percent)");
  bar.update(140, TRUE, nullptr);  // clamped, title kept
  EXPECT_EQ(bar.percent(), 100);
  EXPECT_EQ(bar.title(), u"Translating scene.. (40.0 percent)");
  bar.end();
  EXPECT_FALSE(bar.active());
  bar.update(5, TRUE, nullptr);  // ignored once ended
  // Start, two updates and end make four; the refused start and the late update leave no event.
  ASSERT_EQ(bar.events().size(), 4u);
  EXPECT_EQ(bar.events()[0].kind, HostProgressBar::kStart);
  EXPECT_EQ(bar.events()[3].kind, HostProgressBar::kEnd);
  bar.reset();
}

TEST(ServicesPrompts, StackAndTemporaryPrompt) {
  HostPrompts& p = ThePrompts();
  p.reset();
  p.push(u"one");
  p.push(u"two");
  p.replace(u"TWO");
  p.displayTemp(u"temp", 1000);
  // The temporary prompt covers the stack without changing it, so removing it brings back TWO.
  EXPECT_EQ(p.current(), u"temp");
  p.removeTemp();
  EXPECT_EQ(p.current(), u"TWO");
  p.pop();
  EXPECT_EQ(p.current(), u"one");
  p.pop();
  p.pop();  // popping an empty stack is harmless
  EXPECT_EQ(p.current(), u"");
  // Two pushes, one replace and one temporary prompt make four; popping and removing add nothing.
  EXPECT_EQ(p.history().size(), 4u);
  p.reset();
}

}  // namespace
