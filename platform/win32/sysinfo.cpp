// Temporary folder, registry, version, memory figures, processes and modules, console
// and environment block of the stand-in.
#include "platform/win32/sysinfo.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/win32/files.h"
#include "platform/win32/text.h"

// Answers a set of Windows system queries from Linux sources such as environment variables, /proc,
// the loader's object list and the standard descriptors. Registry, version, memory and console
// each keep a process-wide state object with its own mutex; helpers whose names end in Locked
// expect the caller to hold it, apart from the seeding done while the registry is being
// constructed. The setters and the console recorder in namespace win32 write into those states,
// and the global API functions consult the same states when called, so a preset value takes the
// place of a live one. Handles and registry keys are looked up before they are used.
extern char** environ;

namespace win32 {

namespace {

// The pseudo handle of the calling process is the value -1, not an object, so processId compares
// it by value before any handle lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// A Linux path in the stand-in's Windows form.
std::string windowsForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Copies text and a terminator when they fit: the length; else the size needed.
template <class C>
DWORD copyOut(const std::basic_string<C>& text, DWORD size, C* buffer) {
  // The test counts the terminator: a text of 5 characters needs size 6. With size 5 the result is
  // 6 and nothing is written; with size 6 the result is 5. For a non-null buffer, a result below
  // size therefore means the copy was made.
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// Changes only A to Z and leaves other bytes alone, so registry lookups don't depend on the
// locale.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- Temporary folder ----

// The private folder of the user under base: created 0700 when missing, refused when it is
// a link, not a folder, another user's, or open to others.
bool privateFolder(const std::string& base, std::string* folder) {
  // Trailing slashes are dropped before the name is added, so "/tmp//" and user 1000 give
  // "/tmp/tesk-1000".
  std::string dir = base;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/tesk-" + std::to_string(getuid());
  // Creating first and inspecting afterwards avoids a separate existence test. EEXIST is not a
  // failure here, because the checks below decide whether the existing entry is acceptable.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it points to a
  // folder. The mask 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050
  // and is refused.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return false;
  *folder = dir;
  return true;
}

// TMP wins over TEMP, and either is taken as it stands, without creating or checking the folder.
// Only when both are unset or empty is a private folder made under TMPDIR, or under /tmp.
bool tempFolder(std::string* folder) {
  for (const char* name : {"TMP", "TEMP"}) {
    const char* v = getenv(name);
    if (v && *v) {
      *folder = v;
      return true;
    }
  }
  const char* base = getenv("TMPDIR");
  return privateFolder(base && *base ? base : "/tmp", folder);
}

// Shared by both GetTempPath forms. On failure it sets the last error, so the callers only have to
// return 0.
bool tempPathText(std::string* text) {
  std::string folder;
  if (!tempFolder(&folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *text = windowsForm(folder);
  // The text can't be empty here, which back() requires: tempFolder skips empty variables, and a
  // private folder's name ends in the user id. The separator is added only when missing, so
  // callers can append a file name directly.
  if (text->back() != '\\') *text += '\\';
  return true;
}

// ---- Registry ----

struct RegValue {
  DWORD type;
  // The raw bytes as a query returns them; for the strings stored by this code they include the
  // terminating zero.
  std::vector<BYTE> data;
};

// What an opened HKEY points to. It holds a path and not a pointer into the key map, so deleting
// or reseeding keys leaves no dangling reference; a query through such a handle looks the path up
// again.
struct OpenKey {
  std::string path;  // lower case, from the root name
};

struct Registry {
  std::mutex lock;
  // Maps a full key path to its values. A key without values is still present, with an empty inner
  // map, which is how an open tells an existing key from a missing one.
  std::map<std::string, std::map<std::string, RegValue>> keys;  // lower-case paths and names
  // The keys handed out and not yet closed. An HKEY is checked for membership here before it is
  // dereferenced.
  std::set<const OpenKey*> open;

  Registry() { seed(); }

  // Puts the registry back to one value, the computer name. Open handles are kept, and resolve
  // again if their path exists afterwards.
  void seed() {
    keys.clear();
    char host[256] = {};
    // gethostname need not terminate a name it cuts short. The zeroed array and the length of one
    // less keep a zero at the end for strcspn.
    gethostname(host, sizeof host - 1);
    std::string name(host, strcspn(host, "."));
    // The host "workstation-number7.lan" is first cut at the dot, then to 15 characters, and is
    // stored in capitals as "WORKSTATION-NUM".
    name = name.substr(0, 15);  // a NetBIOS name
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<BYTE> bytes(name.begin(), name.end());
    bytes.push_back(0);
    setLocked("hklm\\system\\currentcontrolset\\control\\computername\\computername", "computername",
              RegValue{REG_SZ, bytes});
  }

  void createLocked(const std::string& path) {
    // Adds each ancestor before the key itself, so "hklm\a\b" yields "hklm", "hklm\a" and
    // "hklm\a\b". Indexing the map inserts an empty entry only where there is none, so existing
    // values survive.
    for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1)) keys[path.substr(0, i)];
    keys[path];
  }
  // Lower-cases the value name itself but expects a path already in lower case, as joinKey
  // produces. An existing value of that name is replaced.
  void setLocked(const std::string& path, const std::string& name, RegValue value) {
    createLocked(path);
    keys[path][lowerAscii(name)] = std::move(value);
  }
};

// Allocated once and not deleted, so that code running during static destruction at exit can still
// use it. The other state accessors here follow the same pattern.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Recognises the predefined roots by value. Null means the key isn't one of them and has to be an
// OpenKey pointer.
const char* rootName(HKEY root) {
  switch (reinterpret_cast<ULONG_PTR>(root)) {
    case 0x80000000u: return "hkcr";
    case 0x80000001u: return "hkcu";
    case 0x80000002u: return "hklm";
    case 0x80000003u: return "hku";
    default: return nullptr;
  }
}

// The path of a root or open key, under the registry lock.
bool keyPathLocked(Registry& r, HKEY key, std::string* path) {
  if (const char* root = rootName(key)) {
    *path = root;
    return true;
  }
  // The cast alone reads no memory. The pointer is dereferenced only after it is found in the open
  // set, so a closed or foreign key is reported rather than followed.
  auto* open = reinterpret_cast<const OpenKey*>(key);
  if (!r.open.count(open)) return false;
  *path = open->path;
  return true;
}

// root + sub key as a lower-case path without a trailing separator.
std::string joinKey(const std::string& root, const std::string& subKey) {
  std::string sub = lowerAscii(subKey);
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  return sub.empty() ? root : root + "\\" + sub;
}

// ---- Version ----

struct VersionState {
  std::mutex lock;
  WindowsVersion version;
  // While set, GetVersionExA fails whatever version is stored.
  bool fails = false;
};

VersionState& versionState() {
  static auto* v = new VersionState;
  return *v;
}

// ---- Memory ----

struct MemoryState {
  std::mutex lock;
  bool statusFixed = false;
  MEMORYSTATUSEX status{};
  bool countersFixed = false;
  PROCESS_MEMORY_COUNTERS counters{};
  // The largest VmData that GetProcessMemoryInfo has seen so far; growth between two calls goes
  // unnoticed if it has shrunk again by the second.
  SIZE_T peakPagefile = 0;
};

MemoryState& memoryState() {
  static auto* m = new MemoryState;
  return *m;
}

// Fields "Name: value kB" of a /proc file, in bytes.
std::map<std::string, uint64_t> procFields(const char* file) {
  // A file that can't be opened gives an empty map, so callers must test for the fields they
  // depend on. Indexing a missing field reads as 0.
  std::map<std::string, uint64_t> fields;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 1));
    uint64_t v = 0;
    std::string unit;
    // Skips text fields, such as the process name in /proc/self/status, whose value doesn't start
    // with a number.
    if (!(rest >> v)) continue;
    rest >> unit;
    // "VmRSS: 1024 kB" is stored as 1048576. A value without the unit is a plain count and is kept
    // unscaled.
    fields[line.substr(0, colon)] = unit == "kB" ? v * 1024 : v;
  }
  return fields;
}

// The user address space of x86-64 Linux (47 bits, less the top page).
constexpr DWORDLONG kTotalVirtual = 0x7FFFFFFFF000ull;

// ---- Processes ----

class ProcessObject : public HandleObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Turns a process handle into a pid. The dynamic_cast rejects handles of other kinds, such as a
// standard handle, and the last error is set here so that callers can simply return.
bool processId(HANDLE process, pid_t* pid) {
  if (process == kCurrentProcess) {
    *pid = getpid();
    return true;
  }
  if (auto* p = dynamic_cast<ProcessObject*>(handleObject(process))) {
    *pid = p->pid();
    return true;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool readLink(const std::string& link, std::string* target) {
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // readlink neither terminates its result nor reports truncation. A result that fills the whole
  // buffer may have been cut, so it counts as a failure.
  if (n < 0 || n >= static_cast<ssize_t>(sizeof buf)) return false;
  target->assign(buf, static_cast<size_t>(n));
  return true;
}

// Carries the request and the result through dl_iterate_phdr, which passes a single pointer to its
// callback.
struct ObjectSearch {
  const void* base = nullptr;  // null: the first object, the main program
  const void* found = nullptr;
  std::string name;
  bool mainProgram = false;
  // True until the first callback. The loader lists the main program first, so this identifies it
  // without relying on its name.
  bool first = true;
};

// A loaded object's base: where its lowest loadable segment is mapped, as dladdr reports.
int matchObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  const bool mainProgram = search->first;
  search->first = false;
  ElfW(Addr) lowest = ~ElfW(Addr){0};
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr);
  if (lowest == ~ElfW(Addr){0}) return 0;
  const ElfW(Addr) page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
  // The lowest segment address is rounded down to its page and added to the load offset. With
  // 4096-byte pages, offset 0 and lowest address 0x400040 give base 0x400000; an object linked at
  // address 0 gets its load offset as base.
  const void* base = reinterpret_cast<const void*>(info->dlpi_addr + (lowest & ~(page - 1)));
  if (search->base && base != search->base) return 0;
  search->found = base;
  search->mainProgram = mainProgram || !info->dlpi_name || !*info->dlpi_name;
  // The name stays empty for the main program; GetModuleFileNameExW takes that path from
  // /proc/self/exe instead.
  search->name = search->mainProgram ? std::string() : std::string(info->dlpi_name);
  return 1;
}

// ---- Console ----

class StdHandle : public IoHandle {
 public:
  explicit StdHandle(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  DWORD readBytes(void* data, DWORD count, DWORD* got) override;
  DWORD writeBytes(const void* data, DWORD count, DWORD* put) override;
  DWORD flushBuffers() override { return ERROR_SUCCESS; }

 private:
  int fd_;
};

}  // namespace

// Keeps the three standard handle slots, the active recorder and the last attributes set for
// terminals. It also gives the API functions outside the namespace access to the recorder's
// members. The lock covers the recorder's contents as well as the fields here.
struct ConsoleState {
  std::mutex lock;
  bool replaced[3] = {};
  HANDLE replacement[3] = {};
  StdHandle* own[3] = {};
  ConsoleRecorder* recorder = nullptr;
  // Indexed by descriptor. A terminal isn't asked for its colours, so GetConsoleScreenBufferInfo
  // reports what was last set here, starting with 0x07, grey on black.
  WORD terminalAttributes[3] = {0x07, 0x07, 0x07};

  // The slot number is also the descriptor number, which stdHandleLocked relies on when it creates
  // a handle from it. -1 means the constant is not a standard handle.
  static int index(DWORD which) {
    if (which == STD_INPUT_HANDLE) return 0;
    if (which == STD_OUTPUT_HANDLE) return 1;
    if (which == STD_ERROR_HANDLE) return 2;
    return -1;
  }

  HANDLE stdHandleLocked(int i) {
    if (replaced[i]) return replacement[i];
    if (!own[i] || !handleObject(own[i])) own[i] = new StdHandle(i);  // recreated after CloseHandle
    // The handle value is the address of the HandleObject part. Converting to that base first, and
    // only then to the untyped HANDLE, keeps it the address that handle lookups expect.
    HandleObject* h = own[i];
    return h;
  }

  // What the console calls may act on: 1 for the recorder, 2 for a terminal, 0 otherwise.
  int kindLocked(HANDLE h, int* fd) {
    // Judges the handle passed in, whatever is currently installed in the standard slots.
    // Descriptor 0 is refused because input has no screen buffer.
    auto* s = dynamic_cast<StdHandle*>(handleObject(h));
    if (!s || s->fd() == 0) return 0;
    *fd = s->fd();
    // A recorder stands in for standard output only, and does so even if descriptor 1 is
    // redirected to a file. Standard error still needs a real terminal.
    if (s->fd() == 1 && recorder) return 1;
    return isatty(s->fd()) ? 2 : 0;
  }

  // Needs the lock and an installed recorder; both callers test for the recorder first.
  void record(ConsoleEvent e) { recorder->events_.push_back(std::move(e)); }
  static SHORT& columns(ConsoleRecorder* r) { return r->columns_; }
  static SHORT& rows(ConsoleRecorder* r) { return r->rows_; }
  static WORD& attributes(ConsoleRecorder* r) { return r->attributes_; }
  static ConsoleRecorder*& previous(ConsoleRecorder* r) { return r->previous_; }
  static std::vector<ConsoleEvent>& events(ConsoleRecorder* r) { return r->events_; }
};

namespace {

ConsoleState& console() {
  static auto* c = new ConsoleState;
  return *c;
}

// The ANSI sequence that shows a console attribute on a terminal.
std::string ansiFor(WORD a) {
  // The console puts blue in bit 1 and red in bit 4, while ANSI numbers red 1 and blue 4, so the
  // outer bits are swapped and green stays.
  auto colour = [](WORD bits) { return (bits & 4 ? 1 : 0) | (bits & 2 ? 2 : 0) | (bits & 1 ? 4 : 0); };
  const int fg = colour(a & 7), bg = colour((a >> 4) & 7);
  // The leading 0 clears earlier attributes, so an old background can't linger when none is sent.
  // For 0x1E the result is ESC[0;93;44m: bits 6 map to 3 and intensity makes it 93; background bit
  // 1 maps to 4, giving 44.
  std::string s = "\x1b[0;";
  s += std::to_string((a & FOREGROUND_INTENSITY ? 90 : 30) + fg);
  if (a & 0xF0) s += ";" + std::to_string((a & BACKGROUND_INTENSITY ? 100 : 40) + bg);
  return s + "m";
}

DWORD StdHandle::readBytes(void* data, DWORD count, DWORD* got) {
  // One read, which may return fewer bytes than asked for. At end of input it gives 0 bytes and
  // ERROR_SUCCESS, so callers recognise the end by the count.
  ssize_t n = ::read(fd_, data, count);
  *got = n > 0 ? static_cast<DWORD>(n) : 0;
  return n < 0 ? win32ErrorFromErrno(errno) : ERROR_SUCCESS;
}

DWORD StdHandle::writeBytes(const void* data, DWORD count, DWORD* put) {
  *put = 0;
  {
    ConsoleState& c = console();
    // The lock covers only the look at the recorder and is released before the real write, so a
    // blocked pipe or terminal doesn't hold up other console calls.
    std::lock_guard<std::mutex> g(c.lock);
    if (fd_ == 1 && c.recorder) {
      c.record(ConsoleEvent{ConsoleEvent::Text, std::string(static_cast<const char*>(data), count), 0});
      *put = count;
      return ERROR_SUCCESS;
    }
  }
  std::fflush(fd_ == 1 ? stdout : fd_ == 2 ? stderr : nullptr);  // keep order with the C runtime's output
  const char* p = static_cast<const char*>(data);
  while (*put < count) {
    // A write may take only part of the data, so the next one continues at p + *put. An
    // interrupted write is retried; after another error *put still tells how much went out.
    ssize_t n = ::write(fd_, p + *put, count - *put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return win32ErrorFromErrno(errno);
    }
    *put += static_cast<DWORD>(n);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// ---- Test controls ----

void setRegistryValue(HKEY root, const std::string& subKey, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data) {
  const char* r = rootName(root);
  // An unknown root is ignored without a report, and no key is created.
  if (!r) return;
  Registry& reg = registry();
  std::lock_guard<std::mutex> g(reg.lock);
  reg.setLocked(joinKey(r, subKey), name, RegValue{type, data});
}

void setRegistryString(HKEY root, const std::string& subKey, const std::string& name, const std::string& value) {
  std::vector<BYTE> bytes(value.begin(), value.end());
  // Queries report the terminator as part of the size, so "abc" is stored as 4 bytes.
  bytes.push_back(0);
  setRegistryValue(root, subKey, name, REG_SZ, bytes);
}

bool deleteRegistryKey(HKEY root, const std::string& subKey) {
  const char* r = rootName(root);
  if (!r) return false;
  Registry& reg = registry();
  std::lock_guard<std::mutex> g(reg.lock);
  const std::string path = joinKey(r, subKey);
  if (!reg.keys.count(path)) return false;
  // Scans the whole map, since a key's children need not follow it directly: "hkcu\app-x" sorts
  // between "hkcu\app" and "hkcu\app\sub".
  for (auto it = reg.keys.begin(); it != reg.keys.end();) {
    // The separator in the prefix limits the match to real sub keys: deleting "hkcu\app" takes
    // "hkcu\app\sub" but keeps "hkcu\apple".
    const bool inside = it->first == path || it->first.compare(0, path.size() + 1, path + "\\") == 0;
    it = inside ? reg.keys.erase(it) : std::next(it);
  }
  return true;
}

void resetRegistry() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> g(reg.lock);
  reg.seed();
}

void setWindowsVersion(const WindowsVersion& version) {
  VersionState& v = versionState();
  std::lock_guard<std::mutex> g(v.lock);
  v.version = version;
}

void setVersionQueryFails(bool fails) {
  VersionState& v = versionState();
  std::lock_guard<std::mutex> g(v.lock);
  v.fails = fails;
}

// Null returns GlobalMemoryStatusEx to live figures. The structure is copied, so the caller's may
// go away afterwards.
void setMemoryStatus(const MEMORYSTATUSEX* status) {
  MemoryState& m = memoryState();
  std::lock_guard<std::mutex> g(m.lock);
  m.statusFixed = status != nullptr;
  if (status) m.status = *status;
}

void setProcessMemoryCounters(const PROCESS_MEMORY_COUNTERS* counters) {
  MemoryState& m = memoryState();
  std::lock_guard<std::mutex> g(m.lock);
  m.countersFixed = counters != nullptr;
  if (counters) m.counters = *counters;
}

// Installs itself as the active recorder and remembers the one before it, so recorders nest and
// the innermost receives the output.
ConsoleRecorder::ConsoleRecorder(WORD attributes, SHORT columns, SHORT rows)
    : attributes_(attributes), columns_(columns), rows_(rows) {
  ConsoleState& c = console();
  std::lock_guard<std::mutex> g(c.lock);
  previous_ = c.recorder;
  c.recorder = this;
}

ConsoleRecorder::~ConsoleRecorder() {
  ConsoleState& c = console();
  std::lock_guard<std::mutex> g(c.lock);
  // Restores whatever was active at construction, so nested recorders have to be destroyed in
  // reverse order of creation, as scoped objects are.
  c.recorder = previous_;
}

// Returns a copy made under the console lock, so the caller can walk it while other threads go on
// writing.
std::vector<ConsoleEvent> ConsoleRecorder::events() const {
  std::lock_guard<std::mutex> g(console().lock);
  return events_;
}

// Joins the written pieces in order and leaves out attribute changes; events() shows where those
// fell.
std::string ConsoleRecorder::text() const {
  std::lock_guard<std::mutex> g(console().lock);
  std::string all;
  for (const ConsoleEvent& e : events_)
    if (e.kind == ConsoleEvent::Text) all += e.text;
  return all;
}

WORD ConsoleRecorder::attributes() const {
  std::lock_guard<std::mutex> g(console().lock);
  return attributes_;
}

// Drops the recorded events only; the current attributes stay as last set.
void ConsoleRecorder::clear() {
  std::lock_guard<std::mutex> g(console().lock);
  events_.clear();
}

// A null base finds the first object with a loadable segment. Each output pointer may be null, and
// none is written when nothing matches.
bool findLoadedObject(const void* base, const void** foundBase, std::string* name, bool* mainProgram) {
  ObjectSearch search;
  search.base = base;
  dl_iterate_phdr(matchObject, &search);
  if (!search.found) return false;
  if (foundBase) *foundBase = search.found;
  if (name) *name = search.name;
  if (mainProgram) *mainProgram = search.mainProgram;
  return true;
}

}  // namespace win32

// ---- Temporary folder ----

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string text;
  if (!win32::tempPathText(&text)) return 0;
  return win32::copyOut(text, size, buffer);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string text;
  if (!win32::tempPathText(&text)) return 0;
  // Widening comes before the length check, so size and result count UTF-16 units and may differ
  // from the figures of the A form for non-ASCII names.
  return win32::copyOut(win32::widenFileName(text), size, buffer);
}

// ---- Registry ----

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  // Sub keys are relative to the key given, so a leading separator is an error rather than a
  // second way to write the same path.
  if (subKey && subKey[0] == '\\') return static_cast<LSTATUS>(ERROR_BAD_PATHNAME);
  win32::Registry& r = win32::registry();
  std::lock_guard<std::mutex> g(r.lock);
  std::string base;
  if (!win32::keyPathLocked(r, key, &base)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  const std::string path = win32::joinKey(base, subKey ? subKey : "");
  // A path without a separator is a bare root, which opens even if nothing has been stored under
  // it. Other paths must exist.
  if (!r.keys.count(path) && path.find('\\') != std::string::npos) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  // Each open makes its own object, also for the same path, and each needs its own RegCloseKey.
  auto* open = new win32::OpenKey{path};
  r.open.insert(open);
  *result = reinterpret_cast<HKEY>(open);
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // A buffer without a size can't be bounded. A size without a buffer is allowed and asks how much
  // room is needed.
  if (reserved || (data && !dataSize)) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  win32::Registry& r = win32::registry();
  std::lock_guard<std::mutex> g(r.lock);
  std::string path;
  if (!win32::keyPathLocked(r, key, &path)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  auto k = r.keys.find(path);
  if (k == r.keys.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  // A null name and an empty name both mean the key's default value.
  auto v = k->second.find(win32::lowerAscii(valueName ? valueName : ""));
  if (v == k->second.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  const std::vector<BYTE>& bytes = v->second.data;
  if (type) *type = v->second.type;
  if (!data) {
    if (dataSize) *dataSize = static_cast<DWORD>(bytes.size());
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  }
  // The caller's capacity is saved before *dataSize is overwritten with the full size. For a
  // 16-byte value and room for 10, the caller gets ERROR_MORE_DATA with *dataSize at 16, the type
  // set and the buffer untouched.
  const DWORD room = *dataSize;
  *dataSize = static_cast<DWORD>(bytes.size());
  if (room < bytes.size()) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::copy(bytes.begin(), bytes.end(), data);
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots are not allocated, so closing one succeeds and changes nothing.
  if (win32::rootName(key)) return static_cast<LSTATUS>(ERROR_SUCCESS);
  win32::Registry& r = win32::registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto* open = reinterpret_cast<const win32::OpenKey*>(key);
  // Removal from the set comes before the delete and works on the pointer value alone, so closing
  // a key a second time finds nothing and returns an error instead of freeing it again.
  if (!r.open.erase(open)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  delete open;
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}

// ---- Version ----

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller fills in the size before the call, and that size tells which of the two structures
  // was passed. Any other value is refused, since the extent of the memory would be unknown.
  if (!info ||
      (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::VersionState& s = win32::versionState();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.fails) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  const win32::WindowsVersion& v = s.version;
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // A service pack text too long for the field is cut, and the field is still terminated.
  std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", v.servicePack.c_str());
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
    // The extended structure begins with the same fields as the plain one, so the cast is valid
    // once the size has confirmed which was passed.
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ex->wServicePackMajor = v.servicePackMajor;
    ex->wServicePackMinor = v.servicePackMinor;
    ex->wSuiteMask = 0x100;  // single user
    ex->wProductType = 1;    // workstation
    ex->wReserved = 0;
  }
  return TRUE;
}

// ---- Memory ----

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  // The caller must set dwLength before the call; a wrong length fails before anything is written.
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    win32::MemoryState& m = win32::memoryState();
    std::lock_guard<std::mutex> g(m.lock);
    if (m.statusFixed) {
      *status = m.status;
      // The preset may carry any dwLength, so the field is set again to keep the result usable in
      // a further call.
      status->dwLength = sizeof(MEMORYSTATUSEX);
      return TRUE;
    }
  }
  auto mem = win32::procFields("/proc/meminfo");
  auto self = win32::procFields("/proc/self/status");
  if (!mem.count("MemTotal")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const DWORDLONG total = mem["MemTotal"];
  // Kernels that don't report MemAvailable fall back to MemFree. The limit to total keeps the
  // unsigned subtraction below from wrapping.
  const DWORDLONG avail = std::min(total, mem.count("MemAvailable") ? mem["MemAvailable"] : mem["MemFree"]);
  status->ullTotalPhys = total;
  status->ullAvailPhys = avail;
  // With 8000 bytes in total and 2000 available this gives 6000 * 100 / 8000 = 75 percent. The
  // zero test prevents a division by zero.
  status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
  // The page file figures include physical memory, as the Windows commit limit does. Without swap
  // fields the lookups add 0.
  status->ullTotalPageFile = total + mem["SwapTotal"];
  status->ullAvailPageFile = avail + mem["SwapFree"];
  status->ullTotalVirtual = win32::kTotalVirtual;
  // Clamped so that the subtraction can't go below zero.
  const DWORDLONG used = std::min(self["VmSize"], win32::kTotalVirtual);
  status->ullAvailVirtual = win32::kTotalVirtual - used;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb) {
  pid_t pid;
  if (!win32::processId(process, &pid)) return FALSE;
  // A larger cb is accepted, but only the basic structure is filled in, and its cb field says so.
  if (!counters || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (pid != getpid()) {  // another process's counters are not stood in
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  win32::MemoryState& m = win32::memoryState();
  // Held to the end of the function, because the live path also updates the remembered peak.
  std::lock_guard<std::mutex> g(m.lock);
  if (m.countersFixed) {
    *counters = m.counters;
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    return TRUE;
  }
  auto self = win32::procFields("/proc/self/status");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  c.PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
  c.WorkingSetSize = self["VmRSS"];
  // Taking the larger of the two keeps the peak from falling below the current size, also when
  // VmHWM is missing.
  c.PeakWorkingSetSize = std::max(self["VmHWM"], self["VmRSS"]);
  c.PagefileUsage = self["VmData"];
  m.peakPagefile = std::max<SIZE_T>(m.peakPagefile, c.PagefileUsage);
  c.PeakPagefileUsage = m.peakPagefile;
  *counters = c;
  return TRUE;
}

// ---- Processes and modules ----

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  std::string exe;
  const std::string dir = "/proc/" + std::to_string(processId);
  // The folder under /proc shows whether the process exists. Pid 0 is refused first, as it names
  // no process that could be opened.
  if (processId == 0 || access(dir.c_str(), F_OK) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The link text isn't used. Reading it tests whether the caller may inspect the process, so a
  // refusal appears here and not at the later name query.
  if (!win32::readLink(dir + "/exe", &exe)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  win32::HandleObject* p = new win32::ProcessObject(static_cast<pid_t>(processId));
  return p;
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  pid_t pid;
  if (!win32::processId(process, &pid)) return 0;
  std::string name;
  // No module means the program file of the process, which works for other processes too. A module
  // base is looked up in this process's own object list, so it is accepted only for the calling
  // process.
  if (!module) {
    if (!win32::readLink("/proc/" + std::to_string(pid) + "/exe", &name)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  } else {
    bool mainProgram = false;
    if (pid != getpid() || !win32::findLoadedObject(module, nullptr, &name, &mainProgram)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (mainProgram && !win32::readLink("/proc/self/exe", &name)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string wide = win32::widenFileName(win32::windowsForm(name));
  // Leaves room for the terminator: with size 10 a 20-unit name is cut to 9 units plus the zero,
  // and the result is 9. The last error marks the cut, since the return value alone doesn't.
  if (wide.size() >= size) {
    wide.resize(size - 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(wide.begin(), wide.end(), fileName);
  fileName[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

// Weak: the module loader may define a fuller version.
__attribute__((weak)) BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    // With this flag moduleName is an address inside a module, not a string. The base dladdr
    // reports is the form matchObject compares with, so the result can be passed to
    // GetModuleFileNameExW.
    if (!moduleName || !dladdr(moduleName, &info) || !info.dli_fbase) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
  }
  // Lookup by name is not provided here, so a name gives ERROR_MOD_NOT_FOUND; a null name means
  // the main program.
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  const void* base = nullptr;
  if (!win32::findLoadedObject(nullptr, &base, nullptr, nullptr)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = static_cast<HMODULE>(const_cast<void*>(base));
  return TRUE;
}

// ---- Console ----

HANDLE GetStdHandle(DWORD which) {
  const int i = win32::ConsoleState::index(which);
  if (i < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  win32::ConsoleState& c = win32::console();
  std::lock_guard<std::mutex> g(c.lock);
  return c.stdHandleLocked(i);
}

BOOL SetStdHandle(DWORD which, HANDLE handle) {
  const int i = win32::ConsoleState::index(which);
  if (i < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::ConsoleState& c = win32::console();
  std::lock_guard<std::mutex> g(c.lock);
  // Handing back the stand-in's own handle returns to the default.
  c.replaced[i] = !(c.own[i] && handle == static_cast<HANDLE>(static_cast<win32::HandleObject*>(c.own[i])));
  // Stored without a check, so a null or foreign handle comes back from GetStdHandle as given.
  // When the slot has returned to its default, this value is not read.
  c.replacement[i] = handle;
  return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info) {
  win32::ConsoleState& c = win32::console();
  std::lock_guard<std::mutex> g(c.lock);
  int fd = -1;
  const int kind = c.kindLocked(console, &fd);
  if (!kind || !info) {
    // A handle that isn't a console takes precedence over a null info pointer when both are wrong.
    SetLastError(kind ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Kept when the terminal doesn't report a size or reports zero.
  SHORT columns = 80, rows = 25;
  WORD attributes;
  if (kind == 1) {
    columns = win32::ConsoleState::columns(c.recorder);
    rows = win32::ConsoleState::rows(c.recorder);
    attributes = win32::ConsoleState::attributes(c.recorder);
  } else {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      // The terminal's counts are unsigned and may exceed a SHORT, so they are capped at 32767
      // rather than turning negative.
      columns = static_cast<SHORT>(std::min<int>(ws.ws_col, SHRT_MAX));
      rows = static_cast<SHORT>(std::min<int>(ws.ws_row, SHRT_MAX));
    }
    attributes = c.terminalAttributes[fd];
  }
  *info = CONSOLE_SCREEN_BUFFER_INFO{};
  info->dwSize = COORD{columns, rows};
  info->wAttributes = attributes;
  // The window edges are inclusive, so 80 by 25 gives right 79 and bottom 24. The window covers
  // the whole buffer, as no scrollback is modelled.
  info->srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  info->dwMaximumWindowSize = COORD{columns, rows};
  return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes) {
  std::string sequence;
  int fd = -1;
  {
    win32::ConsoleState& c = win32::console();
    std::lock_guard<std::mutex> g(c.lock);
    const int kind = c.kindLocked(console, &fd);
    if (!kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (kind == 1) {
      // The recorder keeps the new value for later queries and also logs the change, so its place
      // among the text events is preserved.
      win32::ConsoleState::attributes(c.recorder) = attributes;
      c.record(win32::ConsoleEvent{win32::ConsoleEvent::Attribute, {}, attributes});
      return TRUE;
    }
    c.terminalAttributes[fd] = attributes;
    // The default attribute becomes a plain reset, which brings back the terminal's own colours
    // instead of forcing grey.
    sequence = attributes == 0x07 ? "\x1b[0m" : win32::ansiFor(attributes);
  }
  // Text still buffered by the C runtime goes out before the sequence; otherwise it would appear
  // in the new colour.
  std::fflush(fd == 1 ? stdout : stderr);
  ssize_t n = ::write(fd, sequence.data(), sequence.size());
  (void)n;
  return TRUE;
}

// ---- Environment block ----

LPWCH GetEnvironmentStringsW() {
  std::u16string block;
  // environ may be null, for instance after clearenv, and then counts as an empty environment.
  for (char** e = environ; e && *e; ++e) {
    block += win32::widenFileName(*e);
    block += u'\0';
  }
  if (block.empty()) block += u'\0';  // an empty block still ends with two terminators
  // Each entry ends with a zero and one more ends the block: A=1 and B=2 take 4 + 4 + 1 = 9 units.
  // Readers find the end by this empty entry, as no length is returned.
  block += u'\0';
  // A copy owned by the caller, so later environment changes don't affect it. It comes from malloc
  // and has to be released through FreeEnvironmentStringsW, which calls free.
  auto* out = static_cast<LPWCH>(std::malloc(block.size() * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::copy(block.begin(), block.end(), out);
  return out;
}

// Null is accepted, as free ignores it, so the result of a failed GetEnvironmentStringsW may be
// passed on.
BOOL FreeEnvironmentStringsW(LPWCH block) {
  std::free(block);
  return TRUE;
}
