// The reading callbacks behind the tkimg file utilities: reading and replacing the note,
// extracting the settings and colour-correction blobs, fitting a stored preview into a
// picture of another size, and building a preview from the colour channel's tiles. Each
// reads only the tags it needs and skips the others.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/memstream.h"
#include "imagefiles/previewbuilder.h"
#include "imagefiles/rifilecallback.h"

// What the note and preview utilities report of a file. sceneText is a malloc'ed copy that
// the receiver frees (null when there was none).
struct TkimgInfoRecord {
  int32_t width;
  int32_t height;
  int32_t sceneValue;
  int32_t hasRendererSettings;
  int32_t extraValue;
  int32_t hasExtraValue;
  char* sceneText;
};

// A callback that reads only the listed tags; the channel operations accept and do nothing.
class TagSubsetCallback : public RIFileCallback {
 public:
  explicit TagSubsetCallback(std::initializer_list<uint32_t> tags) : tags_(tags) {}

  uint32_t acceptTag(const TagHeader& tag) override;
  bool onResolution(int, int, float) override { return true; }
  bool onChannelCount(int) override { return true; }
  bool onChannelInfo(int, int, int, const char*) override { return true; }
  bool onChannelData(TUtils::ChunkedArray*, int, int, int, int, int, int, int, int) override { return true; }

 protected:
  std::vector<uint32_t> tags_;
};

// Keeps what the information record reports: image size, scene information, extra value.
class InfoKeepingCallback : public TagSubsetCallback {
 public:
  using TagSubsetCallback::TagSubsetCallback;
  ~InfoKeepingCallback() override;

  bool onResolution(int width, int height, float pixelAspect) override;
  bool onSceneInfo(SceneInfoRecord info) override;
  bool onExtraValue(int value) override;

  // Fills the record's size, scene value, a copy of the scene text and the extra value.
  void fillInfo(TkimgInfoRecord* info) const;

  int width = 0;
  int height = 0;
  int sceneValue = 0;
  char* sceneText = nullptr;  // owned
  int extraValue = 0;
  bool hasExtraValue = false;
};

class ReadNoteCallback : public TagSubsetCallback {
 public:
  // The note is copied into buffer (at most size - 1 characters and a NUL).
  ReadNoteCallback(char* buffer, int size) : TagSubsetCallback({kTagNote}), buffer_(buffer), size_(size) {}
  bool onNote(const char* text) override;

  bool found = false;

 private:
  char* buffer_;
  int size_;
};

class ReplaceNoteCallback : public InfoKeepingCallback {
 public:
  explicit ReplaceNoteCallback(const char* newNote)
      : InfoKeepingCallback({kTagResolution, kTagSceneInfo, kTagNote, kTagExtraValue}), newNote_(newNote) {}
  bool onNote(const char* text) override;
  const char* getReplacementNote() override { return newNote_; }

  bool found = false;

 private:
  const char* newNote_;
};

// Copies one blob tag's payload into its own memory stream.
class ReadBlobCallback : public TagSubsetCallback {
 public:
  explicit ReadBlobCallback(uint32_t tag) : TagSubsetCallback({tag}) {}

  // The copied bytes, rewound; found tells whether the tag was met.
  PMemStream data{32768};
  bool found = false;

 protected:
  bool copy(PStream* payload);
};

class ReadTeskSettingsCallback : public ReadBlobCallback {
 public:
  ReadTeskSettingsCallback() : ReadBlobCallback(kTagTeskSettings) {}
  bool onTeskSettings(PStream* payload) override { return copy(payload); }
};

class ReadTeskJxSettingsCallback : public ReadBlobCallback {
 public:
  ReadTeskJxSettingsCallback() : ReadBlobCallback(kTagTeskJxSettings) {}
  bool onTeskJxSettings(PStream* payload) override { return copy(payload); }
};

class ReadColorCorrectionsCallback : public ReadBlobCallback {
 public:
  ReadColorCorrectionsCallback() : ReadBlobCallback(kTagColorCorrections) {}
  bool onColorCorrections(PStream* payload) override { return payload && copy(payload); }
};

// Fits a stored preview into the output (width x height pixels of 3 bytes, in the stored
// order blue, green, red): scaled by the smaller factor, centred, the rest black; each pixel
// through the colour correction when one is given.
class ReadPreviewCallback : public InfoKeepingCallback {
 public:
  ReadPreviewCallback(int width, int height, unsigned char* output, ColorCorrection* correction)
      : InfoKeepingCallback(
            {kTagResolution, kTagPreview, kTagSceneInfo, kTagTeskSettings, kTagTeskJxSettings, kTagExtraValue}),
        outWidth_(width),
        outHeight_(height),
        output_(output),
        correction_(correction) {}

  bool onPreview(TUtils::ChunkedArray* pixels, int count, int width, int height) override;
  bool onTeskSettings(PStream*) override {
    hasRendererSettings = true;
    return true;
  }

  bool foundPreview = false;
  bool hasRendererSettings = false;

 private:
  int outWidth_;
  int outHeight_;
  unsigned char* output_;
  ColorCorrection* correction_;
};

// Builds a preview from the colour channel's tiles (the last channel with render-channel id
// 1 or 126) into the output (width x height pixels of 3 bytes, red first), over the given
// background; with fitAspect the image keeps its aspect inside the output.
class MakePreviewCallback : public InfoKeepingCallback {
 public:
  MakePreviewCallback(int width, int height, unsigned char* output, bool fitAspect, const unsigned char background[3],
                      bool skipChannels, ColorCorrection* correction);

  uint32_t acceptTag(const TagHeader& tag) override;
  bool onResolution(int width, int height, float pixelAspect) override;
  bool onChannelInfo(int index, int type, int alias, const char* name) override;
  bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int x0, int y0, int width, int height, int p6,
                     int p7) override;

 private:
  int outWidth_;
  int outHeight_;
  unsigned char* output_;
  bool fitAspect_;
  bool skipChannels_;
  ColorCorrection* correction_;
  int virtualWidth_ = 0;
  int virtualHeight_ = 0;
  int offsetX_ = 0;
  int offsetY_ = 0;
  int colorIndex_ = -1;
  int colorAlias_ = -1;
};
