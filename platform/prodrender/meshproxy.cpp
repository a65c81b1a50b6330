// Proxy file-name tags and visibility lists.
#include "platform/prodrender/meshproxy.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"

namespace {

// Turns a tagged proxy file name into a plain one, and collects the flagged entries of paired
// parameter tables. resolveTags walks the name once, asks expandTag about closed <...> tags and
// formats runs of '#' itself, both taking the frame from currentFrame. tagIs lowers only the tag,
// so the names passed to it must be lower case. The two list functions stand apart and read only
// the parameter block.
bool tagIs(const std::string& tag, const char* name) {
  if (tag.size() != std::char_traits<char>::length(name)) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tag[i])) != name[i]) return false;
  return true;
}

int currentFrame() {
  Interface* ip = GetCOREInterface();
  const TimeValue t = ip ? ip->GetTime() : MaxTime::Current();
  // The fallback keeps the division below from meeting zero; at 160 ticks a frame, time 1600 is
  // frame 10.
  const int tpf = GetTicksPerFrame() > 0 ? GetTicksPerFrame() : 160;
  return t / tpf;
}

// The text of a tag, or false to keep it as written.
bool expandTag(const std::string& tag, INode* node, std::string& out) {
  if (tagIs(tag, "frame")) {
    out = std::to_string(currentFrame());
    return true;
  }
  // The frame tag is answered before this test, so it works without a node.
  if (!node) return false;
  if (tagIs(tag, "nodename"))
    out = MSTR(node->GetName()).ToUTF8();
  else if (tagIs(tag, "handle"))
    out = std::to_string(node->GetHandle());
  else if (tagIs(tag, "layer"))
    out = MSTR(node->GetLayerName()).ToUTF8();
  else
    return false;
  return true;
}

}  // namespace

TUtils::CharString MeshProxy::resolveTags(const char* file, INode* node) {
  if (!file) return TUtils::CharString();
  std::string out;
  for (const char* p = file; *p;) {
    if (*p == '<') {
      const char* close = std::strchr(p + 1, '>');
      std::string text;
      // A tag that is refused or never closed falls through and only its '<' is copied. The scan
      // then goes on inside it, so "<a##>" at frame 7 becomes "<a07>". Replacement text is not
      // scanned again.
      if (close && expandTag(std::string(p + 1, close), node, text)) {
        out += text;
        p = close + 1;
        continue;
      }
    } else if (*p == '#') {
      int width = 0;
      while (p[width] == '#') ++width;
      const int frame = currentFrame();
      // Padding stops at 20 digits, which with sign and terminator fits the buffer; a frame longer
      // than its run is not cut.
      char digits[32];
      // A negative frame keeps its sign in front of the padded digits.
      std::snprintf(digits, sizeof digits, frame < 0 ? "-%0*d" : "%0*d", width > 20 ? 20 : width,
                    frame < 0 ? -frame : frame);
      out += digits;
      p += width;
      continue;
    }
    out += *p++;
  }
  return TUtils::CharString(out.c_str());
}

int getAddedToNameVisibilityList(IParamBlock2* block, TUtils::Table<TUtils::CharString>& names, short namesParam,
                                 short addedParam) {
  names.setCount(0);
  if (!block) return 0;
  const int n = block->Count(namesParam), flags = block->Count(addedParam);
  // Entries pair up by index, so the shorter table ends the loop.
  for (int i = 0; i < n && i < flags; ++i) {
    if (!block->GetInt(addedParam, 0, i)) continue;
    const MCHAR* name = block->GetStr(namesParam, 0, i);
    names.append(name ? TUtils::CharString(MSTR(name).ToUTF8().c_str()) : TUtils::CharString());
  }
  return names.count();
}

int getAddedToIDVisibilityList(IParamBlock2* block, TUtils::Table<int>& ids, short idsParam, short addedParam) {
  ids.setCount(0);
  if (!block) return 0;
  const int n = block->Count(idsParam), flags = block->Count(addedParam);
  for (int i = 0; i < n && i < flags; ++i)
    if (block->GetInt(addedParam, 0, i)) ids.append(block->GetInt(idsParam, 0, i));
  return ids.count();
}
