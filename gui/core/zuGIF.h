// GIF images, still and animated, with the toolkit's own LZW decoder.  Only
// the compressed frames are kept; each Draw decodes the chosen frame again.
#pragma once

#include "zuImage.h"
#include "zuImageCodec.h"

class zuGIFpart : public zuObject {
 public:
  // Reads one frame from the open file positioned just after its 0x2C
  // introducer; `pos` is the running offset, 0 on failure.
  zuGIFpart(int fd, unsigned int& pos, unsigned char packed, unsigned short delay,
            unsigned char transparentIndex);
  explicit zuGIFpart(zucodec::GifFrameData&& frame);
  ~zuGIFpart() override = default;

  int GetSize() override;
  unsigned char GetDisposal() const { return f.disposal; }
  const zucodec::GifFrameData& Frame() const { return f; }

  // Decodes the frame into the window; `palette` is the global table.
  int Draw(const zuPixel* palette, unsigned int paletteCount, unsigned short background, zuFrameBuffer* fb,
           unsigned short srcX, unsigned short srcY, short dstX, short dstY, unsigned short width,
           unsigned short height);

 private:
  zucodec::GifFrameData f;
};

class zuGIF : public zuImage {
 public:
  static const char* FILE_EXTENSION;  // "gif"

  explicit zuGIF(const char* name);
  ~zuGIF() override;

  int GetSize() override;
  bool IsAnimate() override;
  // Draws frame (animation count mod frames); a frame with disposal 1 first
  // draws every earlier frame.  Always 0.
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

  int GetFrameCount() { return frames ? frames->GetCount() : 0; }
  zuGIFpart* GetFrame(unsigned short n) { return frames ? static_cast<zuGIFpart*>(frames->GetByNum(n)) : nullptr; }
  // Draws frame `index` as Draw would choose it (for a given animation count).
  int DrawFrame(unsigned int index, zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX,
                unsigned short srcY, short dstX, short dstY, unsigned short width, unsigned short height);

 private:
  zuPixel* globalPalette = nullptr;
  unsigned short backgroundIndex = 0;
  unsigned short globalBits = 0;
  zuChain* frames = nullptr;
};
