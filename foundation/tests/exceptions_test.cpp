// ExceptionMsg, error chains (texts, ownership, release) and image error codes.
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using TUtils::ErrorCode;
using TUtils::ExceptionMsg;

namespace {

// Counts how often each record is freed while alive.
struct FreeCounter {
  // The hook lambda captures nothing and reaches the current counter's map through this static
  // pointer, so only one FreeCounter may be alive at a time.
  static std::map<const TUtils::ErrorRecord*, int>* counts;
  // Keyed by the address of the record. A count above 1 means a double free, provided that no
  // address is reused while counting.
  std::map<const TUtils::ErrorRecord*, int> seen;
  FreeCounter() {
    counts = &seen;
    TUtils::errorRecordFreeHook = [](const TUtils::ErrorRecord* r) { ++(*counts)[r]; };
  }
  ~FreeCounter() {
    // The hook goes first. If the pointer were cleared while the hook was still set, a record
    // freed then would write through null.
    TUtils::errorRecordFreeHook = nullptr;
    counts = nullptr;
  }
};
std::map<const TUtils::ErrorRecord*, int>* FreeCounter::counts = nullptr;

// The std::string copies the characters before the result of getErrorString can go away at the end
// of the statement.
std::string text(const ErrorCode& e) { return e.getErrorString().ptr(); }

}  // namespace

TEST(Exceptions, ExceptionMsgFormatsAndCuts) {
  ExceptionMsg e("Unhandled exception %x", 0xC0000005u);
  EXPECT_STREQ(e.getMessage(), "Unhandled exception c0000005");
  // The message holds up to 1023 characters. 2000 are cut to that length, and exactly 1023 pass
  // unchanged, which pins the limit from both sides.
  std::string big(2000, 'm');
  ExceptionMsg cut("%s", big.c_str());
  EXPECT_EQ(std::string(cut.getMessage()), std::string(1023, 'm'));
  ExceptionMsg exact("%s", std::string(1023, 'e').c_str());
  EXPECT_EQ(std::string(exact.getMessage()), std::string(1023, 'e'));
  try {
    throw ExceptionMsg("thrown %d", 5);
  } catch (const ExceptionMsg& m) {
    ExceptionMsg copy(m);  // thrown and passed on by value: the whole message is copied
    EXPECT_STREQ(copy.getMessage(), "thrown 5");
  }
}

TEST(Exceptions, EmptyChain) {
  ErrorCode e;
  EXPECT_FALSE(e.error());
  EXPECT_EQ(e.getErrorCode(0), 0);
  EXPECT_EQ(e.getErrorCode(), 0);
  EXPECT_EQ(text(e), "No error");
  // Four bytes hold "No " and the terminator: the text is cut to the buffer and still terminated.
  char buf[4];
  e.getErrorString(buf, sizeof buf);
  EXPECT_STREQ(buf, "No ");
}

TEST(Exceptions, ChainTextAndCodesByIndex) {
  ErrorCode e("A", 1, "first");
  // A new error is placed in front, so index 0 is the latest one and the text runs from newest to
  // oldest. An index outside the chain gives 0, the same answer as for an empty chain.
  e.addError("B", 2, "second");
  EXPECT_TRUE(e.error());
  EXPECT_EQ(text(e), "[B] second | [A] first");
  EXPECT_EQ(e.getErrorCode(0), 2);
  EXPECT_EQ(e.getErrorCode(1), 1);
  EXPECT_EQ(e.getErrorCode(2), 0);
  EXPECT_EQ(e.getErrorCode(-1), 0);
  char buf[10];
  e.getErrorString(buf, sizeof buf);
  EXPECT_STREQ(buf, "[B] secon");
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  char none[2] = {'#', '#'};
  e.getErrorString(none, 0);
  EXPECT_EQ(none[0], '#');

  // A record without name or message adds nothing between its separators.
  ErrorCode mixed(nullptr, 0, "m2");
  // The bare code -1 has neither name nor message, which leaves nothing between its two
  // separators, though its code can still be read by index. A record without a name also drops the
  // brackets, as "m2" shows.
  mixed.addError(-1).addError("A", 3, "m%d", 1);
  EXPECT_EQ(text(mixed), "[A] m1 |  | m2");
  EXPECT_EQ(mixed.getErrorCode(1), -1);
  ErrorCode noFormat("N", 4, nullptr);
  EXPECT_EQ(text(noFormat), "[N] ");
}

TEST(Exceptions, MessagesAreCutTo511Characters) {
  std::string big(600, 'x');
  // 600 characters are cut to 511, whether the record comes from the constructor or from addError.
  ErrorCode e("name", 1, "%s", big.c_str());
  EXPECT_EQ(std::string(e.head()->message), std::string(511, 'x'));
  e.addError(nullptr, 2, "%s", big.c_str());
  EXPECT_EQ(std::string(e.head()->message), std::string(511, 'x'));
}

TEST(Exceptions, SharedChainsAreFreedExactlyOnce) {
  FreeCounter freed;
  // These pointers outlive the block, where their records are freed. Afterwards they serve only as
  // map keys and must not be dereferenced.
  const TUtils::ErrorRecord* first;
  const TUtils::ErrorRecord* second;
  {
    ErrorCode a("A", 1, "first");
    a.addError("B", 2, "second");
    second = a.head();
    first = second->next;
    // Copying shares the chain and creates no records. Only the head gains an owner, so second
    // goes to 2 while first stays at 1, held by second alone. Clearing a then drops one owner and
    // frees nothing.
    ErrorCode b(a);
    EXPECT_EQ(second->refcount, 2);
    EXPECT_EQ(first->refcount, 1);  // owned by the record in front of it only
    a.clear();
    EXPECT_FALSE(a.error());
    EXPECT_EQ(text(b), "[B] second | [A] first");
    EXPECT_TRUE(freed.seen.empty());
    ErrorCode c;
    c = b;
    ErrorCode& same = c;
    c = same;                     // self-assignment changes nothing
    c.addError("C", 3, "third");  // a new head; b's chain is shared behind it
    // The two owners are now b and the new record "C". After b.clear() that record alone keeps
    // second alive, and c still shows all three texts.
    EXPECT_EQ(second->refcount, 2);
    b.clear();
    EXPECT_TRUE(freed.seen.empty());
    EXPECT_EQ(text(c), "[C] third | [B] second | [A] first");
  }
  // The end of the block destroys c, the last owner, so each of the three records goes exactly
  // once.
  ASSERT_EQ(freed.seen.size(), 3u);
  for (const auto& [record, n] : freed.seen) EXPECT_EQ(n, 1);
  EXPECT_EQ(freed.seen.count(first), 1u);
  EXPECT_EQ(freed.seen.count(second), 1u);
}

TEST(Exceptions, CauseIsTakenOver) {
  FreeCounter freed;
  {
    ErrorCode cause("open", 2, "no file");
    const TUtils::ErrorRecord* old = cause.head();
    // The chain is moved out of cause, not shared with it: cause ends up empty, and the old head,
    // now behind "load", still has a single owner.
    ErrorCode e(cause, "load", 7, "cannot load %s", "a.png");
    EXPECT_FALSE(cause.error());
    EXPECT_EQ(e.head()->next, old);
    EXPECT_EQ(old->refcount, 1);
    EXPECT_EQ(text(e), "[load] cannot load a.png | [open] no file");
    ErrorCode moved(std::move(e));
    // Reading e after the move is intended: a moved-from chain is empty and usable.
    EXPECT_FALSE(e.error());
    EXPECT_EQ(moved.getErrorCode(1), 2);
  }
  EXPECT_EQ(freed.seen.size(), 2u);
}

TEST(Exceptions, LongChainsAreReleasedWithoutRecursion) {
  FreeCounter freed;
  {
    ErrorCode e;
    // Releasing such a chain by recursion would need one stack frame per record and could exhaust
    // the stack, so a loop has to do it. All records are alive at the same time, which makes their
    // addresses distinct and the final count of 200000 exact.
    for (int i = 0; i < 200000; ++i) e.addError(i);
    EXPECT_EQ(e.getErrorCode(0), 199999);
    EXPECT_EQ(e.getErrorCode(199999), 0);
  }
  EXPECT_EQ(freed.seen.size(), 200000u);
}

TEST(Exceptions, ImageErrors) {
  // IMG_ERROR_NONE yields an empty chain, not a record with code 0, so error() stays false.
  EXPECT_FALSE(TUtils::makeImgError(TUtils::IMG_ERROR_NONE).error());
  ErrorCode format = TUtils::makeImgError(TUtils::IMG_ERROR_FORMAT);
  EXPECT_EQ(text(format), "error in file format");
  EXPECT_EQ(format.getErrorCode(), 3);
  EXPECT_EQ(format.head()->name, nullptr);
  const char* texts[] = {"no error",
                         "cannot open file",
                         "error reading file",
                         "error in file format",
                         "cannot allocate memory",
                         "format is not supported",
                         "internal error",
                         "error writing file"};
  // The array index doubles as the enum value, so the order of the texts here fixes the numbering
  // of the codes. Values on either side of the range give "unknown error".
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(TUtils::imgErrorText(TUtils::ImgErrorCode(i)), texts[i]);
  EXPECT_STREQ(TUtils::imgErrorText(TUtils::ImgErrorCode(8)), "unknown error");
  EXPECT_STREQ(TUtils::imgErrorText(TUtils::ImgErrorCode(-1)), "unknown error");
  EXPECT_STREQ(TUtils::imgErrorText(format), "error in file format");
  EXPECT_STREQ(TUtils::imgErrorText(ErrorCode()), "no error");

  // The '%' characters arrive as an argument and must come out unchanged. Using the finished
  // message as a format a second time would take "%d" for a conversion with no argument.
  ErrorCode pct = TUtils::makeImgError("TGA", 2, "%s", "100% done %d");
  EXPECT_EQ(text(pct), "[TGA] 100% done %d");
  std::string big(700, 'y');
  ErrorCode longText = TUtils::makeImgError("x", 1, "%s", big.c_str());
  EXPECT_EQ(std::string(longText.head()->message), std::string(511, 'y'));
  EXPECT_EQ(text(TUtils::makeImgError("y", 1, nullptr)), "[y] ");
}
