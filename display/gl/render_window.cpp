#include "display/gl/render_window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "display/destination_rect.h"
#include "display/frame_slots.h"
#include "display/ink_rows.h"
#include "display/gl/window.h"
#include "display/quad_batch.h"
#include "display/screen_refresh.h"
#include "display/window_state.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// Storage forms of a texture image.
constexpr int32_t kUnpadded = 0;
constexpr int32_t kPadded = 1;
constexpr int32_t kMipmaps = 2;

struct TextureImage {
  bool in_use = false;
  int32_t width = 0, height = 0;
  GLuint name = 0;
  int32_t form = kUnpadded;
  int32_t texture_width = 0, texture_height = 0;  // padded size when padded
  GLint min_filter = -1, mag_filter = -1, wrap = -1;  // -1: not yet set
};

// Cached OpenGL state: -1 = unknown, so the first use always sets it.
struct GlCache {
  bool two_dimensional = false;  // drawing mode set for the current window size
  bool target_window = false;    // window framebuffer bound
  bool bound_known = false;
  GLuint bound = 0;
  int32_t blend = -1;
  int32_t depth_test = -1;
  int32_t cull_face = -1;
};

// The drawing state. Window thread only.
struct RenderState {
  int32_t busy = 0;
  int64_t drawn_frame_number = 0;
  bool unswapped = false;  // the last drawing was made while paused
  int32_t frame_texture = 0;
  int64_t texture_frame_number = 0;  // the frame whose pixels the frame texture holds
  // Per pixel row of the frame texture: the columns that hold anything but
  // black. Empty when unknown.
  std::vector<InkSpan> row_ink;
  int32_t window_alpha_bits = -1;  // -1 until asked
  int32_t frame_width = 0, frame_height = 0;
  int32_t black_texture = 0;
  DestinationRect rect;
  int32_t window_width = 0, window_height = 0;  // size the projection was set for
  std::vector<TextureImage> textures;  // handle = index + 1
  std::vector<int32_t> free_textures;  // released indices, last released on top
  QuadBatch batch;
  GlCache cache;
};

// Never destroyed, like the frames it draws (the process exits around it).
NeverDestroyed<RenderState> g_render_record;
RenderState& g_render = *g_render_record;

TextureImage* texture_record(int32_t handle) {
  RenderState& r = g_render;
  if (handle <= 0 || handle > static_cast<int32_t>(r.textures.size())) return nullptr;
  TextureImage& t = r.textures[handle - 1];
  return t.in_use ? &t : nullptr;
}

int32_t next_power_of_two(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

void clear_gl_errors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

void select_window_target() {
  GlCache& c = g_render.cache;
  if (c.target_window) return;
  flush_quads();
  if (window_state().framebuffer_object && glBindFramebufferEXT != nullptr) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }
  c.target_window = true;
}

void set_two_dimensional_mode() {
  RenderState& r = g_render;
  GlCache& c = r.cache;
  const WindowState& ws = window_state();
  if (c.two_dimensional && r.window_width == ws.window_width && r.window_height == ws.window_height) {
    return;
  }
  flush_quads();
  const int32_t ww = ws.window_width, wh = ws.window_height;
  glColor4f(1, 1, 1, 1);
  // A texel times white is the texel: the images are drawn as they are,
  // which spares the software renderers a multiplication per pixel.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glEnable(GL_BLEND);
  if (ws.framebuffer_object && glBlendFuncSeparateEXT != nullptr) {
    glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  c.blend = 1;
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glCullFace(GL_BACK);
  // y grows downward from the top left corner, one unit per window pixel.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, ww, 0, wh, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(1, -1, 1);
  glTranslatef(0, static_cast<GLfloat>(-wh), 0);
  glViewport(0, 0, ww, wh);
  r.window_width = ww;
  r.window_height = wh;
  c.two_dimensional = true;
}

void set_capability(GLenum capability, int32_t& cached, int32_t on) {
  if (cached == on) return;
  flush_quads();
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
  cached = on;
}

void bind_texture(GLuint name) {
  GlCache& c = g_render.cache;
  if (c.bound_known && c.bound == name) return;
  flush_quads();
  glBindTexture(GL_TEXTURE_2D, name);
  c.bound = name;
  c.bound_known = true;
}

// Step 8.3: the black bars beside or above and below the frame.
void draw_letterbox_bars() {
  RenderState& r = g_render;
  if (texture_record(r.black_texture) == nullptr) {
    const uint32_t black = 0;  // black, alpha 0
    r.black_texture = texture_image_new(1, 1, &black);
  }
  const WindowState& ws = window_state();
  const LetterboxBars bars =
      letterbox_bars(r.rect, r.frame_width, r.frame_height, ws.window_width, ws.window_height);
  for (const PixelRect& bar : {bars.first, bars.second}) {
    if (bar.x2 < bar.x1 || bar.y2 < bar.y1) continue;
    draw_image_quad(bar.x1, bar.y1, bar.x2, bar.y2, r.black_texture, 0, 0, 0, 0, false, false);
  }
  flush_quads();
}

// Notes which rows first to last of slot hold anything but black.
void note_row_ink(const FrameSlot& slot, int32_t first, int32_t last) {
  RenderState& r = g_render;
  const size_t rows = static_cast<size_t>(r.frame_height);
  if (r.row_ink.size() != rows) {
    r.row_ink.assign(rows, InkSpan{});
    first = 0;
    last = r.frame_height - 1;
  }
  for (int32_t y = first; y <= last; ++y) {
    r.row_ink[static_cast<size_t>(y)] = row_ink_span(
        slot.pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(r.frame_width), r.frame_width);
  }
}

// Sends into the frame texture the rows in which slot differs from the frame
// the texture holds: the rows painted over that frame when slot was built on
// it, every row otherwise. False when the texture cannot take them (none,
// padded, another size, an OpenGL error), and a new one must be made.
bool update_frame_texture(const FrameSlot& slot) {
  RenderState& r = g_render;
  const TextureImage* t = texture_record(r.frame_texture);
  if (t == nullptr || !slot.pixels || t->form != kUnpadded || t->width != r.frame_width ||
      t->height != r.frame_height) {
    return false;
  }
  int32_t first = 0;
  int32_t last = r.frame_height - 1;
  if (slot.base_frame_number != 0 && slot.base_frame_number == r.texture_frame_number) {
    first = std::max(slot.painted_first_row, 0);
    last = std::min(slot.painted_last_row, r.frame_height - 1);
    if (last < first) return true;
  }
  bind_texture(t->name);
  clear_gl_errors();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, r.frame_width, last - first + 1, GL_BGRA,
                  GL_UNSIGNED_BYTE,
                  slot.pixels.get() + static_cast<size_t>(first) * static_cast<size_t>(r.frame_width));
  if (glGetError() != GL_NO_ERROR) return false;
  note_row_ink(slot, first, last);
  return true;
}

// Whether the window's pixels have an alpha channel: a clear to black then
// leaves alpha 0 where the frame has its own, so it cannot stand for the
// frame's black rows.
bool window_has_alpha() {
  RenderState& r = g_render;
  if (r.window_alpha_bits < 0) {
    GLint bits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &bits);
    r.window_alpha_bits = bits;
  }
  return r.window_alpha_bits != 0;
}

}  // namespace

void reset_drawing_state() {
  flush_quads();
  g_render.cache.two_dimensional = false;
}

void render_window() {
  RenderState& r = g_render;
  // Re-entry from inside the window library finds the drawing busy; a
  // window that is gone is not drawn.
  if (r.busy || window_is_gone()) return;
  r.busy = 1;
  FrameSlots& slots = frames().slots;
  WindowState& ws = window_state();
  const bool paused = process_flags().pause_flag.load(std::memory_order_relaxed) != 0;
  // Choose the newest ready frame and show it; the older ones go free.
  const FrameChoice choice = frame_choose(slots);
  if (choice.best < 0) {
    r.busy = 0;
    return;
  }
  // Nothing new: the frame on the window is the one drawn last, its size and
  // full-screen state stay, the window system has nothing to restore, and a
  // drawing made while paused has been swapped since. Then nothing is drawn
  // or swapped, however often a redraw is asked for.
  if (!choice.changed && r.frame_texture != 0 && ws.full_screen_request == kNoFullScreenRequest &&
      !ws.reshape_pending && !ws.exposed && !(r.unswapped && !paused)) {
    r.busy = 0;
    return;
  }
  // The frame's size rules the window: keep the window at it, or apply a
  // waiting full-screen change, then place the frame in the window.
  const FrameSlot& slot = slots.slots[choice.best];
  r.frame_width = slot.width;
  r.frame_height = slot.height;
  ws.reshape_pending = 0;
  ws.exposed = 0;
  apply_window_state(r.frame_width, r.frame_height);
  r.rect = destination_rect(r.frame_width, r.frame_height, ws.window_width, ws.window_height,
                            ws.full_screen_mode, ws.smoothing);
  // A newly shown frame goes into the frame texture: into the rows that
  // changed, when the texture holds a frame of the same size, otherwise
  // into a texture made anew.
  if (choice.changed && !update_frame_texture(slot) && r.frame_texture != 0) {
    texture_image_free(r.frame_texture);
    r.frame_texture = 0;
  }
  if (r.frame_texture == 0 && slot.pixels) {
    r.frame_texture = texture_image_new(r.frame_width, r.frame_height, slot.pixels.get());
    r.row_ink.clear();
    note_row_ink(slot, 0, r.frame_height - 1);
  }
  r.texture_frame_number = slot.frame_number.load(std::memory_order_relaxed);
  // Draw into the window itself, from black. A frame that covers the whole
  // window with its opaque pixels (the window at the frame's size) leaves
  // nothing of the clear to see, so it is drawn without one, unless the
  // window has no alpha channel: then the clear paints the frame's black
  // rows itself, and only the rectangles with something in them are drawn.
  select_window_target();
  const bool covers_window = r.rect.letterbox == kNoBars && r.rect.x0 == 0 && r.rect.y0 == 0 &&
                             r.rect.x1 == ws.window_width - 1 && r.rect.y1 == ws.window_height - 1;
  // A window of the frame's size shows it unscaled, unsmoothed, without bars.
  const bool one_to_one = r.frame_width == ws.window_width && r.frame_height == ws.window_height;
  const bool textured = texture_record(r.frame_texture) != nullptr;
  const bool ink_only = one_to_one && textured &&
                        r.row_ink.size() == static_cast<size_t>(r.frame_height) && !window_has_alpha();
  if (!covers_window || ink_only || !textured) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (r.frame_texture == 0) {
    show_alert("Invalid software_screen_hardware_frame!!");
  } else if (!textured) {
    show_alert("Invalid software_screen_hardware_frame!");
  } else if (ink_only) {
    for_each_ink_rect(r.row_ink.data(), r.frame_height,
                      [&r](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                        draw_image_quad(x1, y1, x2, y2, r.frame_texture, x1, y1, x2, y2, false, false);
                      });
    flush_quads();
  } else {
    draw_image_quad(0, 0, r.frame_width - 1, r.frame_height - 1, r.frame_texture, 0, 0,
                    r.frame_width - 1, r.frame_height - 1, false, r.rect.smoothing != 0);
    flush_quads();
    // Then the black bars beside or above and below a letterboxed frame.
    if (r.rect.letterbox != kNoBars) draw_letterbox_bars();
  }
  // Show what was drawn, unless paused: the window then keeps its last
  // swapped image until the pause ends.
  r.drawn_frame_number = slots.latest_frame_number.load(std::memory_order_acquire);
  if (paused) {
    r.unswapped = true;
  } else {
    glutSwapBuffers();
    r.unswapped = false;
  }
  r.busy = 0;
}

bool render_window_due() {
  const RenderState& r = g_render;
  const WindowState& ws = window_state();
  if (r.frame_texture == 0 || ws.full_screen_request != kNoFullScreenRequest || ws.reshape_pending ||
      ws.exposed) {
    return true;
  }
  if (r.unswapped && process_flags().pause_flag.load(std::memory_order_relaxed) == 0) return true;
  return frame_slot_newer_ready(frames().slots);
}

int32_t texture_image_new(int32_t width, int32_t height, const uint32_t* pixels) {
  RenderState& r = g_render;
  int32_t index;
  if (!r.free_textures.empty()) {
    index = r.free_textures.back();
    r.free_textures.pop_back();
  } else {
    index = static_cast<int32_t>(r.textures.size());
    r.textures.emplace_back();
  }
  TextureImage& t = r.textures[index];
  t = TextureImage{};
  t.in_use = true;
  t.width = width;
  t.height = height;
  t.texture_width = width;
  t.texture_height = height;
  clear_gl_errors();
  glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  if (glGetError() != GL_NO_ERROR) {
    // Padded to powers of two; the last column and row are repeated once so
    // that linear filtering at the edge sees the image's own colours.
    const int32_t pw = next_power_of_two(width), ph = next_power_of_two(height);
    std::vector<uint32_t> padded(static_cast<size_t>(pw) * ph, 0);
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t* from = pixels + static_cast<size_t>(y) * width;
      uint32_t* to = padded.data() + static_cast<size_t>(y) * pw;
      std::copy(from, from + width, to);
      if (pw > width) to[width] = from[width - 1];
    }
    if (ph > height) {
      std::copy(padded.begin() + static_cast<size_t>(height - 1) * pw,
                padded.begin() + static_cast<size_t>(height) * pw,
                padded.begin() + static_cast<size_t>(height) * pw);
    }
    clear_gl_errors();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_BGRA, GL_UNSIGNED_BYTE, padded.data());
    if (glGetError() == GL_NO_ERROR) {
      t.form = kPadded;
      t.texture_width = pw;
      t.texture_height = ph;
    } else {
      clear_gl_errors();
      const GLint status =
          gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
      t.form = kMipmaps;
      if (status != 0) {
        const GLenum error = glGetError();
        show_alert("gluBuild2DMipmaps failed");
        show_alert_number(static_cast<int32_t>(error != GL_NO_ERROR ? error : static_cast<GLenum>(status)));
      }
    }
  }
  // The next bind is always issued.
  r.cache.bound_known = false;
  return index + 1;
}

void texture_image_free(int32_t handle) {
  TextureImage* t = texture_record(handle);
  if (t == nullptr) {
    show_alert("free_hardware_img: image does not exist");
    return;
  }
  flush_quads();
  GlCache& c = g_render.cache;
  if (c.bound_known && c.bound == t->name) c.bound_known = false;
  glDeleteTextures(1, &t->name);
  *t = TextureImage{};
  g_render.free_textures.push_back(handle - 1);
}

void draw_image_quad(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t sx1,
                     int32_t sy1, int32_t sx2, int32_t sy2, bool blend, bool smooth) {
  RenderState& r = g_render;
  // 1. Mirroring is carried by the source corners.
  if (x2 < x1) std::swap(x1, x2), std::swap(sx1, sx2);
  if (y2 < y1) std::swap(y1, y2), std::swap(sy1, sy2);
  TextureImage* t = texture_record(image);
  if (t == nullptr) return;
  // 2.
  select_window_target();
  set_two_dimensional_mode();
  // 3.
  const PixelRect w = map_to_window(r.rect, PixelRect{x1, y1, x2, y2});
  // 4.
  bind_texture(t->name);
  const GLint filter = smooth || t->form == kMipmaps ? GL_LINEAR : GL_NEAREST;
  if (t->min_filter != filter || t->mag_filter != filter) {
    flush_quads();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    t->min_filter = t->mag_filter = filter;
  }
  set_capability(GL_BLEND, r.cache.blend, blend ? 1 : 0);
  set_capability(GL_DEPTH_TEST, r.cache.depth_test, 0);
  set_capability(GL_CULL_FACE, r.cache.cull_face, 0);
  if (t->wrap != GL_CLAMP_TO_EDGE) {
    flush_quads();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t->wrap = GL_CLAMP_TO_EDGE;
  }
  // 5-6.
  quad_batch_append(r.batch, w,
                    texture_span(sx1, sy1, sx2, sy2, t->texture_width, t->texture_height));
}

void flush_quads() {
  QuadBatch& b = g_render.batch;
  if (b.empty()) return;
  glVertexPointer(2, GL_INT, 0, b.vertices.data());
  glTexCoordPointer(2, GL_FLOAT, 0, b.texture_coordinates.data());
  glDrawArrays(GL_TRIANGLES, 0, b.vertex_count());
  b.clear();
}

}  // namespace facetor
