// The plug-ins' actions and render servers on the command line.
#include "host/hostactions.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/console.h"
#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"

namespace tkjxhost {

namespace {

// Turns command-line text into timed actions, runs them through the core interface's action
// manager, and provides a temporary configuration folder for a server list. ParseScheduledAction
// fills the entries that RunDueActions compares with the elapsed seconds and hands to
// RunNamedAction, which looks the name up afresh on each run. The folder is independent of the
// actions: Install creates it and points the host at it, and the destructor clears that setting
// and removes it.
std::string text(void (ActionItem::*get)(MSTR&), ActionItem* item) {
  MSTR s;
  (item->*get)(s);
  return s.ToUTF8();
}

// Null when there is no core interface; callers treat that as having no tables or no matching
// action.
IActionManager* actions() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetActionManager() : nullptr;
}

}  // namespace

std::string ParseScheduledAction(const char* value, ScheduledAction& out) {
  if (!value || !*value) return "--action needs an action's name (NAME or NAME@SECONDS)";
  ScheduledAction s;
  s.name = value;
  // A time after the last '@', when it is one; otherwise the '@' belongs to the name.
  const size_t at = s.name.rfind('@');
  // Requiring a position above 0 keeps the name from becoming empty: "@5" is a name.
  if (at != std::string::npos && at > 0) {
    const std::string seconds = s.name.substr(at + 1);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // spoil the test below.
    errno = 0;
    const double v = std::strtod(seconds.c_str(), &end);
    if (!seconds.empty() && !*end && !errno) {
      // Written as a negated range so that NaN, which strtod accepts, is refused too.
      if (!(v >= 0 && v <= 86400)) return "--action needs a time between 0 and 86400 seconds: " + seconds;
      s.seconds = v;
      s.name.resize(at);
    }
  }
  out = s;
  return "";
}

void PrintActions(FILE* out) {
  IActionManager* am = actions();
  const int tables = am ? am->NumActionTables() : 0;
  if (tables == 0) std::fprintf(out, "No action tables.\n");
  for (int t = 0; t < tables; ++t) {
    ActionTable* table = am->GetTable(t);
    std::fprintf(out, "Action table 0x%08x \"%s\": %d action(s)\n", static_cast<unsigned>(table->GetId()),
                 table->GetName().ToUTF8().c_str(), table->Count());
    for (int i = 0; i < table->Count(); ++i) {
      ActionItem* item = (*table)[i];
      std::fprintf(out, "  %d \"%s\" (menu \"%s\", %s)%s%s\n", item->GetId(),
                   text(&ActionItem::GetButtonText, item).c_str(), text(&ActionItem::GetMenuText, item).c_str(),
                   text(&ActionItem::GetCategoryText, item).c_str(), item->IsEnabled() ? "" : ", disabled",
                   item->IsChecked() ? ", checked" : "");
    }
  }
}

std::string RunNamedAction(const std::string& name) {
  IActionManager* am = actions();
  ActionTableId table = 0;
  // The lookup also fills in the table's id, which invoke needs together with the item's own id.
  ActionItem* item = am ? am->findAction(MSTR::FromUTF8(name).data(), &table) : nullptr;
  if (!item) return "no such action";
  if (!item->IsEnabled()) return "disabled";
  return am->invoke(table, item->GetId()) ? "done" : "did nothing";
}

int RunDueActions(std::vector<ScheduledAction>& list, double seconds, int imageUpdates, Console& console) {
  int ran = 0;
  for (ScheduledAction& a : list) {
    // An action runs on the first call at or after its time: one set for 2.5 is passed over at 2.4
    // and runs at 2.6. Several due together run in list order, not by time.
    if (a.done || a.seconds > seconds) continue;
    // Marked before the outcome is known, so an unknown or disabled action is reported once and
    // not retried.
    a.done = true;
    ++ran;
    const std::string outcome = RunNamedAction(a.name);
    console.line("[host] action \"%s\" at %.2f s: %s (%d image updates)", a.name.c_str(), seconds, outcome.c_str(),
                 imageUpdates);
  }
  return ran;
}

ServerListFolder::~ServerListFolder() {
  if (folder_.empty()) return;
  // Clear the setting before the folder it names disappears.
  IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, u"");
  // What the session wrote there goes with the folder (the list, the dialog's placement).
  for (const char* name : {"teskjx_dr.cfg", "tesktfbuser.ini"}) std::remove((folder_ + "/" + name).c_str());
  // rmdir removes only an empty folder, so any further file the session writes there must join the
  // names above.
  rmdir(folder_.c_str());
}

bool ServerListFolder::Install(const std::string& file, std::string* error) {
  // Tested before anything is created, so an unreadable list leaves no folder behind.
  if (!std::ifstream(file, std::ios::binary)) {
    if (error) *error = "cannot read the server list \"" + file + "\"";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tkjxhost-plugcfg-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) {
    if (error) *error = "cannot make a plug-in configuration folder";
    return false;
  }
  // Recorded before the copy so that the destructor also removes the folder when copying fails.
  folder_ = pattern;
  std::error_code ec;
  if (!std::filesystem::copy_file(file, folder_ + "/teskjx_dr.cfg", ec)) {
    if (error) *error = "cannot copy the server list \"" + file + "\"";
    return false;
  }
  // Done last, so the host is not pointed at a folder that lacks the list.
  IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, MSTR::FromUTF8(folder_).data());
  return true;
}

}  // namespace tkjxhost
