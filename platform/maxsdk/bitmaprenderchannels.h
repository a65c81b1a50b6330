// The render channels a bitmap carries beside its pixels: the raw values of the renderer's
// render elements (depth, normals, ids, colours) under their names, so that the host can save
// them with the image. Rows from the top, components per pixel by the channel's kind.
#pragma once

#include <mutex>
#include <string>
#include <vector>

// One channel: its name, kind (1 float, 2 colour, 3 two floats, 4 integer, 5 vector, 6 colour
// with alpha), render-channel id and values (integers held as floats).
struct BitmapRenderChannel {
  std::string name;
  int kind = 0;
  int channelId = 0;
  int components = 0;
  int width = 0, height = 0;
  std::vector<float> values;
};

class Bitmap;

class BitmapRenderChannels {
 public:
  // The floats per pixel of a kind; 0 for a kind outside 1 to 6.
  static int ComponentsOf(int kind);
  // The index of the channel named name, made of zeros at width x height when there is none
  // (or when the one there has another kind or size); -1 for an empty name, an unknown kind
  // or an empty size.
  int Find(const char* name, int kind, int channelId, int width, int height);
  // Writes n pixels of row y from column x; the part outside the channel is left out. False
  // for an index that is not a channel.
  bool PutRow(int index, int x, int y, int n, const float* values);
  int Count() const;
  // A copy of channel index; false when there is none.
  bool Get(int index, BitmapRenderChannel* out) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<BitmapRenderChannel> channels_;
};

// The render channels of a bitmap (empty until a renderer fills them); they go with the bitmap.
BitmapRenderChannels& RenderChannelsOf(const Bitmap* bitmap);
// Drops the bitmap's render channels (the bitmap's end does).
void ForgetRenderChannels(const Bitmap* bitmap);
