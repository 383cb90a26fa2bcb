// JPEG through libjpeg(-turbo).  Every decoder error comes back to a recovery
// point here instead of ending the process.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include "zuImageCodec.h"

namespace zucodec {

namespace {

// The decoder's working memory is bounded: a damaged or hostile header
// cannot make it allocate without limit (progressive images keep their
// coefficients for the whole picture).
constexpr long kMaxDecoderMemory = 96L * 1024 * 1024;
// Real pictures have a handful of progressive scans; a stream of thousands
// of empty scans only burns time.
constexpr int kMaxScans = 256;

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

extern "C" void zuJpegErrorExit(j_common_ptr cinfo) {
  ErrorMgr* e = (ErrorMgr*)cinfo->err;
  longjmp(e->jump, 1);
}

extern "C" void zuJpegOutputMessage(j_common_ptr) {}

struct Progress {
  jpeg_progress_mgr pub;
};

extern "C" void zuJpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    j_decompress_ptr d = (j_decompress_ptr)cinfo;
    if (d->input_scan_number > kMaxScans) {
      zuJpegErrorExit(cinfo);
    }
  }
}

// Sets up the decompressor on `data`.  Must be called right after setjmp.
void setup(jpeg_decompress_struct* cinfo, ErrorMgr* err, Progress* prog, const uint8_t* data,
           size_t size) {
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = zuJpegErrorExit;
  err->pub.output_message = zuJpegOutputMessage;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
  prog->pub.progress_monitor = zuJpegProgress;
  cinfo->progress = &prog->pub;
  jpeg_mem_src(cinfo, data, (unsigned long)size);
}

}  // namespace

int jpegProbe(const uint8_t* data, size_t size, uint16_t& width, uint16_t& height) {
  width = height = 0;
  if (!data || size == 0) return -1;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  Progress prog;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  setup(&cinfo, &err, &prog, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  // Only colour pictures are shown: the output of a gray or CMYK picture is
  // not three bytes a pixel.
  if (cinfo.out_color_space != JCS_RGB || cinfo.image_width > kMaxDim ||
      cinfo.image_height > kMaxDim) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_start_decompress(&cinfo);
  int rc = -1;
  if (cinfo.output_components == 3 && cinfo.output_width <= kMaxDim && cinfo.output_height <= kMaxDim) {
    width = (uint16_t)cinfo.output_width;
    height = (uint16_t)cinfo.output_height;
    rc = 0;
  }
  jpeg_destroy_decompress(&cinfo);
  return rc;
}

int jpegDraw(const uint8_t* data, size_t size, const Surface& s, Window win) {
  if (!data || size == 0) return -1;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  Progress prog;
  // Volatile: they change between setjmp and a possible longjmp.
  uint8_t* volatile row = nullptr;
  if (setjmp(err.jump)) {
    free(row);
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  setup(&cinfo, &err, &prog, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.out_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_start_decompress(&cinfo);
  const uint32_t ow = cinfo.output_width, oh = cinfo.output_height;
  const uint32_t comps = (uint32_t)cinfo.output_components;
  if (comps != 3 || ow == 0 || ow > kMaxDim || oh > kMaxDim) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  if (!clipWindow(win, ow, oh, s)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  row = (uint8_t*)malloc((size_t)ow * comps);
  if (!row) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  const int64_t lastRow = win.srcY + win.h;  // first row below the window
  while (cinfo.output_scanline < oh) {
    JSAMPROW rp = (JSAMPROW)row;
    int64_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) break;
    if (y >= win.srcY && y < lastRow) {
      uint32_t* dst = (uint32_t*)((uint8_t*)s.pixels + (size_t)(win.dstY + y - win.srcY) * s.pitch) + win.dstX;
      const uint8_t* p = row + 3 * win.srcX;
      for (int64_t i = 0; i < win.w; ++i, p += 3)
        dst[i] = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
    }
    if (y >= lastRow) break;
  }
  free(row);
  row = nullptr;
  if (cinfo.output_scanline >= oh) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

}  // namespace zucodec
