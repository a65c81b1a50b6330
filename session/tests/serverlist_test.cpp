// The distributed-rendering server list: its file read and written byte for byte, the
// session's tables of addresses and ports, names through the system's resolver, bad files
// read up to the format's bounds, and the settings dialog driven as a user drives it.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/folders.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialogs.h"
#include "session/dialogresources.h"
#include "session/renderthread.h"
#include "session/serverdialog.h"
#include "session/serverlist.h"
#include "session/tests/teskjxtest.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

// The file with two servers: an enabled host name with the single port 20206, a disabled
// dotted address with the ports 20200 to 20203 and 20210, and the two switches.
const char* const kTwoServers =
    "rendernode1 1 20206\n"
    "192.168.0.12 0 20200-20203,20210\n"
    "autostart_local_slave 1\n"
    "render_region_warning 1\n";

// Binary mode keeps the platform from translating line ends, which the byte comparisons depend on.
// A file that can't be opened gives an empty string, the same result as an empty file.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The text passes as a null-terminated pointer, so anything after an embedded zero would be cut
// off.
std::string utf8(const std::u16string& s) { return MSTR(s.c_str()).ToUTF8(); }

// Fixture that gives each test its own configuration folder, an empty list view and empty session
// tables. The tables, the scripted modal drivers and the recorded message boxes live outside the
// fixture object, so they are cleared both before and after a test; otherwise one test's leftovers
// would count in the next.
class ServerListTest : public TeskJxHostTest {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, so TearDown has to cope
  // with windows that were never created.
  void SetUp() override {
    TeskJxHostTest::SetUp();
    ASSERT_TRUE(folder.ok());
    // Points the plug-in configuration directory at the temporary folder. This has to come before
    // any read or write of the server list, which would otherwise use the directory set earlier.
    IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, MSTR::FromUTF8(folder.path()).data());
    // The window classes must be registered before the CreateWindowExW calls below can find them.
    win32::registerStandardControls();
    win32::registerCommonControls();
    // A popup without WS_VISIBLE, there only to be the parent of the list.
    owner = CreateWindowExW(0, WC_STATICW, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    list =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, owner, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // The check box of a row stands for the enabled flag of its server, so the list needs check
    // boxes before any row is read into it.
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);
    drServerNames.setCount(0);
    drServerPorts.setCount(0);
    win32::clearModalDrivers();
    win32::clearMessageBoxes();
  }
  void TearDown() override {
    // Destroying the parent also destroys its child windows, so the list needs no call of its own.
    DestroyWindow(owner);
    drServerNames.setCount(0);
    drServerPorts.setCount(0);
    win32::clearModalDrivers();
    win32::clearMessageBoxes();
    TeskJxHostTest::TearDown();
  }
  std::string file() const { return folder.file(kServerListFileName); }
  // The cells of row i as UTF-8, in column order: 0 is the server name, 1 the resolved address, 2
  // the port set.
  std::vector<std::string> row(HWND l, int i) {
    std::vector<std::string> out;
    for (const std::u16string& c : win32::listViewRow(l, i)) out.push_back(utf8(c));
    return out;
  }
  // Flattens the session's port table to "address:port" strings, one per port: a server with three
  // ports gives three entries with the same address.
  std::vector<std::string> endpoints() const {
    std::vector<std::string> out;
    for (const TUtils::DRServerPort& p : drServerPorts)
      out.push_back(std::string(p.address) + ":" + std::to_string(p.port));
    return out;
  }

  // As a member, the folder exists before SetUp runs and outlasts TearDown, so its path stays
  // valid for the whole test.
  testsupport::TempFolder folder{"tk-drcfg-"};
  HWND owner = nullptr, list = nullptr;
};

TEST_F(ServerListTest, TheTwoServerFileComesBackByteForByte) {
  folder.write(kServerListFileName, kTwoServers);
  // Neither switch can be -1 in the file, so a value left at -1 would show that the reader didn't
  // set it.
  int autostart = -1, warning = -1;
  // The result counts the endpoints put into the session's table. The last argument is false here,
  // so it is 0 although two servers are listed.
  EXPECT_EQ(readServerList(list, false, &autostart, &warning, false), 0);
  EXPECT_EQ(autostart, 1);
  EXPECT_EQ(warning, 1);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  // The middle cell is empty because this read was not asked to resolve names.
  EXPECT_EQ(row(list, 0), (std::vector<std::string>{"rendernode1", "", "20206"}));
  EXPECT_EQ(row(list, 1), (std::vector<std::string>{"192.168.0.12", "", "20200-20203,20210"}));
  EXPECT_TRUE(ListView_GetCheckState(list, 0));
  EXPECT_FALSE(ListView_GetCheckState(list, 1));

  // The expected bytes go to a second file and the list file is deleted, so what is compared below
  // can only have come from writeServerList.
  const std::string original = folder.write("expected.cfg", kTwoServers);
  std::remove(file().c_str());
  ASSERT_TRUE(writeServerList(list, autostart, warning));
  EXPECT_EQ(readAll(file()), kTwoServers);
  // And as cmp sees them, where it is installed.
  if (testsupport::haveTool("cmp")) {
    const std::string command = "cmp " + testsupport::shellQuote(original) + " " + testsupport::shellQuote(file());
    EXPECT_EQ(testsupport::runCommand(command).exitCode, 0);
  }
}

TEST_F(ServerListTest, PortsDefaultTo20206AndAreWrittenInTheSetsOwnForm) {
  struct Case {
    const char* line;
    const char* ports;
  };
  // The expected text shows how a port set is normalised: entries are sorted, so "20210,
  // 20200-20203" becomes "20200-20203,20210"; a reversed range is turned round, 5-3 to 3-5;
  // numbers are held to 1 to 65535, so 0 gives 1 and 70000 gives 65535. Text that is no port set,
  // such as "ports" or "7-1-2", gives the default 20206.
  for (const Case& c : {Case{"a 1", "20206"}, Case{"a 1 ", "20206"}, Case{"a 1 ports", "20206"},
                        Case{"a 1 20210, 20200-20203", "20200-20203,20210"}, Case{"a 1 5-3", "3-5"}, Case{"a 1 0", "1"},
                        Case{"a 1 70000", "65535"}, Case{"a 1 7-1-2", "20206"}, Case{"a 1 20206\r", "20206"}}) {
    folder.write(kServerListFileName, std::string(c.line) + "\n");
    // Clears the row of the previous case, so that the count of 1 below is about this line alone.
    ListView_DeleteAllItems(list);
    int a, w;
    readServerList(list, false, &a, &w, false);
    ASSERT_EQ(ListView_GetItemCount(list), 1) << c.line;
    EXPECT_EQ(row(list, 0)[2], c.ports) << c.line;
  }
}

TEST_F(ServerListTest, TheSessionTablesHoldTheEnabledServersThatResolve) {
  folder.write(kServerListFileName,
               "127.0.0.1 1 20206, 20210-20211\n"
               "10.0.0.9 0 20300\n"
               "no.such.host.invalid 1 20400\n"
               "localhost 1\n"
               "AUTOSTART_local_slave 0\n"
               "render_region_warning 0\n");
  int autostart = -1, warning = -1;
  EXPECT_EQ(readServerList(nullptr, false, &autostart, &warning, true), 4);
  EXPECT_EQ(autostart, 0);  // keywords compare without case
  EXPECT_EQ(warning, 0);
  // One entry per server here, against one per port in drServerPorts.
  ASSERT_EQ(drServerNames.count(), 2);
  EXPECT_EQ(std::string(drServerNames[0].address), "127.0.0.1");
  const std::vector<std::string> e = endpoints();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], "127.0.0.1:20206");
  EXPECT_EQ(e[2], "127.0.0.1:20211");
  // Only the start is compared, since localhost may be mapped to another address of the 127 block.
  EXPECT_EQ(e[3].substr(0, 4), "127.");  // localhost, on its default port
  EXPECT_EQ(e[3].substr(e[3].size() - 6), ":20206");
  // Without the table nothing is resolved and nothing enters it.
  drServerPorts.setCount(0);
  // The table was emptied just before, so a count of 0 afterwards proves that this read added
  // nothing.
  EXPECT_EQ(readServerList(nullptr, false, &autostart, &warning, false), 0);
  EXPECT_EQ(drServerPorts.count(), 0);
  // A missing file gives the defaults.
  std::remove(file().c_str());
  // Both switches still hold 0 from the reads before, so the 1s below must have been set by this
  // call even though there is no file.
  EXPECT_EQ(readServerList(nullptr, false, &autostart, &warning, true), 0);
  EXPECT_EQ(autostart, 1);
  EXPECT_EQ(warning, 1);
}

TEST_F(ServerListTest, NamesResolveThroughTheSystemsResolver) {
  unsigned char b[4] = {9, 9, 9, 9};
  EXPECT_EQ(resolveHostAddress("127.0.0.1", b), 0);
  EXPECT_EQ(formatIPv4(b), "127.0.0.1");
  EXPECT_EQ(resolveHostAddress("localhost", b), 0);
  EXPECT_EQ(b[0], 127);
  EXPECT_NE(resolveHostAddress("no.such.host.invalid", b), 0);
  // A failed lookup overwrites the result with zeros; the address of the localhost lookup before
  // it doesn't survive.
  EXPECT_EQ(formatIPv4(b), "0.0.0.0");
  for (const char* name : {"127.0.0.1", "localhost", "no.such.host.invalid"})
    addOrUpdateServerRow(list, name, parseServerPorts(nullptr), true, true, false);
  EXPECT_EQ(row(list, 0)[1], "127.0.0.1");
  EXPECT_EQ(row(list, 1)[1].substr(0, 4), "127.");
  EXPECT_EQ(row(list, 2)[1], "???");
  EXPECT_EQ(row(list, 2)[2], "20206");
}

TEST_F(ServerListTest, TheRegionWarningChangesOnlyItsDigit) {
  // The first line merely begins with the keyword and must not match; the real one is partly in
  // capitals and must. The lines around it show that neither their text nor their order is
  // touched.
  const std::string text = "render_region_warning_not 1\nrendernode1 1 20206\nRENDER_region_warning 1\ntail 0 1\n";
  folder.write(kServerListFileName, text);
  ASSERT_TRUE(writeRegionWarning(false));
  std::string expected = text;
  // The keyword has 21 characters and a blank follows, so the digit is at offset 22. The capitals
  // in the search text keep find() from stopping at the first line.
  expected[expected.find("RENDER_region_warning 1") + 22] = '0';
  EXPECT_EQ(readAll(file()), expected);
  ASSERT_TRUE(writeRegionWarning(true));
  EXPECT_EQ(readAll(file()), text);
  folder.write(kServerListFileName, "rendernode1 1 20206\n");
  // Without a line for the switch the call fails and adds none, so the file stays as it was. A
  // missing file fails in the same way.
  EXPECT_FALSE(writeRegionWarning(false));
  EXPECT_EQ(readAll(file()), "rendernode1 1 20206\n");
  std::remove(file().c_str());
  EXPECT_FALSE(writeRegionWarning(false));
}

TEST_F(ServerListTest, BadFilesAreReadUpToTheFormatsBounds) {
  // 10^5 servers: all listed; the session's table takes ports up to its bound.
  std::string many;
  for (int i = 0; i < 100000; ++i)
    many += "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." + std::to_string(i % 256) +
            " 1 20206\n";
  folder.write(kServerListFileName, many);
  int a, w;
  ServerListReport report;
  // Each server has one port, so servers and endpoints count alike here. The call returns what was
  // stored, and the report counts the endpoints beyond the bound.
  EXPECT_EQ(readServerList(nullptr, false, &a, &w, true, &report), kMaxSessionEndpoints);
  EXPECT_EQ(report.droppedEndpoints, 100000 - kMaxSessionEndpoints);
  EXPECT_EQ(drServerPorts.count(), kMaxSessionEndpoints);
  // The bound belongs to the session's table; reading into the list shows every server.
  readServerList(list, false, &a, &w, false);
  EXPECT_EQ(ListView_GetItemCount(list), 100000);

  // Lines too long, names too long, zero bytes and garbage are skipped; the rest is read.
  std::string bad =
      std::string(600, 'x') + " 1 20206\n" + std::string(300, 'n') + " 1 20206\n" + std::string("nul\0name 1 5\n", 13);
  // The name of invalid UTF-8 bytes is not one of the bad lines: it is listed first and has to
  // survive being written back. The switch at the end shows that reading goes on past the bad
  // lines.
  bad += std::string("\xff\xfe\x01\x02\x80 1 7\n") + "good 1 20300\n" + "noflag\n" + "\n" + "render_region_warning 0\n";
  // 37 is odd, so i * 37 takes each of the 256 byte values once, beginning with zero. The newline,
  // which comes up at i = 194 (7178 is 28 * 256 + 10), is replaced by a blank to keep the garbage
  // on one line.
  for (int i = 0; i < 256; ++i) bad += static_cast<char>((i * 37) & 0xFF) == '\n' ? ' ' : static_cast<char>(i * 37);
  bad += "\nlast 1 1-3\n";
  folder.write(kServerListFileName, bad);
  ListView_DeleteAllItems(list);
  // A fresh report, so the counts from the large file don't enter this check.
  report = ServerListReport();
  readServerList(list, false, &a, &w, false, &report);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(report.skippedLines, 5);
  std::vector<std::string> names;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) names.push_back(row(list, i)[0]);
  ASSERT_GE(names.size(), 3u);
  // Index 0 is the row whose name is not valid UTF-8.
  EXPECT_EQ(names[1], "good");
  EXPECT_EQ(names.back(), "last");
  // What was listed is written back as it was read: bytes that are not UTF-8 included.
  ASSERT_TRUE(writeServerList(list, a, w));
  const std::string written = readAll(file());
  // The list holds UTF-16 text, so the reader and writer must map invalid bytes there and back
  // without loss; replacing them with a substitute character would rename the user's server on
  // saving.
  EXPECT_NE(written.find("\xff\xfe\x01\x02\x80 1 7\n"), std::string::npos);
  EXPECT_NE(written.find("last 1 1-3\n"), std::string::npos);
}

// ---- The settings dialog ----

// Finds the tooltip a dialog made.
HWND tooltipOf(HWND dialog) {
  // A tooltip is a popup rather than a child, so it isn't among the dialog's controls. GetParent
  // gives the owner of such a window, which tells this dialog's tooltip from others on the thread.
  for (HWND w : win32::threadWindows(0)) {
    WCHAR cls[64] = {0};
    GetClassNameW(w, cls, 64);
    if (std::u16string(cls) == TOOLTIPS_CLASSW && GetParent(w) == dialog) return w;
  }
  return nullptr;
}

// The user's part in the add/edit dialog: the fields' start texts are checked, then filled
// and OK (or Cancel) pressed.
win32::ModalDriver serverDialog(std::u16string name, std::u16string ports, bool ok = true,
                                std::string* seenName = nullptr) {
  // The strings are captured by value because the driver runs later, when the dialog opens.
  // seenName is captured as a pointer, so its target must live until then.
  return [=](HWND dialog, int id) {
    EXPECT_EQ(id, dlgres::kAddServerDialog);
    // The start text has to be read before userType replaces it.
    if (seenName) {
      WCHAR text[512];
      GetDlgItemTextW(dialog, dlgres::kServerName, text, 512);
      *seenName = utf8(text);
    }
    win32::userType(GetDlgItem(dialog, dlgres::kServerName), name);
    win32::userType(GetDlgItem(dialog, dlgres::kServerPorts), ports);
    // The click comes last because it ends the dialog, and the fields can't be filled after that.
    win32::userClick(GetDlgItem(dialog, ok ? IDOK : IDCANCEL));
  };
}

// Adds the dialog's side to the fixture. A modal dialog doesn't return to its caller until it
// closes, so the user's actions are queued as drivers before the dialog is opened, and they run
// inside it.
class ServerDialogTest : public ServerListTest {
 protected:
  // Runs the settings dialog with driver playing the user.
  INT_PTR run(std::function<void(HWND)> driver) {
    // The driver has to close the dialog itself, by OK, Cancel or WM_CLOSE, as its last act. An
    // ASSERT inside a driver leaves only the driver, not the test.
    win32::pushModalDriver([driver](HWND dialog, int id) {
      EXPECT_EQ(id, dlgres::kDRSettingsDialog);
      driver(dialog);
    });
    return showDRSettingsDialog(nullptr);
  }
  static HWND listOf(HWND dialog) { return GetDlgItem(dialog, dlgres::kServerList); }
  // The texts of the message boxes recorded since the last clearMessageBoxes, in order.
  std::vector<std::u16string> boxTexts() const {
    std::vector<std::u16string> out;
    for (const win32::MessageBoxRecord& r : win32::messageBoxes()) out.push_back(r.text);
    return out;
  }
};

TEST_F(ServerDialogTest, OpensWithTheFileAndWritesItOnOkOnly) {
  folder.write(kServerListFileName, kTwoServers);
  INT_PTR result = run([&](HWND dialog) {
    HWND l = listOf(dialog);
    ASSERT_EQ(ListView_GetItemCount(l), 2);
    std::vector<win32::ListViewColumn> cols = win32::listViewColumns(l);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].title, u"Server name");
    EXPECT_EQ(cols[3].width, 300);
    EXPECT_EQ(IsDlgButtonChecked(dialog, dlgres::kUseLocalHost), BST_CHECKED);
    // Changes a switch and removes a row before Cancel, so there is something that could wrongly
    // be saved.
    win32::userClick(GetDlgItem(dialog, dlgres::kRegionWarning));
    win32::userSelectItems(l, {1});
    win32::userClick(GetDlgItem(dialog, dlgres::kRemoveServer));
    win32::userClick(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readAll(file()), kTwoServers);  // Cancel writes nothing

  // This dialog starts from the unchanged file: the warning is on again, so one click turns it to
  // 0, and row 1 is again the disabled server.
  result = run([&](HWND dialog) {
    win32::userClick(GetDlgItem(dialog, dlgres::kRegionWarning));
    win32::userSelectItems(listOf(dialog), {1});
    win32::userClick(GetDlgItem(dialog, dlgres::kRemoveServer));
    win32::userClick(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readAll(file()), "rendernode1 1 20206\nautostart_local_slave 1\nrender_region_warning 0\n");
}

TEST_F(ServerDialogTest, AddingAServerAsksWhatThePartAsks) {
  folder.write(kServerListFileName, kTwoServers);
  run([&](HWND dialog) {
    HWND l = listOf(dialog);
    struct Step {
      std::u16string name, ports;
      int answer;  // of the port question, 0: none scripted
      bool added;
      const char16_t* box;  // the message shown, null: none
    };
    // The steps build on one another. The fourth is refused because names compare without case and
    // port 20206 is shared; the fifth has the same name but no common port and is accepted. The
    // range 20000-20100 holds 101 ports, enough to bring up the question, and the answer decides
    // whether the row is added.
    const Step steps[] = {
        {u"", u"20206", 0, false, kNoServerText},
        {u"render 2", u"20206", 0, false, kBlankInNameText},
        {std::u16string(300, u'n'), u"20206", 0, false, kLongNameText},
        {u"RENDERNODE1", u"20206", 0, false, kDuplicateServerText},  // same name, shared port
        {u"rendernode1", u"20207-20210", 0, true, nullptr},          // same name, other ports
        {u"render3", u"20000-20100", IDCANCEL, false, kManyPortsText},
        {u"render3", u"20000-20100", IDOK, true, kManyPortsText},
        {u"render4", u"x", 0, true, nullptr},
    };
    for (const Step& s : steps) {
      win32::clearMessageBoxes();
      // The box opens while the click below is being handled, so its answer must be queued first.
      if (s.answer) win32::pushMessageBoxAnswer(s.answer);
      const int before = ListView_GetItemCount(l);
      win32::pushModalDriver(serverDialog(s.name, s.ports));
      win32::userClick(GetDlgItem(dialog, dlgres::kAddServer));
      EXPECT_EQ(ListView_GetItemCount(l), before + (s.added ? 1 : 0)) << utf8(s.name);
      // Compares the whole list of boxes, so an unexpected or repeated message fails as well as a
      // missing one.
      EXPECT_EQ(boxTexts(), s.box ? std::vector<std::u16string>{s.box} : std::vector<std::u16string>{}) << utf8(s.name);
    }
    // New servers are enabled; an unparsable port text is the default port.
    const int n = ListView_GetItemCount(l);
    EXPECT_TRUE(ListView_GetCheckState(l, n - 1));
    // The last row is render4, whose port text was "x"; the row before it is render3, added once
    // its question was answered with OK.
    EXPECT_EQ(row(l, n - 1)[2], "20206");
    EXPECT_EQ(row(l, n - 2)[2], "20000-20100");
    // Cancel in the add dialog changes nothing.
    win32::pushModalDriver(serverDialog(u"render5", u"1", false));
    win32::userClick(GetDlgItem(dialog, dlgres::kAddServer));
    EXPECT_EQ(ListView_GetItemCount(l), n);
    win32::userClick(GetDlgItem(dialog, IDOK));
  });
  // Added servers follow those from the file in the order they were entered, and the disabled
  // server keeps its 0.
  EXPECT_EQ(readAll(file()),
            "rendernode1 1 20206\n192.168.0.12 0 20200-20203,20210\nrendernode1 1 20207-20210\n"
            "render3 1 20000-20100\nrender4 1 20206\nautostart_local_slave 1\nrender_region_warning 1\n");
}

TEST_F(ServerDialogTest, EditingChangesTheSelectedServerAndItsTooltipExplainsThePorts) {
  folder.write(kServerListFileName, kTwoServers);
  run([&](HWND dialog) {
    HWND l = listOf(dialog);
    // No selection: nothing to edit.
    win32::userSelectItems(l, {});
    win32::userClick(GetDlgItem(dialog, dlgres::kEditServer));
    // The driver queued by run has already been taken, and none was queued for this click.
    EXPECT_EQ(win32::pendingModalDrivers(), 0u);
    // A double click on the name edits that row; the dialog starts with its texts.
    std::string seen;
    // Looks at the tooltip while the add/edit dialog is open, then hands over to the usual driver,
    // which closes it. Capturing by reference works because the dialog ends before userDoubleClick
    // returns.
    win32::pushModalDriver([&](HWND d, int id) {
      HWND tip = tooltipOf(d);
      ASSERT_NE(tip, nullptr);
      ASSERT_EQ(win32::toolTipTools(tip).size(), 1u);
      EXPECT_EQ(win32::toolTipTools(tip)[0].text, kPortsTooltip);
      EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 10000);
      const int len = static_cast<int>(std::u16string(kPortsTooltip).size());
      // The tip stays up longer the longer its text: 200 characters give 50 * 299 = 14950 ms. The
      // delay is capped at 32767, the largest signed 16-bit value, which takes effect from 557
      // characters on.
      EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), std::min(50 * (len + 99), 32767));
      serverDialog(u"renamed", u"30100-30103", true, &seen)(d, id);
    });
    win32::userDoubleClick(l, 1, 0);
    EXPECT_EQ(seen, "192.168.0.12");
    EXPECT_EQ(row(l, 1)[0], "renamed");
    EXPECT_EQ(row(l, 1)[2], "30100-30103");
    EXPECT_FALSE(ListView_GetCheckState(l, 1));  // editing keeps the row's state
    // A double click on another column does not edit.
    win32::userDoubleClick(l, 0, 2);
    // No driver is queued for the double click on the port column, and the row keeps its name.
    EXPECT_EQ(row(l, 0)[0], "rendernode1");
    win32::userClick(GetDlgItem(dialog, IDOK));
  });
}

TEST_F(ServerDialogTest, ChecksFollowAcrossTheSelectionAndResolveFillsTheAddresses) {
  folder.write(kServerListFileName,
               "127.0.0.1 1 20206\nno.such.host.invalid 1 20206\nrendernode1 1 20206\n"
               "autostart_local_slave 1\nrender_region_warning 1\n");
  run([&](HWND dialog) {
    HWND l = listOf(dialog);
    win32::userSelectItems(l, {0, 2});
    win32::userToggleCheck(l, 0);  // unchecks row 0: the other selected row follows
    EXPECT_FALSE(ListView_GetCheckState(l, 0));
    EXPECT_FALSE(ListView_GetCheckState(l, 2));
    EXPECT_TRUE(ListView_GetCheckState(l, 1));  // not selected
    // Row 2 is toggled this time and row 0 follows, so the change spreads from whichever selected
    // row is clicked.
    win32::userToggleCheck(l, 2);
    EXPECT_TRUE(ListView_GetCheckState(l, 0));
    win32::userSelectItems(l, {1});
    win32::userToggleCheck(l, 1);  // a single selected row: only itself
    EXPECT_FALSE(ListView_GetCheckState(l, 1));
    EXPECT_TRUE(ListView_GetCheckState(l, 0));

    // Resolve saves the list and reads it back with addresses. The count of 3 below shows that the
    // rows are not doubled by this.
    win32::userClick(GetDlgItem(dialog, dlgres::kResolve));
    ASSERT_EQ(ListView_GetItemCount(l), 3);
    EXPECT_EQ(row(l, 0)[1], "127.0.0.1");
    // What rendernode1 resolves to depends on the machine's network; these two rows have fixed
    // answers.
    EXPECT_EQ(row(l, 1)[1], "???");
    EXPECT_FALSE(ListView_GetCheckState(l, 1));  // written, then read back
    win32::userClick(GetDlgItem(dialog, IDCANCEL));
  });
  // Resolve wrote the file; Cancel afterwards keeps what it wrote.
  EXPECT_EQ(readAll(file()),
            "127.0.0.1 1 20206\nno.such.host.invalid 0 20206\nrendernode1 1 20206\n"
            "autostart_local_slave 1\nrender_region_warning 1\n");
}

TEST_F(ServerDialogTest, TheSizeFollowsTheUserWithinItsBoundsAndIsKept) {
  int width = 0, height = 0;
  // The test's folder is new and holds no saved placement, so the defaults come back in place of
  // the zeros.
  loadDialogPlacement(&width, &height);
  EXPECT_EQ(width, kDefaultDialogWidth);
  EXPECT_EQ(height, kDefaultDialogHeight);
  run([&](HWND dialog) {
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, kDefaultDialogWidth);
    EXPECT_EQ(r.bottom - r.top, kDefaultDialogHeight);
    // Window rectangles are in screen coordinates. SWP_NOMOVE in the calls below keeps the
    // dialog's corner in place, so differences between two readings come from the layout alone.
    RECT ok0{}, list0{}, check0{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok0);
    GetWindowRect(listOf(dialog), &list0);
    GetWindowRect(GetDlgItem(dialog, dlgres::kUseLocalHost), &check0);
    // Larger: OK keeps its corner distance, the check box its bottom distance, the list grows.
    SetWindowPos(dialog, nullptr, 0, 0, kDefaultDialogWidth + 100, kDefaultDialogHeight + 50,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT ok1{}, list1{}, check1{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok1);
    GetWindowRect(listOf(dialog), &list1);
    GetWindowRect(GetDlgItem(dialog, dlgres::kUseLocalHost), &check1);
    EXPECT_EQ(ok1.left - ok0.left, 100);
    EXPECT_EQ(ok1.top - ok0.top, 50);
    EXPECT_EQ((list1.right - list1.left) - (list0.right - list0.left), 100);
    EXPECT_EQ((list1.bottom - list1.top) - (list0.bottom - list0.top), 50);
    EXPECT_EQ(check1.left, check0.left);
    EXPECT_EQ(check1.top - check0.top, 50);
    // Too small: held to the frame's width and 150 pixels.
    SetWindowPos(dialog, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(dialog, &r);
    RECT frame{};
    GetWindowRect(GetDlgItem(dialog, dlgres::kServerFrame), &frame);
    EXPECT_GT(r.right - r.left, 50);
    // The width has no fixed number: the right edge may not pass inside that of the server frame.
    // The height stops at a constant.
    EXPECT_GE(r.right, frame.right);
    EXPECT_EQ(r.bottom - r.top, kMinDialogHeight);
    SetWindowPos(dialog, nullptr, 0, 0, 520, 340, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageW(dialog, WM_CLOSE, 0, 0);  // closing keeps the size too
  });
  // Reads the stored size back without a dialog; the second run below then checks that a new
  // dialog opens with it.
  loadDialogPlacement(&width, &height);
  EXPECT_EQ(width, 520);
  EXPECT_EQ(height, 340);
  EXPECT_NE(readAll(folder.file(kPlacementFileName)).find("[DRSettingsPlacementJx]"), std::string::npos);
  run([&](HWND dialog) {
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, 520);
    win32::userClick(GetDlgItem(dialog, IDCANCEL));
  });
}

}  // namespace
